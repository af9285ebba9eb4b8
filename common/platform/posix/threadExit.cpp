/*
 * Creates one pthread key on first use and stores each thread's value under it, so the callback
 * runs as the key's destructor.
 */
#include "platform/threadExit.h"

#include <pthread.h>
#include <sched.h>

#include <type_traits>

namespace platform {

static_assert(std::is_same_v<pthread_key_t, unsigned int>);

bool ThreadExitSlot::make() noexcept {
    std::uint32_t state = state_.load(std::memory_order_acquire);
    if (state == kUnmade && state_.compare_exchange_strong(state, kMaking, std::memory_order_acquire)) {
        pthread_key_t key;
        const bool made = ::pthread_key_create(&key, callback_) == 0;
        key_ = key;
        // The release store publishes key_, written just before it, to threads that read kMade
        // with acquire.
        state_.store(made ? kMade : kFailed, std::memory_order_release);
        return made;
    }
    // Another thread is making the key: it takes one system call.
    while ((state = state_.load(std::memory_order_acquire)) == kMaking)
        ::sched_yield();
    return state == kMade;
}

bool ThreadExitSlot::arm(void* value) noexcept {
    if (state_.load(std::memory_order_acquire) != kMade && !make())
        return false;
    // pthreads skips the destructor for a null value, so arming with null cancels an earlier one.
    return ::pthread_setspecific(key_, value) == 0;
}

}  // namespace platform
