/*
 * Reads a process from outside through /proc, process_vm_readv and libdwfl, and turns one thread's
 * registers into symbolised frames. The unwinder's constructor reports the process's modules to
 * libdwfl and attaches the callbacks; walk() then puts a thread id and registers into State and
 * starts the unwind. libdwfl calls back for those registers and for stack words, and onFrame
 * appends to State's frames until the stack ends or the limit is reached. State is reused by
 * successive walks, so one unwinder must not walk two threads at once.
 */
#include <cxxabi.h>
#include <dirent.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "crash/posix/processMemory.h"

namespace crash {

// A short read counts as failure, but out may already hold part of the data, so its content means
// nothing after false.
bool ProcessMemory::read(uint64_t address, void* out, size_t size) const {
    if (size == 0)
        return true;
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    if (::process_vm_readv(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size))
        return true;
    // Some sandboxes refuse process_vm_readv but allow the proc file.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/mem", static_cast<int>(pid_));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(address));
    ::close(fd);
    return got == static_cast<ssize_t>(size);
}

std::vector<Mapping> listMappings(pid_t pid) {
    std::vector<Mapping> mappings;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/maps", static_cast<int>(pid));
    FILE* maps = std::fopen(path, "re");
    if (maps == nullptr)
        return mappings;
    char line[4096 + 256];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char perms[8] = {};
        int nameAt = 0;
        // The starred fields and %n do not add to the result, so a full match returns 3. For
        // "1000-2000 r-xp 0 08:01 42 /lib/a b.so" nameAt lands on the slash and the path keeps its
        // inner space; an anonymous mapping ends up with an empty path.
        if (std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %n", &start, &end, perms, &nameAt) < 3)
            continue;
        Mapping mapping;
        mapping.start = start;
        mapping.end = end;
        mapping.readable = perms[0] == 'r';
        mapping.writable = perms[1] == 'w';
        mapping.executable = perms[2] == 'x';
        mapping.shared = perms[3] == 's';
        if (nameAt > 0) {
            mapping.path = line + nameAt;
            while (!mapping.path.empty() && (mapping.path.back() == '\n' || mapping.path.back() == ' '))
                mapping.path.pop_back();
        }
        mappings.push_back(std::move(mapping));
    }
    std::fclose(maps);
    return mappings;
}

std::vector<uint32_t> listThreads(pid_t pid) {
    std::vector<uint32_t> threads;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    DIR* dir = ::opendir(path);
    if (dir == nullptr)
        return threads;
    while (dirent* entry = ::readdir(dir)) {
        // The entries "." and ".." convert to 0 and are dropped by the test below.
        const long tid = std::strtol(entry->d_name, nullptr, 10);
        if (tid > 0)
            threads.push_back(static_cast<uint32_t>(tid));
    }
    ::closedir(dir);
    return threads;
}

std::string executablePath(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid));
    char target[4096];
    // readlink writes no terminator, so the string is built from the returned length; a target
    // beyond 4095 bytes is cut.
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// libdwfl hands this object back as both the process and the thread argument of the callbacks. It
// only borrows memory, so the ProcessMemory must outlive the unwinder.
struct StackUnwinder::State {
    const ProcessMemory* memory = nullptr;
    Dwfl* dwfl = nullptr;
    bool attached = false;
    uint32_t threadId = 0;
    CpuContext context;
    std::vector<StackFrame> frames;
};

namespace {

// Enough for any real stack; a runaway recursion is cut here so that its report still fits one
// log record.
constexpr size_t kMaxFrames = 64;

// A null path makes libdwfl use its default search path for separate debug files.
char* gDebugInfoPath = nullptr;
const Dwfl_Callbacks kCallbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                   &gDebugInfoPath};

using State = StackUnwinder::State;

// Offers libdwfl just the thread being walked: the first call finds *threadArg null and returns
// the id, the next finds it set and ends the list with 0.
pid_t nextThread(Dwfl*, void* dwflArg, void** threadArg) {
    if (*threadArg != nullptr)
        return 0;
    *threadArg = dwflArg;
    return static_cast<pid_t>(static_cast<State*>(dwflArg)->threadId);
}

bool getThread(Dwfl*, pid_t tid, void* dwflArg, void** threadArg) {
    auto* state = static_cast<State*>(dwflArg);
    if (static_cast<uint32_t>(tid) != state->threadId)
        return false;
    *threadArg = dwflArg;
    return true;
}

// Fetches one stack word from the target; false tells libdwfl that the address is unreadable.
bool memoryRead(Dwfl*, Dwarf_Addr address, Dwarf_Word* result, void* dwflArg) {
    return static_cast<State*>(dwflArg)->memory->read(address, result, sizeof *result);
}

bool setInitialRegisters(Dwfl_Thread* thread, void* threadArg) {
    const CpuContext& c = static_cast<State*>(threadArg)->context;
    // DWARF numbering of x86-64: rax rdx rcx rbx rsi rdi rbp rsp r8-r15, then the return address.
    const Dwarf_Word registers[17] = {c.rax, c.rdx, c.rcx, c.rbx, c.rsi, c.rdi, c.rbp, c.rsp, c.r8,
                                      c.r9,  c.r10, c.r11, c.r12, c.r13, c.r14, c.r15, c.rip};
    if (!dwfl_thread_state_registers(thread, 0, 17, registers))
        return false;
    dwfl_thread_state_register_pc(thread, c.rip);
    return true;
}

const Dwfl_Thread_Callbacks kThreadCallbacks = {nextThread,          getThread, memoryRead,
                                                setInitialRegisters, nullptr,   nullptr};

std::string baseName(const char* path) {
    if (path == nullptr)
        return {};
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A name that is not C++ mangled, such as main, gives a nonzero status and comes back unchanged.
// The demangled buffer comes from malloc, hence the free deleter.
std::string demangledName(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled)
        return name;
    return nameWithoutParameters(demangled.get());
}

// Fills in what can be found and leaves the rest at its defaults: outside any module only pc is
// set, and symbol and source line are looked up independently.
void describe(Dwfl* dwfl, uint64_t pc, bool activation, StackFrame& frame) {
    frame.pc = pc;
    // A return address points behind the call; the call itself belongs to the caller's line.
    const uint64_t lookup = activation || pc == 0 ? pc : pc - 1;
    Dwfl_Module* module = dwfl_addrmodule(dwfl, lookup);
    if (module == nullptr)
        return;
    frame.module =
        baseName(dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    GElf_Off offset = 0;
    GElf_Sym symbol{};
    if (const char* name =
            dwfl_module_addrinfo(module, lookup, &offset, &symbol, nullptr, nullptr, nullptr)) {
        frame.symbol = demangledName(name);
        // The offset is measured from pc, not from lookup. For a symbol at 0x1000 and a return
        // address of 0x1010, lookup is 0x100f and offset 0xf, so the result is 0x10.
        frame.symbolOffset = pc - (lookup - offset);
    }
    if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
        Dwarf_Addr lineAddress = 0;
        int lineNumber = 0;
        if (const char* file = dwfl_lineinfo(line, &lineAddress, &lineNumber, nullptr, nullptr, nullptr)) {
            frame.sourceFile = file;
            frame.line = static_cast<uint32_t>(lineNumber);
            frame.lineOffset = static_cast<uint32_t>(pc - lineAddress);
        }
    }
}

int onFrame(Dwfl_Frame* dwflFrame, void* arg) {
    auto* state = static_cast<State*>(arg);
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(dwflFrame, &pc, &activation))
        return DWARF_CB_ABORT;
    StackFrame frame;
    describe(state->dwfl, pc, activation, frame);
    // The frame is pushed only further down, so an empty list marks the first, innermost one.
    if (state->frames.empty()) {
        // Only the innermost frame's arguments are known: x86-64 passes them in registers.
        const CpuContext& c = state->context;
        frame.params[0] = c.rdi;
        frame.params[1] = c.rsi;
        frame.params[2] = c.rdx;
        frame.params[3] = c.rcx;
    }
    state->frames.push_back(std::move(frame));
    // Aborting ends the unwind, but the frames gathered so far stay in State and walk() still
    // returns them.
    return state->frames.size() >= kMaxFrames ? DWARF_CB_ABORT : DWARF_CB_OK;
}

int onModule(Dwfl_Module* module, void**, const char*, Dwarf_Addr, void* arg) {
    auto* modules = static_cast<std::vector<ModuleInfo>*>(arg);
    Dwarf_Addr low = 0;
    Dwarf_Addr high = 0;
    const char* name = dwfl_module_info(module, nullptr, &low, &high, nullptr, nullptr, nullptr, nullptr);
    ModuleInfo info;
    info.path = name != nullptr ? name : "";
    info.base = low;
    info.size = high - low;
    const unsigned char* bits = nullptr;
    GElf_Addr vaddr = 0;
    const int length = dwfl_module_build_id(module, &bits, &vaddr);
    // Zero means no build id and a negative value an error; both leave buildId empty.
    if (length > 0)
        info.buildId.assign(bits, bits + length);
    modules->push_back(std::move(info));
    return DWARF_CB_OK;
}

}  // namespace

StackUnwinder::StackUnwinder(const ProcessMemory& memory) : state_(new State) {
    state_->memory = &memory;
    state_->dwfl = dwfl_begin(&kCallbacks);
    if (state_->dwfl == nullptr)
        return;
    // Modules must be reported between begin and end, and the report closed before lookups or the
    // attach. If reporting fails, attached stays false and walk() falls back to the bare pc.
    dwfl_report_begin(state_->dwfl);
    if (dwfl_linux_proc_report(state_->dwfl, memory.pid()) != 0) {
        dwfl_report_end(state_->dwfl, nullptr, nullptr);
        return;
    }
    dwfl_report_end(state_->dwfl, nullptr, nullptr);
    state_->attached = dwfl_attach_state(state_->dwfl, nullptr, memory.pid(), &kThreadCallbacks, state_);
}

// The session goes first because its callbacks point into State.
StackUnwinder::~StackUnwinder() {
    if (state_->dwfl != nullptr)
        dwfl_end(state_->dwfl);
    delete state_;
}

// Nothing here stops the thread, so the caller must hold it still while its stack is read; context
// must be that thread's registers.
std::vector<StackFrame> StackUnwinder::walk(uint32_t threadId, const CpuContext& context) {
    // The previous walk moved this vector out, and clear() puts it back into a known empty state.
    state_->frames.clear();
    state_->threadId = threadId;
    state_->context = context;
    if (!state_->attached) {
        // Without the unwinder the faulting instruction is still worth a line.
        StackFrame frame;
        frame.pc = context.rip;
        state_->frames.push_back(frame);
        return std::move(state_->frames);
    }
    (void)dwfl_getthread_frames(state_->dwfl, static_cast<pid_t>(threadId), onFrame, state_);
    // When the unwind yields no frame, the current instruction is still symbolised. Passing true
    // looks up rip itself, since it is no return address.
    if (state_->frames.empty()) {
        StackFrame frame;
        describe(state_->dwfl, context.rip, true, frame);
        state_->frames.push_back(frame);
    }
    return std::move(state_->frames);
}

std::vector<ModuleInfo> StackUnwinder::modules() {
    std::vector<ModuleInfo> modules;
    if (state_->dwfl != nullptr)
        (void)dwfl_getmodules(state_->dwfl, onModule, &modules, 0);
    return modules;
}

}  // namespace crash
