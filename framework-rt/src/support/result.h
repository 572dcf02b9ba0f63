// Results: a value or an Error, propagated with TRY.
#pragma once

#include <utility>

#include "error/error.h"
#include "support/optional.h"

namespace zarvo {

template <typename T, typename E = Error>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value) : value_(std::move(value)) {}
    ErrorOr(E error) : error_(std::move(error)) {}
    template <typename U>
        requires(std::is_convertible_v<U &&, T> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
                 !std::is_same_v<std::remove_cvref_t<U>, E>)
    ErrorOr(U&& value) : value_(T(std::forward<U>(value))) {}
    ErrorOr(ErrorOr&&) noexcept = default;
    ErrorOr& operator=(ErrorOr&&) noexcept = default;

    bool is_error() const { return error_.has_value(); }
    T& value() { return value_.value(); }
    T const& value() const { return value_.value(); }
    E const& error() const { return error_.value(); }
    T release_value() { return value_.release_value(); }
    E release_error() { return error_.release_value(); }

private:
    Optional<T> value_;
    Optional<E> error_;
};

template <typename E>
class [[nodiscard]] ErrorOr<void, E> {
public:
    ErrorOr() = default;
    ErrorOr(E error) : error_(std::move(error)) {}
    ErrorOr(ErrorOr&&) noexcept = default;
    ErrorOr& operator=(ErrorOr&&) noexcept = default;

    bool is_error() const { return error_.has_value(); }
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
