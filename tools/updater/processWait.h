#pragma once
// Waiting for a process the updater did not start (the launcher, known by its id).

#include <chrono>
#include <cstdint>

namespace updater {

enum class ProcessWait { ended, stillRunning, failed };

// Waits until the process `id` has ended or `limit` has passed. A process that no longer exists
// counts as ended.
[[nodiscard]] ProcessWait waitForProcessEnd(std::uint32_t id, std::chrono::milliseconds limit);

}  // namespace updater
