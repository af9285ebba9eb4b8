#pragma once
// Outcome of a platform call: success, or the system's error code for the caller to log or
// to compare. No exceptions leave this layer.

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

// Which numbering an error code belongs to: errno values, or a Windows system error code
// (GetLastError) that has no errno equivalent.
enum class ErrorCategory : std::uint8_t { posix, windows };

// Success or an error code with its category. Converts to true on success.
class [[nodiscard]] Status {
public:
    Status() = default;
    // A zero code is no failure: it becomes EIO, so a failure never reads as success.
    static Status failure(int error, ErrorCategory category = ErrorCategory::posix) {
        return error == 0 ? Status(EIO, ErrorCategory::posix) : Status(error, category);
    }
    static Status fromErrno() { return failure(errno); }

    explicit operator bool() const { return error_ == 0; }
    bool ok() const { return error_ == 0; }
    int error() const { return error_; }
    ErrorCategory category() const { return category_; }

private:
    Status(int error, ErrorCategory category) : error_(error), category_(category) {}
    int error_ = 0;
    ErrorCategory category_ = ErrorCategory::posix;
};

// A value, or the error that kept it from being produced.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status status) : status_(status.ok() ? Status::failure(EIO) : status) {}
    static Result failure(int error, ErrorCategory category = ErrorCategory::posix) {
        return Result(Status::failure(error, category));
    }
    static Result fromErrno() { return failure(errno); }

    explicit operator bool() const { return status_.ok(); }
    bool ok() const { return status_.ok(); }
    int error() const { return status_.error(); }
    ErrorCategory category() const { return status_.category(); }
    Status status() const { return status_; }

    T& value() {
        assert(ok());
        return value_;
    }
    const T& value() const {
        assert(ok());
        return value_;
    }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T valueOr(T fallback) const { return ok() ? value_ : std::move(fallback); }

private:
    T value_{};
    Status status_;
};

// "No such file or directory" etc., for log lines.
std::string errorText(int error);
// The text of an error in its own category's words.
std::string errorText(const Status& status);

}  // namespace platform
