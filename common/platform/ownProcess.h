#pragma once
// The running process itself: its id, whether it runs as root, and handing it over to another program (the
// same process id, the image replaced).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

[[nodiscard]] std::uint32_t currentProcessId();
// The process runs with the superuser's rights (effective user id 0).
[[nodiscard]] bool runningAsRoot();

// Replaces this process with `program` (a path; a name without `/` is searched in PATH) and
// `arguments`, argv[0] being the program as given. Like a started child, the new image gets only
// the standard streams, default signal handling and nothing blocked; buffered standard output is
// written first. Returns only when the replacement failed (this process is then unchanged).
[[nodiscard]] Status replaceProcess(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments);

}  // namespace platform
