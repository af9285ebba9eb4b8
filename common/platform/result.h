#pragma once
// Outcome of a platform call: success, or the system error number (errno) for the caller
// to log or to compare. No exceptions leave this layer.

#include <cassert>
#include <cerrno>
#include <string>
#include <utility>

namespace platform {

// Success or an errno value. Converts to true on success.
class [[nodiscard]] Status {
public:
    Status() = default;
    static Status failure(int error) { return Status(error == 0 ? EIO : error); }
    static Status fromErrno() { return failure(errno); }

    explicit operator bool() const { return error_ == 0; }
    bool ok() const { return error_ == 0; }
    int error() const { return error_; }

private:
    explicit Status(int error) : error_(error) {}
    int error_ = 0;
};

// A value, or the errno value that kept it from being produced.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status status) : error_(status.ok() ? EIO : status.error()) {}
    static Result failure(int error) { return Result(Status::failure(error)); }
    static Result fromErrno() { return failure(errno); }

    explicit operator bool() const { return error_ == 0; }
    bool ok() const { return error_ == 0; }
    int error() const { return error_; }
    Status status() const { return error_ == 0 ? Status() : Status::failure(error_); }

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
    int error_ = 0;
};

// "No such file or directory" etc., for log lines.
std::string errorText(int error);

}  // namespace platform
