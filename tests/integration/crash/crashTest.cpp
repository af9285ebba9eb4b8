/*
 * Kills a copy of the probe program in a temporary folder and checks what its crash handler leaves
 * there: Error.log, roreravuru.log, a report file and a minidump that lldb can open. The CrashTest
 * fixture prepares the folder before each test. A test first calls crash(), which fills output_
 * and lets the probe write its files, and only then reads them back through errorLog(),
 * reportFiles() and dumps(). One parameterised suite goes through the ways to die, another through
 * the dump types. The plain tests cover a missing cache folder, a log threshold of 0 and the
 * deadlock watch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/childProcess.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"
#include "probeMarkers.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;

// The newlines on both sides make a match exact: the closing line of 98 characters cannot be taken
// for this one of 86.
const std::string kStartSeparator = "\n" + std::string(86, '=') + "\n";
// Has no newline after it, because the report file must end right on this line.
const std::string kEndSeparator = std::string(98, '=');
constexpr const char* kErrorLogHeader = "REVISION: 19600  Part: 1\r\n";
constexpr size_t kLogMessageRoom = 16000;  // a little under a log line's limit

// One way to die and the traces expected from it. The kind is also the probe's first argument, so
// it must be spelled as the probe's main() compares it.
struct CrashCase {
    const char* kind;
    const char* exceptionName;
    const char* crashingFunction;
    // "[%]" stands for a bracketed hexadecimal number of at least four digits that differs from
    // run to run; the test turns the line into a regular expression.
    const char* launcherLogLine;  // what the handler logs before the report, or empty
};

// GoogleTest finds this overload by argument-dependent lookup and prints the kind instead of the
// struct's raw bytes.
void PrintTo(const CrashCase& c, std::ostream* out) {
    *out << c.kind;
}

// Abort, pure call and uncaught exception share the name EXCEPTION_UNKNOWN, so the function is
// what tells their reports apart. For the pure call that function is the C++ runtime's entry, not
// one of the probe's own.
const CrashCase kCases[] = {
    {"null-write", "EXCEPTION_ACCESS_VIOLATION", "writeThroughNull", ""},
    {"abort", "EXCEPTION_UNKNOWN", "abortOnPurpose",
     "(LL_ERROR) [%] signal_handler: An application wants to terminate abnormally (Abort)."},
    {"pure-call", "EXCEPTION_UNKNOWN", "__cxa_pure_virtual",
     "(LL_ERROR) [%] pure_call_handler: An internal error occurred (PVC)."},
    {"uncaught", "EXCEPTION_UNKNOWN", "throwUncaught", ""},
    {"divide", "EXCEPTION_INT_DIVIDE_BY_ZERO", "divideByZero", ""},
    {"overflow", "EXCEPTION_STACK_OVERFLOW", "recurseForever", ""},
    // A thread of the launcher's other than the main one.
    {"overflow-thread", "EXCEPTION_STACK_OVERFLOW", "recurseForever", ""},
};

// The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t countOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// A launcher folder holding a copy of the probe and, unless a test removes it, cache/launcher.
class CrashTest : public ::testing::Test {
protected:
    // Each test gets its own copy and folder, so the files found afterwards come from that test's
    // run alone. The cache folder must exist before the crash, since without it the handler leaves
    // no report.
    void SetUp() override {
        fs::copy_file(CRASH_PROBE, folder_.path() / "roreravuru.exe");
        fs::create_directories(cacheFolder());
    }

    // Returns the probe's exit code and keeps its output in output_, which the tests search and
    // also print when a check fails.
    int crash(const std::vector<std::string>& arguments) {
        return testsupport::runToEnd(folder_.path() / "roreravuru.exe", arguments, folder_.path(), output_);
    }

    fs::path cacheFolder() const { return folder_.path() / "cache" / "launcher"; }
    std::string errorLog() const { return readFile(cacheFolder() / "Error.log"); }

    // Files named by a 14-digit time stamp: the report files.
    std::vector<fs::path> reportFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            // regex_match has to cover the whole name, so a time stamp with an extension is not
            // counted. The iterator gives no particular order, so callers check that there is
            // exactly one file before they use the first.
            if (std::regex_match(entry.path().filename().string(), std::regex("[0-9]{14}")))
                files.push_back(entry.path());
        }
        return files;
    }
    // What lldb prints for the dump opened with the probe's copy and the given commands (its exit
    // code only says whether every command succeeded).
    std::string lldb(const fs::path& dump, const std::vector<std::string>& commands) const {
        std::vector<std::string> arguments = {"-c", dump.string(),
                                              (folder_.path() / "roreravuru.exe").string(), "--batch"};
        // lldb wants an -o before each command and runs them in the order given: {"bt"} adds the
        // two arguments "-o" and "bt".
        for (const std::string& command : commands) {
            arguments.push_back("-o");
            arguments.push_back(command);
        }
        std::string output;
        (void)testsupport::runToEnd("/usr/bin/lldb", arguments, folder_.path(), output);
        return output;
    }
    // The iterator throws when the folder does not exist, so a test that removes the cache folder
    // must not call this.
    std::vector<fs::path> dumps() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(cacheFolder())) {
            if (std::regex_match(entry.path().filename().string(), std::regex("[0-9]{14}\\.dmp")))
                files.push_back(entry.path());
        }
        return files;
    }

    testsupport::TempFolder folder_{"velmora-crash"};
    std::string output_;
};

class CrashKindTest : public CrashTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashKindTest, LeavesOneReportInErrorLogAndTheReportFileAndEndsWithZero) {
    const CrashCase& c = GetParam();
    // A probe that survived its null write, abort or pure call would reach the end of main() and
    // return 3, so 0 shows that the handler ended the process.
    ASSERT_EQ(crash({c.kind}), 0) << output_;

    const std::string log = errorLog();
    // rfind with position 0 can match only at the very start, so this is a "starts with" check
    // that does not scan the log.
    ASSERT_EQ(log.rfind(kErrorLogHeader, 0), 0u) << log;
    EXPECT_EQ(countOf(log, "(LL_FATALERROR)"), 2u) << log;  // "started..." and the report
    EXPECT_EQ(countOf(log, "ProcessException::ExceptionFilter: started...\r\n"), 1u) << log;
    EXPECT_EQ(countOf(log, "ProcessException::ExceptionFilter: " + kStartSeparator), 1u) << log;

    const std::vector<fs::path> files = reportFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string report = readFile(files[0]);

    // The sections in their order.
    const std::string exceptionLine = std::string(" caused a ") + c.exceptionName + " at 0033:";
    // Moves behind each section found. The next search starts there, so a section that is missing
    // or out of order fails, and no piece of text can serve for two sections.
    size_t at = 0;
    for (const std::string& section :
         {kStartSeparator, std::string("Exception info ["), std::string("roreravuru.exe") + exceptionLine,
          std::string("\r\n\r\nBytes at CS::EIP:\r\n"), std::string("Stack dump:"),
          std::string("Registers ("), std::string("\r\nRAX="), std::string("RIP="),
          std::string("Call stack ("), std::string(c.crashingFunction) + "()+", kEndSeparator}) {
        const size_t found = report.find(section, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << section << "\n"
                                            << report;
        at = found + section.size();
    }
    // The loop above would accept text around the sections; these two checks pin the separators to
    // the first and last byte of the file.
    EXPECT_EQ(report.rfind(kStartSeparator, 0), 0u);
    EXPECT_TRUE(report.ends_with(kEndSeparator));
    // The faulting instruction's 16 bytes, not one of the invalid variants.
    EXPECT_TRUE(
        std::regex_search(report, std::regex("Bytes at CS::EIP:\r\n([0-9A-F]{2} ){15}[0-9A-F]{2}\r\n")));
    // A frame with its source line names the probe's file.
    EXPECT_TRUE(std::regex_search(report, std::regex("crashProbe\\.cpp, line [0-9]+")));

    // The log holds the report as one record; a deep stack's report (a long overflow, long source
    // paths) is cut there to the log's line limit, and only the file keeps all of it.
    const std::string record = "ProcessException::ExceptionFilter: " + report;
    // The cut counts the prefix as well: of the first 16000 characters 35 are
    // "ProcessException::ExceptionFilter: ", so 15965 characters of a long report are compared. A
    // shorter report must be there whole, with its line end.
    if (report.size() < kLogMessageRoom)
        EXPECT_NE(log.find(record + "\r\n"), std::string::npos) << log;
    else
        EXPECT_NE(log.find(record.substr(0, kLogMessageRoom)), std::string::npos) << log;

    EXPECT_NE(output_.find("EXCEPTION OCCURED"), std::string::npos) << output_;

    // The minidump is one a debugger reads: its backtrace reaches the crashing function.
    const std::vector<fs::path> dumpFiles = dumps();
    ASSERT_EQ(dumpFiles.size(), 1u);
    // Report and dump of one crash share a time stamp: 12345678901234.dmp has the stem
    // 12345678901234, which is the report file's full name.
    EXPECT_EQ(dumpFiles[0].stem(), files[0].filename());
    const std::string backtrace = lldb(dumpFiles[0], {"bt"});
    EXPECT_TRUE(std::regex_search(
        backtrace, std::regex(std::string("frame #[0-9]+: .*roreravuru\\.exe`[^\n]*") + c.crashingFunction)))
        << backtrace;

    // First the parentheses and dots are escaped, then "[%]" becomes the number's pattern:
    // "(LL_ERROR) [%]" ends up as "\(LL_ERROR\) \[[0-9A-F]{4,}\]".
    if (*c.launcherLogLine != '\0') {
        const std::string pattern =
            std::regex_replace(std::string(c.launcherLogLine), std::regex("[().]"), "\\$&");
        EXPECT_TRUE(std::regex_search(
            readFile(folder_.path() / "roreravuru.log"),
            std::regex(std::regex_replace(pattern, std::regex("\\[%\\]"), "\\[[0-9A-F]{4,}\\]"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashKindTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.kind;
    // GoogleTest allows only letters, digits and underscores in these names, so "null-write"
    // becomes "nullwrite".
    std::erase(name, '-');
    return name;
});

// The option is the probe's second argument, left out when empty; the other two fields are what
// the dump must then show.
struct DumpTypeCase {
    const char* option;
    uint64_t flags;
    bool wholeWritableMemory;
};

void PrintTo(const DumpTypeCase& c, std::ostream* out) {
    *out << (*c.option != '\0' ? c.option : "launcher");
}

class CrashDumpTypeTest : public CrashTest, public ::testing::WithParamInterface<DumpTypeCase> {};

TEST_P(CrashDumpTypeTest, DecidesWhetherTheDumpHoldsTheWritableMemoryAndADebuggerOpensEither) {
    const DumpTypeCase& c = GetParam();
    std::vector<std::string> arguments = {"null-write"};
    if (*c.option != '\0')
        arguments.emplace_back(c.option);
    ASSERT_EQ(crash(arguments), 0) << output_;
    const std::vector<fs::path> dumpFiles = dumps();
    ASSERT_EQ(dumpFiles.size(), 1u);
    const std::string dump = readFile(dumpFiles[0]);
    // The last header field read below takes 8 bytes at offset 24, so 32 bytes must be there.
    ASSERT_GE(dump.size(), 32u);

    uint64_t flags = 0;
    std::memcpy(&flags, dump.data() + 24, sizeof flags);
    EXPECT_EQ(flags, c.flags);
    uint32_t streamCount = 0;
    uint32_t directory = 0;
    std::memcpy(&streamCount, dump.data() + 8, 4);
    std::memcpy(&directory, dump.data() + 12, 4);
    // The whole stream directory, 12 bytes for each entry, must lie inside the file before the
    // loop reads it. The 64-bit factor keeps a damaged, huge count from wrapping around and
    // passing.
    ASSERT_LE(directory + streamCount * 12ull, dump.size());
    std::set<uint32_t> streams;
    for (uint32_t i = 0; i < streamCount; ++i) {
        // An entry begins with its stream type; the other 8 bytes do not matter here.
        uint32_t type = 0;
        std::memcpy(&type, dump.data() + directory + i * 12, 4);
        streams.insert(type);
    }
    constexpr uint32_t kMemory64List = 9;
    constexpr uint32_t kMemoryInfoList = 16;
    EXPECT_EQ(streams.contains(kMemory64List), c.wholeWritableMemory);
    EXPECT_EQ(streams.contains(kMemoryInfoList), c.wholeWritableMemory);

    // Both markers must be present in the full dump and both absent from the normal one, which
    // covers the data segment and the heap.
    for (char seed : {crashprobe::kDataMarkerSeed, crashprobe::kHeapMarkerSeed})
        EXPECT_EQ(dump.find(crashprobe::marker(seed)) != std::string::npos, c.wholeWritableMemory) << seed;

    // The debugger reads the data segment's marker at its own address only from the full dump.
    const std::string output = lldb(dumpFiles[0], {"bt", "memory read --force -f c -c 16 &gDataMarker"});
    EXPECT_TRUE(
        std::regex_search(output, std::regex("frame #[0-9]+: .*roreravuru\\.exe`[^\n]*writeThroughNull")))
        << output;
    // Only 16 characters are compared because the lldb command reads just 16 of the marker's 256.
    EXPECT_EQ(output.find(crashprobe::marker(crashprobe::kDataMarkerSeed).substr(0, 16)) != std::string::npos,
              c.wholeWritableMemory)
        << output;
}

INSTANTIATE_TEST_SUITE_P(Types, CrashDumpTypeTest,
                         ::testing::Values(DumpTypeCase{"", 0, false},
                                           DumpTypeCase{"full-memory", 0x1907, true}),
                         [](const auto& info) {
                             return std::string(*info.param.option != '\0' ? "fullmemory" : "launcher");
                         });

TEST_F(CrashTest, WithoutTheCacheFolderEndsSilentlyWithZero) {
    fs::remove_all(folder_.path() / "cache");
    ASSERT_EQ(crash({"null-write"}), 0) << output_;
    // The handler must not create the missing folder on its own.
    EXPECT_FALSE(fs::exists(folder_.path() / "cache"));
    EXPECT_TRUE(reportFiles().empty());
    EXPECT_EQ(output_.find("EXCEPTION OCCURED"), std::string::npos) << output_;
}

TEST_F(CrashTest, ThresholdZeroLogsNothingButStillWritesTheReportFile) {
    ASSERT_EQ(crash({"null-write", "quiet"}), 0) << output_;
    // Equality, not a search: the header is all the log may hold, although the report file and the
    // dump are still written.
    EXPECT_EQ(errorLog(), kErrorLogHeader);
    const std::vector<fs::path> files = reportFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(readFile(files[0]).find("EXCEPTION_ACCESS_VIOLATION"), std::string::npos);
    EXPECT_EQ(dumps().size(), 1u);
}

// Nothing crashes here: the probe gets the lock in the end and returns 0 itself, so the reports
// are looked for in its ordinary log.
TEST_F(CrashTest, DeadlockWatchLogsTheLockingThreadsAndTheWaitersCallStacks) {
    ASSERT_EQ(crash({"deadlock"}), 0) << output_;
    const std::string log = readFile(folder_.path() / "roreravuru.log");
    EXPECT_TRUE(std::regex_search(log, std::regex("\\(LL_FATALERROR\\) \\[[0-9A-F]{4,}\\] printDeadlock: "
                                                  "Deadlock: [0-9A-F]{16}\r\n")))
        << log;
    // caption, frame expected in that stack
    const std::pair<const char*, const char*> stacks[] = {{"locking thread", "holdLockWhileOthersWait"},
                                                          {"CallStack", "waitForTheHeldLock"}};
    for (const auto& [caption, function] : stacks) {
        // These reports open with 84 equals signs, not the 86 of a crash report, so
        // kStartSeparator would not match.
        const std::string start =
            "ProcessException::ShowCallStack: \n" + std::string(84, '=') + "\n" + caption + " [";
        const size_t at = log.find(start);
        ASSERT_NE(at, std::string::npos) << caption << "\n" << log;
        // The opening line is too short to match the 98 characters of the closing one, so this
        // finds the report's end. Cutting there keeps a function name from being found in the
        // other thread's stack.
        const size_t end = log.find(kEndSeparator, at);
        ASSERT_NE(end, std::string::npos) << log;
        const std::string report = log.substr(at, end - at);
        EXPECT_NE(report.find("Registers ("), std::string::npos) << report;
        EXPECT_NE(report.find("Call stack ("), std::string::npos) << report;
        EXPECT_NE(report.find(std::string(function) + "()+"), std::string::npos) << report;
    }
}

}  // namespace
