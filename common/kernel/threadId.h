#pragma once
#include <cstdint>

// The calling thread's system identifier (the Linux tid), cached per thread.
uint32_t currentThreadId() noexcept;

// One processor pause inside a spin loop.
inline void cpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
