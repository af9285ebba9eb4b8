#include "kernel/fatalError.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool debuggerAttached() noexcept {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            traced = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return traced;
}

void fatalError(const char* sourceFile, const char* text, int32_t line, uint32_t errorCode,
                uint32_t secondCode) {
    if (debuggerAttached())
        std::raise(SIGTRAP);
    My_Exception exception;
    exception.sourceFile = sourceFile;
    exception.line = line;
    std::snprintf(exception.message, sizeof exception.message, "%s", text != nullptr ? text : "");
    exception.errorCode = errorCode;
    exception.secondCode = secondCode;
    throw exception;
}
