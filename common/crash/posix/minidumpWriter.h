#pragma once
// A standard MINIDUMP of a crashed Linux x86-64 process: system information, threads with their
// contexts and stacks, modules with build ids, the exception and the memory the stacks need.
#include <string>

#include "crash/crashReport.h"
#include "crash/posix/crashHandoff.h"
#include "crash/posix/processMemory.h"

namespace crash {

struct MinidumpInput {
    const ProcessMemory& memory;
    StackUnwinder& unwinder;
    const CrashHandoff& handoff;
    const CpuContext& context;
};

[[nodiscard]] bool writeMinidump(const std::string& path, const MinidumpInput& input);

}  // namespace crash
