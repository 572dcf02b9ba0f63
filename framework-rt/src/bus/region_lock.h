// The region's lock word is shared with every module in the process, any of
// which may hold it long, leave it taken or overwrite it with anything. So
// this module never waits on it without end: it tries for a bounded time and
// the caller skips its bus work when the lock cannot be had.
#pragma once

#include "support/platform.h"

namespace zarvo {

enum class LockWait {
    Frame,  // a few milliseconds, and a single try while the lock stays taken
    Start,  // joining and unloading: up to 50 ms
};

class RegionLock {
public:
    RegionLock(u8* region, LockWait wait);
    ~RegionLock();
    RegionLock(RegionLock const&) = delete;
    RegionLock& operator=(RegionLock const&) = delete;

    bool held() const { return word_ != nullptr; }

private:
    u64* word_ = nullptr;
};

inline constexpr u64 kFrameLockBudgetUs = 2000;
inline constexpr u64 kStartLockBudgetUs = 50000;
// How long the lock must stay taken before that is logged (once).
inline constexpr u64 kLockReportAfterMs = 3000;

}  // namespace zarvo
