#pragma once
// The kernel's one exception: thrown by fatalError and caught by nothing, so the process ends
// through the failure hooks.
#include <cstddef>
#include <cstdint>
#include <exception>

struct My_Exception : std::exception {
    static constexpr size_t kMessageSize = 1024;

    const char* sourceFile = nullptr;
    int32_t line = 0;
    char message[kMessageSize] = {};  // at most 1023 characters
    uint32_t errorCode = 0;
    uint32_t secondCode = 0;

    const char* what() const noexcept override { return message; }
};

// Breaks into an attached debugger, then throws My_Exception carrying the five values.
[[noreturn]] void fatalError(const char* sourceFile, const char* text, int32_t line, uint32_t errorCode,
                             uint32_t secondCode);

// True when a tracer (debugger) is attached to the process.
[[nodiscard]] bool debuggerAttached() noexcept;
