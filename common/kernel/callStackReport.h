#pragma once
// Call-stack reports of the kernel (deadlock watch, thread checks). The crash handler installs
// the printer that walks and writes a stack; until then a report writes nothing.
#include <cstdint>

// Writes the call stack of thread threadId (0: the calling thread) under the caption.
using CallStackPrinter = void (*)(uint32_t threadId, const char* caption);

void setCallStackPrinter(CallStackPrinter printer) noexcept;
void printCallStack(uint32_t threadId, const char* caption) noexcept;
