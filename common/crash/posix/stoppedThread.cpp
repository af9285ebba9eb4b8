/*
 * Seizes a thread with ptrace, stops it and copies its registers, then detaches on destruction.
 * Linux ties tracing to the calling thread, so construction and destruction belong on the same
 * one.
 */
#include "crash/posix/stoppedThread.h"

#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

namespace crash {

StoppedThread::StoppedThread(pid_t thread) : thread_(thread) {
    seized_ = ::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) == 0;
    if (!seized_)
        return;
    int status = 0;
    // Seizing alone does not stop the thread, and registers are readable only once waitpid reports
    // the stop. __WALL also covers threads other than the group leader.
    if (::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0 ||
        ::waitpid(thread, &status, __WALL) != thread)
        return;
    user_regs_struct r{};
    if (::ptrace(PTRACE_GETREGS, thread, nullptr, &r) != 0)
        return;
    CpuContext& c = context_;
    c.rax = r.rax, c.rbx = r.rbx, c.rcx = r.rcx, c.rdx = r.rdx, c.rsi = r.rsi, c.rdi = r.rdi;
    c.rbp = r.rbp, c.rsp = r.rsp, c.r8 = r.r8, c.r9 = r.r9, c.r10 = r.r10, c.r11 = r.r11;
    c.r12 = r.r12, c.r13 = r.r13, c.r14 = r.r14, c.r15 = r.r15, c.rip = r.rip, c.flags = r.eflags;
    c.cs = static_cast<uint16_t>(r.cs), c.ss = static_cast<uint16_t>(r.ss);
    c.ds = static_cast<uint16_t>(r.ds), c.es = static_cast<uint16_t>(r.es);
    c.fs = static_cast<uint16_t>(r.fs), c.gs = static_cast<uint16_t>(r.gs);
    stopped_ = true;
}

StoppedThread::~StoppedThread() {
    if (seized_)
        (void)::ptrace(PTRACE_DETACH, thread_, nullptr, nullptr);
}

}  // namespace crash
