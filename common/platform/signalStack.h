#pragma once
// An alternate signal stack for the calling thread, for as long as the object lives. A thread
// that overflows its own stack can run a signal handler only on a stack of another place, so
// every thread of the launcher gets one before its body runs.
#include <cstddef>

namespace platform {

class SignalStack {
public:
    // Installs a stack unless the thread already has one (then this object leaves it alone).
    SignalStack() noexcept;
    ~SignalStack();
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

    [[nodiscard]] bool installed() const noexcept { return memory_ != nullptr; }

    // Whether the calling thread has an alternate signal stack, and its size in bytes.
    [[nodiscard]] static bool threadHasOne(size_t* size = nullptr) noexcept;

private:
    void* memory_ = nullptr;
    size_t mappedSize_ = 0;
};

}  // namespace platform
