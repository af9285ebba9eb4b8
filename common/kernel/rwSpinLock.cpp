/*
 * Implements the exclusive side of a recursive spin lock held in one atomic word. A thread that
 * already owns the word just raises its recursion count; any other first claims the owner field,
 * then waits for the shared count to reach zero. Both waits share one try counter, which triggers
 * the deadlock report. Each lock must be matched by an unlock on the same thread, and the last one
 * clears the owner.
 */
#include "kernel/rwSpinLock.h"

#include "kernel/callStackReport.h"
#include "kernel/logs.h"
#include "kernel/threadId.h"
#include "platform/threadId.h"

namespace {

// Example: owner 0x1234, locked twice, with one shared holder, gives the word 0x0001020000001234.
constexpr uint64_t kOwnerMask = 0xFFFFFFFFull;
constexpr uint64_t kModeMask = 0xFFull << 32;
constexpr uint64_t kRecursionOne = 1ull << 40;
constexpr uint64_t kRecursionMask = 0xFFull << 40;
constexpr uint64_t kSharedMask = 0xFFFFull << 48;

void reportDeadlock(uint64_t word) {
    printDeadlock(word);
    printCallStack(0, "CallStack");
}

}  // namespace

void printDeadlock(uint64_t word) noexcept {
    LOG(LL_FATALERROR, "Deadlock: %016llX", static_cast<unsigned long long>(word));
    const uint32_t owner = RWSpinLock::owner(word);
    if (platform::threadAlive(owner))
        printCallStack(owner, "locking thread");
}

void RWSpinLock::lock(uint64_t deadlockTries) noexcept {
    const uint64_t self = currentThreadId();
    uint64_t word = word_.load(std::memory_order_relaxed);
    // A relaxed load is enough, as only this thread ever writes its own identifier into the word.
    if ((word & kOwnerMask) == self && (word & kModeMask) == 0) {
        // A failed exchange reloads word, so a changed shared count is kept on the next try.
        while (!word_.compare_exchange_weak(word, word + kRecursionOne, std::memory_order_acquire)) {
        }
        return;
    }

    uint64_t tries = 0;
    for (;;) {
        word = word_.load(std::memory_order_relaxed);
        const uint64_t shared = word & kSharedMask;
        // Expecting only the shared bits makes the exchange fail unless owner, mode and recursion
        // are all zero. With two shared holders, 0x0002000000000000 becomes 0x0002010000001234.
        uint64_t expected = shared;
        if (word_.compare_exchange_strong(expected, shared | kRecursionOne | self,
                                          std::memory_order_acquire)) {
            break;
        }
        // Equality on a rising counter reports once; spinning then continues.
        if (tries == deadlockTries)
            reportDeadlock(expected);
        ++tries;
        cpuRelax();
    }
    // Shared holders drain before the exclusive owner proceeds.
    for (;;) {
        word = word_.load(std::memory_order_acquire);
        if ((word & kSharedMask) == 0)
            break;
        if (tries == deadlockTries)
            reportDeadlock(word);
        ++tries;
        cpuRelax();
    }
}

void RWSpinLock::unlock() noexcept {
    uint64_t word = word_.load(std::memory_order_relaxed);
    const uint64_t self = currentThreadId();
    if ((word & kRecursionMask) == 0 || (word & kOwnerMask) != self || (word & kModeMask) != 0) {
        printCallStack(0, "CallStack");
    }
    for (;;) {
        // Releasing a free lock would borrow from the shared count: report it and leave the word.
        if ((word & kRecursionMask) == 0)
            return;
        // Continuing the example, 0x0001020000001234 drops to 0x0001010000001234, and the next
        // unlock leaves 0x0001000000000000, the shared holder intact.
        uint64_t next = word - kRecursionOne;
        if ((next & kRecursionMask) == 0)
            next &= ~(kOwnerMask | kModeMask | kRecursionMask);
        if (word_.compare_exchange_weak(word, next, std::memory_order_release))
            return;
    }
}
