// The helper: the launcher's own executable started by a crashed launcher. It reads the stopped
// process and does everything a signal handler must not: symbols, files, the log, the dump.
#include <fcntl.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "crash/crashHandler.h"
#include "crash/crashReport.h"
#include "crash/posix/crashHandoff.h"
#include "crash/posix/crashHelper.h"
#include "crash/posix/minidumpWriter.h"
#include "crash/posix/processMemory.h"
#include "kernel/buildRevision.h"
#include "kernel/logFile.h"
#include "kernel/logFormatter.h"
#include "kernel/logLevels.h"

namespace crash {

namespace {

// A relative path, resolved against the helper's working directory, which it inherits from the
// crashed process.
constexpr const char* kErrorLogPath = "cache/launcher/Error.log";
constexpr const char* kFilterFunction = "ProcessException::ExceptionFilter";
constexpr const char* kBoxCaption = "EXCEPTION OCCURED";

// Owns one descriptor and closes it on destruction. Copying is disabled because two owners would
// close the same number twice. A failed open is held as a negative value, which callers test with
// valid().
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    // Loops because write may accept only part of the text. On an error the rest is dropped
    // without telling the caller.
    void write(std::string_view text) const {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

private:
    int fd_;
};

// Empties a file that already exists. Returning by value works without a copy or move constructor
// because the result is built directly in the caller's object.
FileDescriptor createFile(const std::string& path) {
    return FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readWholeFile(const char* path) {
    std::string content;
    FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return content;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<size_t>(n));
    return content;
}

// Rebuilds the registers at the moment of the fault from the handoff, not from the process's
// present state, in which the thread is waiting for this helper.
CpuContext contextOf(const CrashHandoff& h) {
    const greg_t* g = h.registers;
    CpuContext c;
    auto u = [](greg_t v) {
        return static_cast<uint64_t>(v);
    };
    c.rax = u(g[REG_RAX]);
    c.rbx = u(g[REG_RBX]);
    c.rcx = u(g[REG_RCX]);
    c.rdx = u(g[REG_RDX]);
    c.rsi = u(g[REG_RSI]);
    c.rdi = u(g[REG_RDI]);
    c.rbp = u(g[REG_RBP]);
    c.rsp = u(g[REG_RSP]);
    c.r8 = u(g[REG_R8]);
    c.r9 = u(g[REG_R9]);
    c.r10 = u(g[REG_R10]);
    c.r11 = u(g[REG_R11]);
    c.r12 = u(g[REG_R12]);
    c.r13 = u(g[REG_R13]);
    c.r14 = u(g[REG_R14]);
    c.r15 = u(g[REG_R15]);
    c.rip = u(g[REG_RIP]);
    c.flags = u(g[REG_EFL]);
    // The kernel packs cs, gs, fs and ss into one word; ds and es are unused in 64-bit mode.
    const uint64_t segments = u(g[REG_CSGSFS]);
    // Each cast keeps the low 16 bits after the shift. For 0x002B000000000033, cs is 0x33, gs and
    // fs are 0 and ss is 0x2B. ds and es keep their default of zero.
    c.cs = static_cast<uint16_t>(segments);
    c.gs = static_cast<uint16_t>(segments >> 16);
    c.fs = static_cast<uint16_t>(segments >> 32);
    c.ss = static_cast<uint16_t>(segments >> 48);
    return c;
}

// A failed read leaves its optional empty, and emitSummary then prints the bare address. The two
// reads are independent, so a ruined stack pointer does not cost the code bytes.
ReportMemory readReportMemory(const ProcessMemory& memory, const CpuContext& context) {
    ReportMemory result;
    std::vector<uint8_t> code(16);
    if (context.rip != 0 && memory.read(context.rip, code.data(), code.size()))
        result.codeBytes = std::move(code);
    std::vector<uint64_t> words(32);
    if (context.rsp != 0 && memory.read(context.rsp, words.data(), words.size() * sizeof(uint64_t)))
        result.stackWords = std::move(words);
    return result;
}

std::string timeStamp14() {
    const LocalTime now = localTimeNow();
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    return text;
}

// Produces the error log, the text report and the dump, in that order, so the cheaper results are
// on disk before the dump is attempted. Each path returns 0: failures are not reported through the
// exit code.
int reportCrash(pid_t pid, uint64_t handoffAddress, CrashBox showBox) {
    const ProcessMemory memory(pid);
    CrashHandoff h;
    // The magic number guards against an address that is readable but holds no handoff.
    if (!memory.read(handoffAddress, &h, sizeof h) || h.magic != kHandoffMagic)
        return 0;

    // Without "cache/launcher" there is nowhere to report to: end quietly.
    FileDescriptor errorLog = createFile(kErrorLogPath);
    if (!errorLog.valid())
        return 0;
    errorLog.write(LogFileBase::makeHeader(kBuildRevision, h.nextLogPart));

    LogFormatter formatter;
    // The threshold is the crashed process's own. When it excludes fatal errors, the log file
    // still gets its header but no records.
    const bool logged = h.threshold >= LL_FATALERROR;
    auto logRecord = [&](const std::string& text) {
        if (!logged)
            return;
        // The records carry the crashed thread's identifier and the filter function's name, not
        // those of the helper code that writes them.
        const LogRecord record{__FILE__, __LINE__, kFilterFunction, text.c_str(), LL_FATALERROR};
        errorLog.write(formatter.format(record, localTimeNow(), h.threadId));
    };
    logRecord("started...");

    const CpuContext context = contextOf(h);
    const ReportMemory reportMemory = readReportMemory(memory, context);
    const std::string executable = executablePath(pid);
    ReportText report(h.threadId);

    if (h.exceptionCode == kCodeStackOverflow) {
        // emit prints as it goes, so the summary is on the terminal before the long sleep, which
        // is 1,000 seconds by default.
        emitSummary(report, h.threadId, executable, h.exceptionCode, context, reportMemory);
        ::fsync(errorLog.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(h.stackOverflowDelayMs));
        // Without this the summary would appear twice in the final report, since it is emitted
        // again below.
        report.clear();
    }

    // Used twice: here to walk the stack, and by writeMinidump to list the modules. It has to live
    // until the dump is written.
    StackUnwinder unwinder(memory);
    emitStartSeparator(report);
    emitSummary(report, h.threadId, executable, h.exceptionCode, context, reportMemory);
    emitRegisters(report, h.threadId, context);
    const std::vector<StackFrame> frames = unwinder.walk(h.threadId, context);
    emitCallStack(report, h.threadId, context.cs, frames);
    emitEndSeparator(report);
    logRecord(report.text());

    const std::string stamp = timeStamp14();
    // The report file is named by the time stamp alone and lands in the working directory. The
    // temporary descriptor closes at the end of this statement.
    createFile(stamp).write(report.text());

    MinidumpInput dump{memory, unwinder, h, context};
    std::string folder(h.dumpFolder);
    // Drops the last slash and whatever follows it, so "/var/dumps/" becomes "/var/dumps" and the
    // join below adds a single slash.
    folder.resize(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    (void)writeMinidump(folder + "/" + stamp + ".dmp", dump);

    ::fsync(errorLog.get());
    // The crashed process waits for the helper, so it ends only once the player has closed the
    // box. Headless, the box's text goes to the terminal.
    const std::string boxText = readWholeFile(kErrorLogPath);
    // The box needs both the crashed process's flag and a callback. If the callback returns false,
    // the text falls through to the terminal.
    if (h.showBox && showBox != nullptr && showBox(kBoxCaption, boxText))
        return 0;
    std::fprintf(stderr, "%s\n%s\n", kBoxCaption, boxText.c_str());
    std::fflush(stderr);
    return 0;
}

}  // namespace

// Returns true when the command line was meant for the helper, and only then sets exitCode. On
// false the arguments belong to someone else and exitCode is untouched.
bool runHelperIfRequested(int argc, const char* const* argv, int& exitCode, CrashBox showBox) {
    if (argc < 3 || std::strcmp(argv[1], kHelperSwitch) != 0)
        return false;
    // Tested before the process number is parsed, because this word stands in the same position.
    // The callee receives only what follows it: the process and thread.
    if (std::strcmp(argv[2], kCallStackMode) == 0) {
        exitCode = writeCallStackOf(argc - 3, argv + 3);
        return true;
    }
    // A missing handoff address still counts as a helper call, so it ends with code 0 and is not
    // passed back as an ordinary start.
    if (argc < 4) {
        exitCode = 0;
        return true;
    }
    // Base 16 matches formatHex in the crashed process, which writes bare digits: "1a2b" is
    // process 6699.
    const auto pid = static_cast<pid_t>(std::strtoll(argv[2], nullptr, 16));
    const uint64_t handoff = std::strtoull(argv[3], nullptr, 16);
    exitCode = reportCrash(pid, handoff, showBox);
    return true;
}

}  // namespace crash
