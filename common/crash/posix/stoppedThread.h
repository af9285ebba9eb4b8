#pragma once
// A thread of another process held still (ptrace) while its stack is read; let go on destruction.
#include <sys/types.h>

#include "crash/crashReport.h"

namespace crash {

class StoppedThread {
public:
    explicit StoppedThread(pid_t thread);
    ~StoppedThread();
    StoppedThread(const StoppedThread&) = delete;
    StoppedThread& operator=(const StoppedThread&) = delete;

    // False when the thread could not be stopped or its registers not read.
    [[nodiscard]] bool stopped() const { return stopped_; }
    [[nodiscard]] const CpuContext& context() const { return context_; }

private:
    pid_t thread_;
    bool seized_ = false;
    bool stopped_ = false;
    CpuContext context_;
};

}  // namespace crash
