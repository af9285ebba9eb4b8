#include "kernel/threadId.h"

#include "platform/threadId.h"

uint32_t currentThreadId() noexcept {
    // A plain integer thread_local needs no allocation, so the allocator's lock may use it.
    static thread_local uint32_t cached = 0;
    if (cached == 0)
        cached = platform::systemThreadId();
    return cached;
}
