/*
 * Adds up call durations per scope name and, once per interval, writes them to the log as an
 * aligned table. profile_record finds or creates the scope by a linear search and updates its
 * figures; profile_report takes the whole list out of the profiler, sorts it and prints one
 * format_profile_line row per scope. Nothing here takes a lock: ScopeTimer::record calls in while
 * it holds the exclusive guard on the shared state.
 */
#include "profile/profiler.h"

#include "log/clock.h"
#include "log/log.h"
#include "support/utf.h"

namespace zarvo {

namespace {

constexpr usize kNameColumns = 28;

// Milliseconds with three decimals, right-aligned in `width` columns.
void append_ms(StringBuilder& out, u64 micros, usize width) {
    char digits[32];
    // The remainder is padded to three digits: 1234567 gives 1234.567 and 5 gives 0.005.
    usize n = format_fixed(digits, sizeof digits, "{}.{:03}", micros / 1000, micros % 1000);
    if (n < width) out.append_repeated(' ', width - n);
    out.append(StringView(digits, n));
}

// Largest total first; equal totals fall back to the name, so the row order doesn't depend on
// which scope was recorded first.
bool reported_before(ProfileScope const& a, ProfileScope const& b) {
    if (a.total_us != b.total_us) return a.total_us > b.total_us;
    return a.name.view().compare(b.name.view()) < 0;
}

}  // namespace

void profile_record(Profiler& profiler, StringView name, u64 elapsed_us) {
    ProfileScope* scope = nullptr;
    for (ProfileScope& s : profiler.scopes)
        if (s.name.view() == name) {
            scope = &s;
            break;
        }
    if (scope == nullptr) {
        scope = &profiler.scopes.emplace();
        scope->name = String(name);
    }
    ++scope->count;
    scope->total_us += elapsed_us;
    if (elapsed_us < scope->min_us) scope->min_us = elapsed_us;
    if (elapsed_us > scope->max_us) scope->max_us = elapsed_us;
}

void format_profile_line(StringBuilder& out, ProfileScope const& scope) {
    out.append("profile: ");
    // Columns are characters: a name of multi-byte characters is padded as
    // far as one of single-byte ones.
    out.append(scope.name.view());
    usize const characters = count_code_points(scope.name.view());
    if (characters < kNameColumns) out.append_repeated(' ', kNameColumns - characters);
    format_into(out, " {:>6} ", scope.count);
    append_ms(out, scope.total_us, 10);
    out.append(' ');
    // A scope without samples would divide by zero here.
    append_ms(out, scope.count == 0 ? 0 : scope.total_us / scope.count, 9);
    out.append(' ');
    append_ms(out, scope.count == 0 ? 0 : scope.min_us, 9);
    out.append(' ');
    append_ms(out, scope.max_us, 9);
}

void profile_report(Profiler& profiler, u64 now_ms) {
    if (profiler.profile_ms == 0 || profiler.scopes.is_empty()) return;
    // The first call that finds a scope only starts the interval: with profile_ms 5000 and that
    // call at 1000, the report comes at 6000 or later.
    if (profiler.last_report_ms == 0) {
        profiler.last_report_ms = now_ms;
        return;
    }
    if (elapsed_since(now_ms, profiler.last_report_ms) < profiler.profile_ms) return;
    profiler.last_report_ms = now_ms;
    Vector<ProfileScope> scopes = std::move(profiler.scopes);
    // Few scopes: an insertion sort keeps it short.
    for (usize i = 1; i < scopes.size(); ++i)
        for (usize j = i; j > 0 && reported_before(scopes[j], scopes[j - 1]); --j) std::swap(scopes[j], scopes[j - 1]);
    log_format("profile: {} scope(s) (count, total, mean, min, max; ms)", scopes.size());
    for (ProfileScope const& scope : scopes) {
        StringBuilder line;
        format_profile_line(line, scope);
        log_line(line.view());
    }
}

}  // namespace zarvo
