#pragma once
// CPU time of the calling thread, for measurements that add up the work of several threads.

namespace platform {

// Seconds of CPU the calling thread has used (user and system); 0 when the system cannot tell.
[[nodiscard]] double threadCpuSeconds() noexcept;

}  // namespace platform
