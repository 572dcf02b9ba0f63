// The borrow counter in front of the runtime's shared state: 0 free, n
// shared readers, -1 one exclusive writer. Breaking its rules is an
// internal error, never an ordinary failure.
#pragma once

#include "support/panic.h"

namespace zarvo {

// Not a lock and not atomic: a conflicting borrow fails its check at once instead of waiting, so
// calls from several threads need an ordering of their own.
class StateGuard {
public:
    // Readers nest: two takes bring the count from 0 to 2, and take_exclusive fails until both are
    // released.
    void take_shared() {
        ZARVO_VERIFY_MSG(count_ >= 0 && count_ < kMaxReaders, "state borrowed while held exclusively");
        ++count_;
    }
    void release_shared() {
        ZARVO_VERIFY_MSG(count_ > 0, "shared borrow released twice");
        --count_;
    }
    void take_exclusive() {
        ZARVO_VERIFY_MSG(count_ == 0, "state borrowed twice");
        count_ = -1;
    }
    void release_exclusive() {
        ZARVO_VERIFY_MSG(count_ == -1, "exclusive borrow released twice");
        count_ = 0;
    }
    i64 count() const { return count_; }

private:
    static constexpr i64 kMaxReaders = 0x7FFFFFFFFFFFFFFF;
    i64 count_ = 0;
};

// Holds the exclusive borrow for its own lifetime, so an early return still gives it back. Copying
// is deleted because a second destructor would find 0 where release_exclusive expects -1.
template <typename State>
class Exclusive {
public:
    Exclusive(StateGuard& guard, State& state) : guard_(guard), state_(state) { guard_.take_exclusive(); }
    ~Exclusive() { guard_.release_exclusive(); }
    Exclusive(Exclusive const&) = delete;
    Exclusive& operator=(Exclusive const&) = delete;
    State* operator->() { return &state_; }
    State& operator*() { return state_; }

private:
    StateGuard& guard_;
    State& state_;
};

// Gives const access only. Several may live at once, but an Exclusive made on the same guard
// meanwhile fails its check.
template <typename State>
class Shared {
public:
    Shared(StateGuard& guard, State const& state) : guard_(guard), state_(state) { guard_.take_shared(); }
    ~Shared() { guard_.release_shared(); }
    Shared(Shared const&) = delete;
    Shared& operator=(Shared const&) = delete;
    State const* operator->() const { return &state_; }
    State const& operator*() const { return state_; }

private:
    StateGuard& guard_;
    State const& state_;
};

}  // namespace zarvo
