/*
 * Reports an unrecoverable error by throwing a filled-in exception, first giving an attached
 * debugger the chance to stop while the caller's stack is still intact.
 */
#include "kernel/fatalError.h"

#include <cstdio>

#include "platform/debugger.h"

bool debuggerAttached() noexcept {
    return platform::debuggerAttached();
}

void fatalError(const char* sourceFile, const char* text, int32_t line, uint32_t errorCode,
                uint32_t secondCode) {
    if (debuggerAttached())
        platform::breakIntoDebugger();
    My_Exception exception;
    exception.sourceFile = sourceFile;
    exception.line = line;
    // Null text becomes an empty message, and longer text is cut to fit.
    std::snprintf(exception.message, sizeof exception.message, "%s", text != nullptr ? text : "");
    exception.errorCode = errorCode;
    exception.secondCode = secondCode;
    throw exception;
}
