/*
 * Prints the registers and call stack of one thread in another process. The text is gathered while
 * the thread is held and written only after the hold's scope ends, so a slow reader of the output
 * does not prolong it.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "crash/crashReport.h"
#include "crash/posix/crashHelper.h"
#include "crash/posix/processMemory.h"
#include "crash/posix/stoppedThread.h"

namespace crash {

int writeCallStackOf(int argc, const char* const* argv) {
    if (argc < 2)
        return 1;
    // Both identifiers are hexadecimal.
    const auto pid = static_cast<pid_t>(std::strtoll(argv[0], nullptr, 16));
    const auto thread = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
    const ProcessMemory memory(pid);
    // Echo is off because the finished text is written once at the end.
    ReportText report(thread, false);
    {
        // The thread stays still only while its stack is walked.
        const StoppedThread stopped(static_cast<pid_t>(thread));
        // Nothing has been printed at this point, so failure shows only in the exit code.
        if (!stopped.stopped())
            return 1;
        StackUnwinder unwinder(memory);
        emitRegisters(report, thread, stopped.context());
        const std::vector<StackFrame> frames = unwinder.walk(thread, stopped.context());
        emitCallStack(report, thread, stopped.context().cs, frames);
    }
    std::fwrite(report.text().data(), 1, report.text().size(), stdout);
    return 0;
}

}  // namespace crash
