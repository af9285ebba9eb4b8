#pragma once
// A spin lock in one 64-bit word that watches for deadlocks by counting failed tries.
//   bits 0-31  owner thread identifier (0 when free)
//   bits 32-39 mode byte (0: exclusive owner)
//   bits 40-47 recursion count of the owner
//   bits 48-63 count of shared holders
// No system object: waiters spin with a processor pause and never sleep.
#include <atomic>
#include <cstdint>

class RWSpinLock {
public:
    // After this many failed tries the owner's and the waiter's stacks are reported, once.
    static constexpr uint64_t kDeadlockTries = 1'500'000'000;

    constexpr RWSpinLock() = default;
    RWSpinLock(const RWSpinLock&) = delete;
    RWSpinLock& operator=(const RWSpinLock&) = delete;

    // Exclusive, recursive for the owner. deadlockTries is only lowered by tests.
    void lock(uint64_t deadlockTries = kDeadlockTries) noexcept;
    void unlock() noexcept;

    [[nodiscard]] uint64_t word() const noexcept { return word_.load(std::memory_order_relaxed); }

    static constexpr uint32_t owner(uint64_t word) { return static_cast<uint32_t>(word); }
    static constexpr uint32_t modeByte(uint64_t word) { return (word >> 32) & 0xFF; }
    static constexpr uint32_t recursion(uint64_t word) { return (word >> 40) & 0xFF; }
    static constexpr uint32_t sharedCount(uint64_t word) { return static_cast<uint32_t>(word >> 48); }

private:
    std::atomic<uint64_t> word_{0};
};

// Logs "Deadlock: %016llX" at LL_FATALERROR and reports the owner thread's call stack as
// "locking thread" when that thread still exists.
void printDeadlock(uint64_t word) noexcept;
