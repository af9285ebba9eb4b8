/*
 * Adds recursion to std::mutex by keeping the holder's thread id and a depth beside it. The
 * outermost enter takes the mutex, nested ones just raise the depth, and the leave that brings it
 * back to zero unlocks. Each successful enter or tryEnter therefore needs its own leave on the
 * same thread, which CriticalSectionGuard ties to a scope.
 */
#pragma once
// A recursive lock that spins a bounded number of tries before it blocks, and a scope guard.
// Constant-initialised, so static locks work before any other static constructor runs.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "kernel/threadId.h"

class CriticalSection {
public:
    explicit constexpr CriticalSection(uint32_t spinCount = 0) noexcept : spinCount_(spinCount) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() noexcept {
        const uint32_t self = currentThreadId();
        // Relaxed order is enough: a thread finds its own id here only if it stored it itself, and
        // the mutex orders the protected data.
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++recursion_;
            return;
        }
        bool locked = false;
        // With a spin count of 0 the loop is skipped and the thread blocks at once.
        for (uint32_t i = 0; i < spinCount_ && !locked; ++i) {
            locked = mutex_.try_lock();
            if (!locked)
                cpuRelax();
        }
        if (!locked)
            mutex_.lock();
        owner_.store(self, std::memory_order_relaxed);
        recursion_ = 1;
    }

    [[nodiscard]] bool tryEnter() noexcept {
        const uint32_t self = currentThreadId();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++recursion_;
            return true;
        }
        if (!mutex_.try_lock())
            return false;
        owner_.store(self, std::memory_order_relaxed);
        recursion_ = 1;
        return true;
    }

    void leave() noexcept {
        if (--recursion_ == 0) {
            // Cleared while the mutex is still held; after the unlock this store could erase the
            // next holder's id.
            owner_.store(0, std::memory_order_relaxed);
            mutex_.unlock();
        }
    }

    [[nodiscard]] bool heldByCaller() const noexcept {
        return owner_.load(std::memory_order_relaxed) == currentThreadId();
    }

private:
    std::mutex mutex_;
    std::atomic<uint32_t> owner_{0};
    // Not atomic, because just the thread holding the mutex touches it.
    uint32_t recursion_ = 0;
    uint32_t spinCount_;
};

// Leaves the critical section when the scope ends, unless released earlier.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& section) noexcept : section_(&section) {
        section_->enter();
    }
    ~CriticalSectionGuard() { release(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

    void release() noexcept {
        if (section_ != nullptr) {
            section_->leave();
            // The null pointer turns the destructor, or a second release, into a no-op.
            section_ = nullptr;
        }
    }

private:
    CriticalSection* section_;
};
