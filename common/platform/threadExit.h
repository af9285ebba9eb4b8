#pragma once
// A per-thread value handed to a callback when its thread ends, after the thread's own
// thread_local objects are destroyed. Neither setting up nor arming allocates, so the
// allocator behind operator new can use it.

#include <atomic>
#include <cstdint>

namespace platform {

using ThreadExitCallback = void (*)(void* value);

class ThreadExitSlot {
public:
    explicit constexpr ThreadExitSlot(ThreadExitCallback callback) noexcept : callback_(callback) {}
    ThreadExitSlot(const ThreadExitSlot&) = delete;
    ThreadExitSlot& operator=(const ThreadExitSlot&) = delete;

    // Arranges callback(value) for the end of the calling thread, replacing the value an
    // earlier call on this thread set. False when the system has no slot left.
    [[nodiscard]] bool arm(void* value) noexcept;

private:
    enum State : std::uint32_t { kUnmade, kMaking, kMade, kFailed };
    [[nodiscard]] bool make() noexcept;

    ThreadExitCallback callback_;
    std::atomic<std::uint32_t> state_{kUnmade};
    std::uint32_t key_ = 0;
};

}  // namespace platform
