#pragma once
// Reads another process's memory and describes its threads and modules.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crash/crashReport.h"

namespace crash {

class ProcessMemory {
public:
    explicit ProcessMemory(pid_t pid) : pid_(pid) {}
    [[nodiscard]] pid_t pid() const { return pid_; }
    // True only when every byte was read.
    [[nodiscard]] bool read(uint64_t address, void* out, size_t size) const;

private:
    pid_t pid_;
};

struct ModuleInfo {
    std::string path;
    uint64_t base = 0;
    uint64_t size = 0;
    std::vector<uint8_t> buildId;
};

struct MemoryRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

// Unwinds one thread from the given registers and symbolises every frame with libdw.
class StackUnwinder {
public:
    explicit StackUnwinder(const ProcessMemory& memory);
    ~StackUnwinder();
    StackUnwinder(const StackUnwinder&) = delete;
    StackUnwinder& operator=(const StackUnwinder&) = delete;

    [[nodiscard]] std::vector<StackFrame> walk(uint32_t threadId, const CpuContext& context);
    [[nodiscard]] std::vector<ModuleInfo> modules();

    struct State;  // the libdw session, shared with its callbacks

private:
    State* state_;
};

// One mapping of a process's address space, from /proc/PID/maps.
struct Mapping {
    uint64_t start = 0;
    uint64_t end = 0;
    bool readable = false;
    bool writable = false;
    bool executable = false;
    bool shared = false;
    std::string path;  // empty for anonymous memory; "[heap]", "[stack]" and the like in brackets
};
[[nodiscard]] std::vector<Mapping> listMappings(pid_t pid);

// The thread identifiers of a process, from /proc/PID/task.
[[nodiscard]] std::vector<uint32_t> listThreads(pid_t pid);
// The file behind /proc/PID/exe.
[[nodiscard]] std::string executablePath(pid_t pid);

}  // namespace crash
