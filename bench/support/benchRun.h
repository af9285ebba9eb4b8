#pragma once
// Measuring one run of a piece of work or of a reference tool in a child process: wall time,
// CPU seconds (user + system) and peak resident memory, all from wait4, so each figure belongs
// to that run and to what it waited for alone.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace benchsupport {

struct ChildRun {
    double seconds = 0;
    double cpuSeconds = 0;  // steadier than wall time
    long peakKiB = 0;
    bool ok = false;
};

// `work` runs in a forked child; its answer is the child's exit status. The caller should hold
// little memory when it forks: the child's peak starts at what it inherits.
ChildRun runInChild(const std::function<bool()>& work);

// Runs a program found on PATH with its output sent to /dev/null.
ChildRun runProgram(const std::vector<std::string>& arguments);

// Runs a command line through the shell (std::system) from a forked child, so the figures take
// in the shell and everything it started.
ChildRun runShell(const std::string& commandLine);

// The run with the median wall time (the upper one of an even count); it counts as succeeded
// only when every run did.
ChildRun medianRun(std::vector<ChildRun> runs);

// The median of the values (the mean of the middle two for an even count), 0 for none.
double median(std::vector<double> values);

double secondsSince(std::chrono::steady_clock::time_point start);

// "  LABEL  ok  time  MB/s  cpu  peak": a row of the network and engine benchmarks.
void printRun(const char* label, const ChildRun& run, double bytes);

}  // namespace benchsupport
