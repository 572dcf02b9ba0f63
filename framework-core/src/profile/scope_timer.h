// Times one timed call when profiling is on; the sample is recorded under
// the exclusive guard after the call, as callbacks run with it free.
#pragma once

#include "log/clock.h"
#include "profile/profiler.h"
#include "shared/mod_context.h"

namespace zarvo {

class ScopeTimer {
public:
    explicit ScopeTimer(bool on) : on_(on), start_us_(on ? now_micros() : 0) {}
    bool on() const { return on_; }
    void record(StateGuard& guard, SharedState& state, StringView scope) const {
        if (!on_) return;
        u64 elapsed = elapsed_since(now_micros(), start_us_);
        Exclusive<SharedState> shared(guard, state);
        profile_record(shared->profiler, scope, elapsed);
    }

private:
    bool on_;
    u64 start_us_;
};

}  // namespace zarvo
