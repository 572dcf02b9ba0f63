// Results: a value or an Error, never both and never neither; propagated
// with TRY, or taken with MUST where an error would be a broken invariant.
#pragma once

#include <concepts>
#include <new>
#include <type_traits>
#include <utility>

#include "error/error.h"
#include "support/optional.h"
#include "support/panic.h"

namespace zarvo {

// An error type that turns into another one: `into_error(e)` found beside
// the type (BindingError -> Error), so that TRY passes it on.
template <typename From, typename E>
concept ConvertsToError = !std::is_same_v<std::remove_cvref_t<From>, E> && requires(From&& from) {
    { into_error(std::forward<From>(from)) } -> std::same_as<E>;
};

template <typename T, typename E = Error>
class [[nodiscard]] ErrorOr {
    static_assert(!std::is_same_v<T, E>, "a value and an error of one type cannot be told apart");

public:
    ErrorOr(T value) : is_error_(false) { new (&value_) T(std::move(value)); }
    ErrorOr(E error) : is_error_(true) { new (&error_) E(std::move(error)); }
    template <typename U>
        requires(std::is_convertible_v<U &&, T> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
                 !std::is_same_v<std::remove_cvref_t<U>, E>)
    ErrorOr(U&& value) : ErrorOr(T(std::forward<U>(value))) {}
    template <typename From>
        requires(ConvertsToError<From, E> && !std::is_convertible_v<From &&, T>)
    ErrorOr(From&& error) : ErrorOr(E(into_error(std::forward<From>(error)))) {}
    ErrorOr(ErrorOr&& other) noexcept : is_error_(other.is_error_) { take(std::move(other)); }
    ErrorOr& operator=(ErrorOr&& other) noexcept {
        if (this != &other) {
            destroy();
            is_error_ = other.is_error_;
            take(std::move(other));
        }
        return *this;
    }
    ~ErrorOr() { destroy(); }

    bool is_error() const { return is_error_; }
    // True when it holds a value, as an Optional does.
    explicit operator bool() const { return !is_error_; }
    T value_or(T fallback) const& {
        if (is_error_) return fallback;
        return value_;
    }
    T value_or(T fallback) && {
        if (is_error_) return fallback;
        return std::move(value_);
    }
    T& value() {
        ZARVO_VERIFY_MSG(!is_error_, "result holds an error, not a value");
        return value_;
    }
    T const& value() const {
        ZARVO_VERIFY_MSG(!is_error_, "result holds an error, not a value");
        return value_;
    }
    E const& error() const {
        ZARVO_VERIFY_MSG(is_error_, "result holds a value, not an error");
        return error_;
    }
    T release_value() { return std::move(value()); }
    E release_error() {
        ZARVO_VERIFY_MSG(is_error_, "result holds a value, not an error");
        return std::move(error_);
    }

private:
    // Builds the member that is_error_ selects, so the flag must already be copied from the source
    // and no member may be alive here.
    void take(ErrorOr&& other) {
        if (is_error_)
            new (&error_) E(std::move(other.error_));
        else
            new (&value_) T(std::move(other.value_));
    }
    void destroy() {
        if (is_error_)
            error_.~E();
        else
            value_.~T();
    }

    // A union neither constructs nor destroys members of class type by itself, hence the placement
    // new and the explicit destructor calls.
    union {
        T value_;
        E error_;
    };
    bool is_error_;
};

template <typename E>
class [[nodiscard]] ErrorOr<void, E> {
public:
    ErrorOr() = default;
    ErrorOr(E error) : error_(std::move(error)) {}
    template <typename From>
        requires ConvertsToError<From, E>
    ErrorOr(From&& error) : error_(E(into_error(std::forward<From>(error)))) {}
    ErrorOr(ErrorOr&&) noexcept = default;
    ErrorOr& operator=(ErrorOr&&) noexcept = default;

    bool is_error() const { return error_.has_value(); }
    explicit operator bool() const { return !error_.has_value(); }
    E const& error() const { return error_.value(); }
    void release_value() {}
    E release_error() { return error_.release_value(); }

private:
    Optional<E> error_;
};

}  // namespace zarvo

// Evaluates to the value, or returns the error from the enclosing function.
#define TRY(expression)                                     \
    ({                                                      \
        auto _zarvo_result = (expression);                  \
        if (_zarvo_result.is_error()) [[unlikely]]          \
            return _zarvo_result.release_error();           \
        _zarvo_result.release_value();                      \
    })

// Evaluates to the value of a result that cannot be an error here; an error
// is a broken invariant and goes to the fatal path.
#define MUST(expression)                                                          \
    ({                                                                            \
        auto _zarvo_result = (expression);                                        \
        ZARVO_VERIFY_MSG(!_zarvo_result.is_error(), "MUST failed: " #expression); \
        _zarvo_result.release_value();                                            \
    })
