// A value that may be absent.
#pragma once

#include <new>
#include <utility>

#include "support/panic.h"

namespace zarvo {

struct NoneType {};
inline constexpr NoneType none{};

// The storage holds a live T exactly while has_ is true. Values are therefore built with placement
// new and destroyed by hand in reset().
template <typename T>
class Optional {
public:
    Optional() = default;
    Optional(NoneType) {}
    Optional(T value) : has_(true) { new (&storage_) T(std::move(value)); }
    // A move empties the source as well, so a moved-from Optional reports no value.
    Optional(Optional&& other) noexcept {
        if (other.has_) {
            new (&storage_) T(std::move(other.value()));
            has_ = true;
            other.reset();
        }
    }
    Optional& operator=(Optional&& other) noexcept {
        // Without this test, self-assignment would destroy the value before moving from it.
        if (this != &other) {
            reset();
            if (other.has_) {
                new (&storage_) T(std::move(other.value()));
                has_ = true;
                other.reset();
            }
        }
        return *this;
    }
    Optional(Optional const& other) requires std::is_copy_constructible_v<T> {
        if (other.has_) {
            new (&storage_) T(other.value());
            has_ = true;
        }
    }
    Optional& operator=(Optional const& other) requires std::is_copy_constructible_v<T> {
        if (this != &other) {
            reset();
            if (other.has_) {
                new (&storage_) T(other.value());
                has_ = true;
            }
        }
        return *this;
    }
    ~Optional() { reset(); }

    bool has_value() const { return has_; }
    explicit operator bool() const { return has_; }
    T& value() {
        // Reading an absent value is fatal; the arrow and star operators go through here too.
        ZARVO_VERIFY_MSG(has_, "optional value is empty");
        return *std::launder(reinterpret_cast<T*>(&storage_));
    }
    T const& value() const {
        ZARVO_VERIFY_MSG(has_, "optional value is empty");
        return *std::launder(reinterpret_cast<T const*>(&storage_));
    }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() { return value(); }
    T const& operator*() const { return value(); }
    T value_or(T fallback) const requires std::is_copy_constructible_v<T> { return has_ ? value() : fallback; }
    // Leaves the Optional empty, so a second call without a new value is fatal.
    T release_value() {
        T out = std::move(value());
        reset();
        return out;
    }
    void reset() {
        if (has_) {
            // Must run before the flag is cleared, since value() checks has_. Repeated resets do
            // nothing.
            value().~T();
            has_ = false;
        }
    }

private:
    // Raw bytes, so an empty Optional constructs no T and T needs no default constructor.
    alignas(T) unsigned char storage_[sizeof(T)];
    bool has_ = false;
};

}  // namespace zarvo
