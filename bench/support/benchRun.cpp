/*
 * Forks a child for each measured run, reaps it with wait4 and turns the exit status and resource
 * usage into a ChildRun. The runners flush the parent's output, take the start time and fork, in
 * that order, then share one wait function. The rest condenses several runs into a median and
 * prints a row.
 */
#include "support/benchRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace benchsupport {
namespace {

double secondsOf(const timeval& time) {
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

ChildRun waitForChild(pid_t pid, std::chrono::steady_clock::time_point start) {
    ChildRun run;
    int status = 0;
    rusage usage{};
    // A failed fork arrives here as -1 and gives the default run: zero figures, not ok.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = secondsSince(start);
    run.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    run.peakKiB = usage.ru_maxrss;
    // A child ended by a signal has no exit status and counts as failed.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Output written before the fork would otherwise be written again by the child.
void flushOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ChildRun runInChild(const std::function<bool()>& work) {
    flushOutput();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool ok = work();
        // _exit skips the stdio flush, so text the work left in the buffer would be lost without
        // this.
        std::fflush(stdout);
        ::_exit(ok ? 0 : 1);
    }
    return waitForChild(pid, start);
}

ChildRun runProgram(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return {};
    std::vector<char*> argv;
    // The pointers borrow from `arguments`, which outlives the exec; execvp wants the list closed
    // by a null pointer.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    flushOutput();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened in the child, so the parent keeps its own output. If exec fails, the child leaves
        // with 127 and the run is not ok.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return waitForChild(pid, start);
}

ChildRun runShell(const std::string& commandLine) {
    return runInChild([&] { return std::system(commandLine.c_str()) == 0; });
}

ChildRun medianRun(std::vector<ChildRun> runs) {
    if (runs.empty())
        return {};
    const bool ok = std::all_of(runs.begin(), runs.end(), [](const ChildRun& run) { return run.ok; });
    std::sort(runs.begin(), runs.end(),
              [](const ChildRun& a, const ChildRun& b) { return a.seconds < b.seconds; });
    // Of four sorted runs this takes index 2, the third fastest. All figures come from that one
    // run, not from separate medians.
    ChildRun middle = runs[runs.size() / 2];
    middle.ok = ok;
    return middle;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Values 1, 2, 4, 9 give (2 + 4) / 2 = 3.
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void printRun(const char* label, const ChildRun& run, double bytes) {
    std::printf("  %-34s %s %7.2f s  %7.1f MB/s  cpu %6.2f s  peak %8.1f MiB\n", label, run.ok ? "  " : "!!",
                run.seconds, bytes / 1e6 / run.seconds, run.cpuSeconds, double(run.peakKiB) / 1024.0);
}

}  // namespace benchsupport
