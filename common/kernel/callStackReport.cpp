/*
 * Keeps one process-wide printer in an atomic, so threads can report stacks while another installs
 * it.
 */
#include "kernel/callStackReport.h"

#include <atomic>

namespace {
constinit std::atomic<CallStackPrinter> gPrinter{nullptr};
}

void setCallStackPrinter(CallStackPrinter printer) noexcept {
    gPrinter.store(printer);
}

void printCallStack(uint32_t threadId, const char* caption) noexcept {
    // Loaded once, so the pointer tested is the pointer called.
    if (CallStackPrinter printer = gPrinter.load(); printer != nullptr)
        printer(threadId, caption);
}
