// A value or the message that says why there is none. The bench tools report
// malformed input as values, never by exceptions or undefined behaviour.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zarvo::pe {

struct Error {
    std::string message;
};

struct Ok {};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error.message)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    T& value() & { return *value_; }
    T const& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    T const* operator->() const { return &*value_; }
    T& operator*() & { return *value_; }
    T const& operator*() const& { return *value_; }

    // Empty when ok().
    std::string const& error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};

using Status = Result<Ok>;

}  // namespace zarvo::pe
