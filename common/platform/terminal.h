#pragma once
// Whether output goes to a person at a terminal, or to a file or pipe.

#include <cstdio>

namespace platform {

// True when `stream` is connected to a terminal; false for null, files and pipes.
[[nodiscard]] bool isTerminal(std::FILE* stream);

}  // namespace platform
