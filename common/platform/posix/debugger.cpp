/*
 * Finds a tracer through the kernel's status text for this process and stops by raising SIGTRAP;
 * an unreadable status counts as untraced.
 */
#include "platform/debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

bool debuggerAttached() noexcept {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            // The number parse skips the tab after the colon; 0 means no tracer.
            traced = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return traced;
}

void breakIntoDebugger() noexcept {
    std::raise(SIGTRAP);
}

}  // namespace platform
