// The crashed process's side: everything from the fault to the helper's start is
// async-signal-safe (no allocation, no locks, no stdio).
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "crash/crashHandler.h"
#include "crash/crashReport.h"
#include "crash/posix/crashHandoff.h"
#include "kernel/callStackReport.h"
#include "kernel/logFile.h"
#include "kernel/logs.h"

extern char** environ;

namespace crash {

namespace {

constexpr uint64_t kStackOverflowDelayMs = 1'000'000;
// A fault this close to the stack pointer ran out of stack.
constexpr uint64_t kStackOverflowReach = 64 * 1024;
constexpr size_t kAlternateStackSize = 64 * 1024;

CrashHandoff gHandoff;
std::atomic<uint32_t> gHandlingThread{0};
std::atomic<bool> gTerminating{false};
std::atomic<uint64_t> gOverflowDelayMs{kStackOverflowDelayMs};
std::atomic<bool> gInstalled{false};
std::atomic<bool> gShowBox{false};
std::atomic<uint32_t> gDumpType{kDumpDefault};
char gDumpFolder[sizeof gHandoff.dumpFolder] = {};
alignas(16) char gAlternateStack[kAlternateStackSize];

uint32_t threadIdNow() {
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

// Writes value in hexadecimal with a terminating zero; out holds at least 17 bytes.
void formatHex(uint64_t value, char* out) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
}

uint32_t codeOfSignal(int signal, int code, uint64_t faultAddress, uint64_t stackPointer) {
    switch (signal) {
        case SIGSEGV: {
            const uint64_t distance =
                faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
            return distance <= kStackOverflowReach ? kCodeStackOverflow : kCodeAccessViolation;
        }
        case SIGBUS:
            return code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
        case SIGILL:
            return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV:
                    return 0xC0000094;
                case FPE_INTOVF:
                    return 0xC0000095;
                case FPE_FLTDIV:
                    return 0xC000008E;
                case FPE_FLTOVF:
                    return 0xC0000091;
                case FPE_FLTUND:
                    return 0xC0000093;
                case FPE_FLTRES:
                    return 0xC000008F;
                case FPE_FLTSUB:
                    return 0xC000008C;
                default:
                    return 0xC0000090;
            }
        default:
            return kCodeUnknown;
    }
}

[[noreturn]] void handOver(int signal, const siginfo_t* info, const ucontext_t* context, bool ownException) {
    const uint32_t self = threadIdNow();
    uint32_t expected = 0;
    if (!gHandlingThread.compare_exchange_strong(expected, self)) {
        // A fault inside the handover ends the process; a second thread's fault waits for the
        // first one's exit.
        if (expected == self)
            ::_exit(0);
        for (;;)
            ::pause();
    }

    CrashHandoff& h = gHandoff;
    h.threadId = self;
    h.signal = signal;
    h.signalCode = info != nullptr ? info->si_code : 0;
    h.faultAddress = info != nullptr ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    h.threshold = LogSystem::threshold.load(std::memory_order_relaxed);
    h.nextLogPart = LogFile::instance().nextPart();
    h.stackOverflowDelayMs = gOverflowDelayMs.load();
    h.contextAddress = reinterpret_cast<uint64_t>(context);
    h.showBox = gShowBox.load();
    h.dumpType = gDumpType.load();
    std::memcpy(h.dumpFolder, gDumpFolder, sizeof h.dumpFolder);
    if (context != nullptr) {
        std::memcpy(h.registers, context->uc_mcontext.gregs, sizeof h.registers);
        if (context->uc_mcontext.fpregs != nullptr) {
            std::memcpy(h.floatingPoint, context->uc_mcontext.fpregs, sizeof h.floatingPoint);
            h.hasFloatingPoint = true;
        }
    }
    h.exceptionCode = ownException ? kCodeUnknown
                                   : codeOfSignal(signal, h.signalCode, h.faultAddress,
                                                  static_cast<uint64_t>(h.registers[REG_RSP]));

    char pidText[24];
    char handoffText[24];
    formatHex(static_cast<uint64_t>(::getpid()), pidText);
    formatHex(reinterpret_cast<uint64_t>(&gHandoff), handoffText);
    char helperSwitch[] = "/crashhelper";
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, helperSwitch, pidText, handoffText, nullptr};

    // The helper waits until it may read this process (Yama allows only ancestors otherwise).
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0)
        ::_exit(0);
    const pid_t helper = ::_Fork();
    if (helper == 0) {
        // The handled signal is blocked here, and a mask survives execve.
        sigset_t none;
        sigemptyset(&none);
        (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
        char go = 0;
        ::close(gate[1]);
        while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
        }
        ::execve(program, arguments, environ);
        ::_exit(127);
    }
    ::close(gate[0]);
    if (helper < 0)
        ::_exit(0);
    (void)::prctl(PR_SET_PTRACER, helper, 0, 0, 0);
    (void)::write(gate[1], "g", 1);
    ::close(gate[1]);
    int status = 0;
    while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}

void onFaultSignal(int signal, siginfo_t* info, void* context) {
    handOver(signal, info, static_cast<const ucontext_t*>(context), false);
}

}  // namespace

// The abort signal's handler. A terminate that raised it has already said why.
void signal_handler(int signal, siginfo_t* info, void* context) {
    if (!gTerminating.load())
        LOG(LL_ERROR, "An application wants to terminate abnormally (Abort).");
    handOver(signal, info, static_cast<const ucontext_t*>(context), true);
}

[[noreturn]] void pure_call_handler() {
    LOG(LL_ERROR, "An internal error occurred (PVC).");
    throw std::runtime_error("An internal error occurred (PVC).");
}

namespace {

// An exception that nothing catches: report it from a signal so the helper gets a full
// register context of this very thread.
[[noreturn]] void onTerminate() {
    gTerminating.store(true);
    ::syscall(SYS_tgkill, ::getpid(), threadIdNow(), SIGABRT);
    ::_exit(0);
}

}  // namespace

void setDumpFolder(const std::string& folder) {
    std::string full = folder;
    if (full.empty() || full[0] != '/') {
        char current[sizeof gDumpFolder];
        if (::getcwd(current, sizeof current) != nullptr)
            full = std::string(current) + "/" + folder;
    }
    std::strncpy(gDumpFolder, full.c_str(), sizeof gDumpFolder - 1);
    gDumpFolder[sizeof gDumpFolder - 1] = '\0';
}

std::string dumpFolder() {
    return gDumpFolder;
}

void setDumpType(uint32_t type) {
    gDumpType.store(type);
}

uint32_t dumpType() {
    return gDumpType.load();
}

void setCrashBoxShown(bool shown) {
    gShowBox.store(shown);
}

void setStackOverflowDelay(std::chrono::milliseconds delay) {
    gOverflowDelayMs.store(static_cast<uint64_t>(delay.count()));
}

void installFailureHooks() {
    if (gInstalled.exchange(true))
        return;
    // The handler of a stack overflow needs a stack of its own.
    stack_t alternate{};
    alternate.ss_sp = gAlternateStack;
    alternate.ss_size = sizeof gAlternateStack;
    (void)::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = onFaultSignal;
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        (void)::sigaction(signal, &action, nullptr);
    action.sa_sigaction = signal_handler;
    (void)::sigaction(SIGABRT, &action, nullptr);
    std::set_terminate(onTerminate);
    setCallStackPrinter(showCallStack);
}

}  // namespace crash

// The run time calls this for a pure virtual call; it replaces the library's own.
extern "C" void __cxa_pure_virtual() {
    crash::pure_call_handler();
}
