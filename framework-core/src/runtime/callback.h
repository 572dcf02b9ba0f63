// Owned callback objects: a data block of the mod's choosing plus a table
// of operations, whose first slot destroys the data. The list that holds a
// callback owns it; dropping it from the list destroys it.
#pragma once

#include <utility>

#include "support/memory.h"
#include "support/panic.h"

namespace zarvo {

template <typename Signature>
class Callback;

template <typename R, typename... Args>
class Callback<R(Args...)> {
public:
    struct Operations {
        void (*destroy)(void* data);
        R (*run)(void* data, Args... args);
    };

    Callback() = default;
    Callback(void* data, Operations const* operations) : data_(data), operations_(operations) {}

    // Wraps any callable; it moves to the module's heap.
    template <typename F>
    static Callback from(F function) {
        static constexpr Operations operations{
            [](void* data) { ::zarvo::destroy(static_cast<F*>(data)); },
            [](void* data, Args... args) -> R { return (*static_cast<F*>(data))(std::forward<Args>(args)...); },
        };
        return Callback(make<F>(std::move(function)), &operations);
    }

    Callback(Callback&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), operations_(std::exchange(other.operations_, nullptr)) {}
    Callback& operator=(Callback&& other) noexcept {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            operations_ = std::exchange(other.operations_, nullptr);
        }
        return *this;
    }
    Callback(Callback const&) = delete;
    Callback& operator=(Callback const&) = delete;
    ~Callback() { reset(); }

    explicit operator bool() const { return operations_ != nullptr; }
    R operator()(Args... args) const {
        ZARVO_VERIFY_MSG(operations_ != nullptr, "empty callback called");
        return operations_->run(data_, std::forward<Args>(args)...);
    }

private:
    void reset() {
        if (operations_ != nullptr) operations_->destroy(data_);
        data_ = nullptr;
        operations_ = nullptr;
    }

    void* data_ = nullptr;
    Operations const* operations_ = nullptr;
};

}  // namespace zarvo
