// Call-stack reports of a live thread of this process, for the deadlock watch and the dump
// lock: the helper stops and walks the thread from outside while the caller waits for its text.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "crash/crashHandler.h"
#include "crash/posix/crashHelper.h"
#include "kernel/logs.h"
#include "kernel/threadId.h"

extern char** environ;

namespace crash {

namespace {

constexpr const char* kShowCallStackFunction = "ProcessException::ShowCallStack";

std::mutex& reportLock() {
    static std::mutex lock;
    return lock;
}

// The helper's text for the thread: its registers and frames; empty when it could not walk it.
std::string walkWithHelper(uint32_t threadId) {
    char pidText[24];
    char threadText[24];
    std::snprintf(pidText, sizeof pidText, "%x", static_cast<unsigned>(::getpid()));
    std::snprintf(threadText, sizeof threadText, "%x", threadId);
    char program[] = "/proc/self/exe";
    std::string helperSwitch = kHelperSwitch;
    std::string mode = kCallStackMode;
    char* arguments[] = {program, helperSwitch.data(), mode.data(), pidText, threadText, nullptr};

    int output[2];
    int gate[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return {};
    if (::pipe2(gate, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return {};
    }
    const pid_t helper = ::fork();
    if (helper == 0) {
        char go = 0;
        while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
        }
        ::dup2(output[1], STDOUT_FILENO);
        ::execve(program, arguments, environ);
        ::_exit(127);
    }
    ::close(gate[0]);
    ::close(output[1]);
    std::string text;
    if (helper > 0) {
        // Yama lets only ancestors trace a process unless it names its tracer.
        (void)::prctl(PR_SET_PTRACER, helper, 0, 0, 0);
        (void)::write(gate[1], "g", 1);
        ::close(gate[1]);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(output[0], buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            text.clear();
    } else {
        ::close(gate[1]);
    }
    ::close(output[0]);
    return text;
}

}  // namespace

void showCallStack(uint32_t threadId, const char* caption) {
    std::lock_guard<std::mutex> guard(reportLock());
    const uint32_t self = currentThreadId();
    if (threadId == 0)
        threadId = self;
    std::string report = "\n" + std::string(84, '=') + "\n";
    char heading[256];
    std::snprintf(heading, sizeof heading, "%s [%04X]\n", caption, threadId);
    report += heading;
    report += walkWithHelper(threadId);
    report += std::string(98, '=');
    if (report.size() > 32767)
        report.resize(32767);
    std::printf("%08X %s", self, report.c_str());
    std::fflush(stdout);
    if (LogSystem::threshold.load() >= LL_FATALERROR) {
        const LogRecord record{__FILE__, __LINE__, kShowCallStackFunction, report.c_str(), LL_FATALERROR};
        LogSystem::dispatch(record);
    }
    LogSystem::flush();
}

}  // namespace crash
