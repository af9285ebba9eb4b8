#pragma once
// Measuring one run of a piece of work or of a reference tool in a child process: wall time,
// CPU seconds (user + system) and peak resident memory, all from wait4, so each figure belongs
// to that run alone. Shared by the network benchmarks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace netbench {

struct ChildRun {
  double seconds = 0;
  double cpuSeconds = 0;
  long peakKiB = 0;
  bool ok = false;
};

inline double secondsOf(const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; }

inline ChildRun waitForChild(pid_t pid, std::chrono::steady_clock::time_point start) {
  ChildRun run;
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  run.peakKiB = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// `work` runs in a forked child; its answer is the child's exit status. The caller should hold
// little memory when it forks: the child's peak starts at what it inherits.
inline ChildRun runInChild(const std::function<bool()>& work) {
  std::fflush(stdout);
  std::fflush(stderr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool ok = work();
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
  }
  return waitForChild(pid, start);
}

// Runs a program found on PATH with its output sent to /dev/null.
inline ChildRun runProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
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

// A byte count from the environment ("512M", "1G", "65536"), or `fallback` when unset.
// Answers false for text that is no byte count.
inline bool byteCountFromEnv(const char* name, uint64_t fallback, uint64_t& out) {
  out = fallback;
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return true;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  uint64_t scale = 1;
  if (*end == 'K' || *end == 'k') scale = 1ull << 10;
  if (*end == 'M' || *end == 'm') scale = 1ull << 20;
  if (*end == 'G' || *end == 'g') scale = 1ull << 30;
  if (scale != 1) ++end;
  if (end == text || *end != '\0' || value == 0) {
    std::fprintf(stderr, "%s: not a byte count: %s\n", name, text);
    return false;
  }
  out = value * scale;
  return true;
}

inline int runsFromEnv() {
  const char* text = std::getenv("VELMORA_BENCH_RUNS");
  const int runs = text != nullptr ? std::atoi(text) : 0;
  return runs > 0 ? runs : 2;
}

inline void printRun(const char* label, const ChildRun& run, double bytes) {
  std::printf("  %-34s %s %7.2f s  %7.1f MB/s  cpu %6.2f s  peak %8.1f MiB\n", label,
              run.ok ? "  " : "!!", run.seconds, bytes / 1e6 / run.seconds, run.cpuSeconds,
              double(run.peakKiB) / 1024.0);
}

// Fast pseudo-random bytes (xorshift64*), so that generating a large sample takes little time
// and compresses at nothing.
class ByteStream {
 public:
  explicit ByteStream(uint64_t seed) : state_(seed | 1) {}
  void fill(uint8_t* out, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      const uint64_t value = next();
      for (int b = 0; b < 8; ++b) out[i + size_t(b)] = uint8_t(value >> (8 * b));
    }
    for (const uint64_t value = next(); i < size; ++i) out[i] = uint8_t(value >> (8 * (i % 8)));
  }

 private:
  uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  uint64_t state_;
};

}  // namespace netbench
