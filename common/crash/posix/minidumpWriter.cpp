#include "crash/posix/minidumpWriter.h"

#include "crash/crashHandler.h"
#include "crash/posix/stoppedThread.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <vector>

namespace crash {

namespace {

constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kMemoryListStream = 5;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kSystemInfoStream = 7;
constexpr uint32_t kMemory64ListStream = 9;
constexpr uint32_t kMiscInfoStream = 15;
constexpr uint32_t kMemoryInfoListStream = 16;
constexpr uint32_t kMiscProcessId = 1;
constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kElfBuildIdSignature = 0x4C457042;  // "BpEL"
constexpr uint32_t kContextAmd64Full = 0x0010000F;     // control, integer, segments, floating point
constexpr size_t kContextSize = 1232;
constexpr uint64_t kRedZone = 128;
constexpr uint64_t kMaxStackBytes = 64 * 1024;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kCopyChunk = 1 << 20;
constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemPrivate = 0x20000;
constexpr uint32_t kMemMapped = 0x40000;
constexpr uint32_t kMemImage = 0x1000000;

// Little-endian image of the file, written once at the end; positions are file offsets (RVAs).
class Image {
public:
    [[nodiscard]] uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) { raw(&v, 2); }
    void u32(uint32_t v) { raw(&v, 4); }
    void u64(uint64_t v) { raw(&v, 8); }
    void raw(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void align(size_t to) {
        while (bytes_.size() % to != 0)
            bytes_.push_back(0);
    }
    void patch32(uint32_t at, uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }
    // A MINIDUMP_STRING: byte length, then UTF-16 (ASCII here) with a terminator.
    uint32_t string(const std::string& text) {
        align(4);
        const uint32_t at = size();
        u32(static_cast<uint32_t>(text.size() * 2));
        for (unsigned char c : text)
            u16(c);
        u16(0);
        return at;
    }
    [[nodiscard]] const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

struct Location {
    uint32_t size = 0;
    uint32_t rva = 0;
};

struct MemoryBlock {
    uint64_t start = 0;
    Location location;
};

// A Windows x64 CONTEXT, the layout minidump readers expect for AMD64 threads.
Location writeContext(Image& image, const CpuContext& c, const uint8_t* fxsave) {
    image.align(16);
    const uint32_t at = image.size();
    image.zeros(48);  // P1Home..P6Home
    image.u32(kContextAmd64Full);
    uint32_t mxcsr = 0;
    if (fxsave != nullptr)
        std::memcpy(&mxcsr, fxsave + 24, 4);
    image.u32(mxcsr);
    for (uint16_t segment : {c.cs, c.ds, c.es, c.fs, c.gs, c.ss})
        image.u16(segment);
    image.u32(static_cast<uint32_t>(c.flags));
    image.zeros(6 * 8);  // debug registers
    for (uint64_t r : {c.rax, c.rcx, c.rdx, c.rbx, c.rsp, c.rbp, c.rsi, c.rdi, c.r8, c.r9, c.r10, c.r11,
                       c.r12, c.r13, c.r14, c.r15, c.rip})
        image.u64(r);
    if (fxsave != nullptr)
        image.raw(fxsave, 512);
    else
        image.zeros(512);
    image.zeros(kContextSize - (image.size() - at));
    return {static_cast<uint32_t>(kContextSize), at};
}

// The readable part of the stack from just below the stack pointer (the red zone) upwards.
MemoryBlock writeStack(Image& image, const ProcessMemory& memory, uint64_t stackPointer) {
    MemoryBlock block;
    uint64_t start = stackPointer > kRedZone ? stackPointer - kRedZone : 0;
    std::vector<uint8_t> bytes;
    for (uint64_t at = start; at < stackPointer + kMaxStackBytes;) {
        const uint64_t pageEnd = (at / kPage + 1) * kPage;
        std::vector<uint8_t> chunk(pageEnd - at);
        if (!memory.read(at, chunk.data(), chunk.size())) {
            if (!bytes.empty())
                break;
            // An overflowed stack pointer sits in the guard page: start above it.
            start = pageEnd;
        } else {
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        at = pageEnd;
    }
    image.align(16);
    block.start = start;
    block.location = {static_cast<uint32_t>(bytes.size()), image.size()};
    image.raw(bytes.data(), bytes.size());
    return block;
}

void writeMemoryDescriptor(Image& image, const MemoryBlock& block) {
    image.u64(block.start);
    image.u32(block.location.size);
    image.u32(block.location.rva);
}

// What a full-memory dump holds: every readable and writable mapping (stacks, heaps, the
// modules' data). Code and read-only data can be had from the module files.
bool heldInFullMemory(const Mapping& mapping) {
    return mapping.readable && mapping.writable && mapping.end > mapping.start;
}

uint32_t protectionOf(const Mapping& m) {
    if (m.executable)
        return m.writable ? 0x40 : m.readable ? 0x20 : 0x10;  // PAGE_EXECUTE_READWRITE, _READ, EXECUTE
    if (m.writable)
        return 0x04;                  // PAGE_READWRITE
    return m.readable ? 0x02 : 0x01;  // PAGE_READONLY, PAGE_NOACCESS
}

// One MINIDUMP_MEMORY_INFO per mapping, as a debugger's region queries want them.
void writeMemoryInfo(Image& image, const std::vector<Mapping>& mappings,
                     const std::set<std::string>& modulePaths) {
    image.align(8);
    image.u32(16);  // header size
    image.u32(48);  // entry size
    image.u64(mappings.size());
    for (const Mapping& m : mappings) {
        const uint32_t protection = protectionOf(m);
        uint32_t type = kMemPrivate;
        if (!m.path.empty() && m.path.front() == '/')
            type = modulePaths.contains(m.path) ? kMemImage : kMemMapped;
        image.u64(m.start);
        image.u64(m.start);  // allocation base
        image.u32(protection);
        image.u32(0);
        image.u64(m.end - m.start);
        image.u32(kMemCommit);
        image.u32(protection);
        image.u32(type);
        image.u32(0);
    }
}

// Copies the range's bytes to the file; pages that cannot be read (gone meanwhile, device
// memory) are written as zeros, so the size the list promised holds.
bool copyRange(int fd, const ProcessMemory& memory, uint64_t start, uint64_t end) {
    std::vector<uint8_t> chunk;
    for (uint64_t at = start; at < end;) {
        const uint64_t size = std::min(kCopyChunk, end - at);
        chunk.assign(size, 0);
        if (!memory.read(at, chunk.data(), size)) {
            for (uint64_t page = 0; page < size; page += kPage) {
                const uint64_t pageSize = std::min(kPage, size - page);
                if (!memory.read(at + page, chunk.data() + page, pageSize))
                    std::fill_n(chunk.data() + page, pageSize, uint8_t{0});
            }
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, chunk.data() + done, size - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        at += size;
    }
    return true;
}

struct ThreadState {
    uint32_t id = 0;
    CpuContext context;
    Location contextLocation;
    MemoryBlock stack;
};

}  // namespace

bool writeMinidump(const std::string& path, const MinidumpInput& input) {
    const CrashHandoff& h = input.handoff;
    const bool fullMemory = (h.dumpType & kDumpWithFullMemory) != 0;
    const bool memoryInfo = (h.dumpType & kDumpWithFullMemoryInfo) != 0;
    Image image;
    const uint32_t streams = 6 + (fullMemory ? 1 : 0) + (memoryInfo ? 1 : 0);
    image.u32(kSignature);
    image.u32(kVersion);
    image.u32(streams);
    image.u32(32);  // the directory follows the header
    image.u32(0);
    image.u32(static_cast<uint32_t>(std::time(nullptr)));
    image.u64(h.dumpType);
    const uint32_t directory = image.size();
    image.zeros(streams * 12);
    uint32_t entry = 0;
    auto stream = [&](uint32_t type, uint32_t at) {
        const uint32_t base = directory + entry * 12;
        image.patch32(base, type);
        image.patch32(base + 4, image.size() - at);
        image.patch32(base + 8, at);
        ++entry;
    };

    // Thread data first, so that the lists can point at it. The crashed thread comes first, with
    // the context of its fault rather than of its wait in the signal handler.
    std::vector<ThreadState> threads(1);
    threads[0].id = h.threadId;
    threads[0].context = input.context;
    threads[0].contextLocation =
        writeContext(image, input.context, h.hasFloatingPoint ? h.floatingPoint : nullptr);
    threads[0].stack = writeStack(image, input.memory, input.context.rsp);
    // A full-memory dump keeps every thread still until the memory is copied, so that heaps and
    // stacks are of one moment; otherwise each thread goes on as soon as its stack is read.
    std::vector<std::unique_ptr<StoppedThread>> stillThreads;
    for (uint32_t id : listThreads(input.memory.pid())) {
        if (id == h.threadId)
            continue;
        auto stopped = std::make_unique<StoppedThread>(static_cast<pid_t>(id));
        if (!stopped->stopped())
            continue;
        ThreadState thread;
        thread.id = id;
        thread.context = stopped->context();
        thread.contextLocation = writeContext(image, thread.context, nullptr);
        thread.stack = writeStack(image, input.memory, thread.context.rsp);
        threads.push_back(thread);
        if (fullMemory)
            stillThreads.push_back(std::move(stopped));
    }
    std::vector<Mapping> mappings;
    if (fullMemory || memoryInfo)
        mappings = listMappings(input.memory.pid());
    const Location context = threads[0].contextLocation;

    image.align(4);
    uint32_t at = image.size();
    image.u32(static_cast<uint32_t>(threads.size()));
    for (const ThreadState& thread : threads) {
        image.u32(thread.id);
        image.u32(0);  // suspend count
        image.u32(0);  // priority class
        image.u32(0);  // priority
        image.u64(0);  // thread environment block: none on Linux
        writeMemoryDescriptor(image, thread.stack);
        image.u32(thread.contextLocation.size);
        image.u32(thread.contextLocation.rva);
    }
    stream(kThreadListStream, at);

    std::vector<ModuleInfo> modules = input.unwinder.modules();
    std::vector<uint32_t> names;
    std::vector<Location> records;
    for (const ModuleInfo& module : modules) {
        names.push_back(image.string(module.path));
        image.align(4);
        const uint32_t record = image.size();
        image.u32(kElfBuildIdSignature);
        image.raw(module.buildId.data(), module.buildId.size());
        records.push_back({image.size() - record, record});
    }
    image.align(4);
    at = image.size();
    image.u32(static_cast<uint32_t>(modules.size()));
    for (size_t i = 0; i < modules.size(); ++i) {
        image.u64(modules[i].base);
        image.u32(static_cast<uint32_t>(modules[i].size));
        image.u32(0);  // checksum
        image.u32(0);  // time stamp
        image.u32(names[i]);
        image.zeros(52);  // version information
        image.u32(records[i].size);
        image.u32(records[i].rva);
        image.zeros(8);   // misc record
        image.zeros(16);  // reserved
    }
    stream(kModuleListStream, at);

    at = image.size();
    image.u32(static_cast<uint32_t>(threads.size()));
    for (const ThreadState& thread : threads)
        writeMemoryDescriptor(image, thread.stack);
    stream(kMemoryListStream, at);

    at = image.size();
    image.u32(24);
    image.u32(kMiscProcessId);
    image.u32(static_cast<uint32_t>(input.memory.pid()));
    image.zeros(12);  // process times
    stream(kMiscInfoStream, at);

    // Linux dumps carry the signal as the exception code and its si_code as the flags.
    at = image.size();
    image.u32(h.threadId);
    image.u32(0);
    image.u32(static_cast<uint32_t>(h.signal));
    image.u32(static_cast<uint32_t>(h.signalCode));
    image.u64(0);
    image.u64(h.signal == SIGSEGV || h.signal == SIGBUS ? h.faultAddress : input.context.rip);
    image.u32(0);
    image.u32(0);
    image.zeros(15 * 8);
    image.u32(context.size);
    image.u32(context.rva);
    stream(kExceptionStream, at);

    utsname system{};
    (void)::uname(&system);
    const uint32_t version = image.string(std::string(system.sysname) + " " + system.release + " " +
                                          system.version + " " + system.machine);
    image.align(4);
    at = image.size();
    image.u16(kArchitectureAmd64);
    image.u16(0);  // level
    image.u16(0);  // revision
    image.u8(static_cast<uint8_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    image.u8(0);  // product type
    image.u32(0);
    image.u32(0);
    image.u32(0);
    image.u32(kPlatformLinux);
    image.u32(version);
    image.u16(0);
    image.u16(0);
    image.zeros(24);  // processor information
    stream(kSystemInfoStream, at);

    if (memoryInfo) {
        std::set<std::string> modulePaths;
        for (const ModuleInfo& module : modules)
            modulePaths.insert(module.path);
        image.align(8);
        at = image.size();
        writeMemoryInfo(image, mappings, modulePaths);
        stream(kMemoryInfoListStream, at);
    }

    // The whole writable memory goes last, straight from the process into the file: it may be
    // far larger than everything before it.
    std::vector<const Mapping*> held;
    if (fullMemory) {
        for (const Mapping& mapping : mappings) {
            if (heldInFullMemory(mapping))
                held.push_back(&mapping);
        }
        image.align(8);
        at = image.size();
        image.u64(held.size());
        image.u64(image.size() + 8 + held.size() * 16);  // where the bytes begin
        for (const Mapping* mapping : held) {
            image.u64(mapping->start);
            image.u64(mapping->end - mapping->start);
        }
        stream(kMemory64ListStream, at);
    }

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::vector<uint8_t>& bytes = image.bytes();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool complete = done == bytes.size();
    for (const Mapping* mapping : held) {
        if (!complete)
            break;
        complete = copyRange(fd, input.memory, mapping->start, mapping->end);
    }
    ::close(fd);
    return complete;
}

}  // namespace crash
