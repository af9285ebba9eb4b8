#pragma once
// System-wide thread identifiers, the numbers log lines and call-stack reports show.

#include <cstdint>

namespace platform {

// The calling thread's identifier (the kernel's thread id, as a debugger shows it). Makes no
// allocation, so the allocator's locks may use it.
[[nodiscard]] std::uint32_t systemThreadId() noexcept;

// Whether a thread of this process with that identifier still runs.
[[nodiscard]] bool threadAlive(std::uint32_t threadId) noexcept;

}  // namespace platform
