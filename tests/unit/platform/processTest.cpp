/*
 * Tests starting, watching, killing and replacing processes, mostly with the helper child program,
 * whose first argument picks what it does. Children report back through their exit code or through
 * a file in the scratch folder, which is read after the child has ended. Long sleeps of 60000 ms
 * stand for a child that stays alive until the test kills it.
 */
#include "platform/process.h"

#include <csignal>
#include <sys/stat.h>

#include "platform/namedMutex.h"
#include "platformTestSupport.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using platformTest::childProgram;
using platformTest::ScratchTest;

// The C++ literals double each backslash: the entry written "a\\\\\"b c\"" is the text a\\"b c",
// where two backslashes before the quote become one and the quote then opens a quoted stretch,
// giving a\b c.
TEST(CommandLineTest, SplitsByWindowsRules) {
    struct Case {
        const char* text;
        std::vector<std::string> arguments;
    } const cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"/bylauncher /LOG /place RU", {"/bylauncher", "/LOG", "/place", "RU"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"\"C:\\Program Files\\x\" y", {"C:\\Program Files\\x", "y"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"x \"\" y", {"x", "", "y"}},
        {"\"unterminated arg", {"unterminated arg"}},
        {"a\\\\b", {"a\\\\b"}},        // backslashes not before a quote stay
        {"a\\\"b", {"a\"b"}},          // \" is a literal quote
        {"a\\\\\"b c\"", {"a\\b c"}},  // \\" is one backslash, then the quote acts
        {"a\\\\\\\"b", {"a\\\"b"}},    // \\\" is a backslash and a literal quote
        {"\"a\"\"b\"", {"a\"b"}},      // "" inside quotes
        {"dir\\", {"dir\\"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitCommandLine(c.text), c.arguments) << "[" << c.text << "]";
}

class ProcessTest : public ScratchTest {};

TEST_F(ProcessTest, ExitCodeWaitAndRunningState) {
    Result<Process> quick = Process::start(childProgram(), "exit 5");
    ASSERT_TRUE(quick);
    EXPECT_GT(quick->id(), 0u);
    EXPECT_EQ(quick->wait(10s), WaitResult::Exited);
    EXPECT_FALSE(quick->isRunning());
    EXPECT_EQ(*quick->exitCode(), 5u);

    Result<Process> sleeper = Process::start(childProgram(), "sleep 60000");
    ASSERT_TRUE(sleeper);
    EXPECT_TRUE(sleeper->isRunning());
    // While the child runs, exitCode still succeeds and gives kStillActive instead of an error.
    EXPECT_EQ(*sleeper->exitCode(), kStillActive);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(sleeper->wait(100ms), WaitResult::TimedOut);
    // A timed-out wait must have used its whole limit, not returned early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    ASSERT_TRUE(sleeper->kill());
    EXPECT_EQ(sleeper->wait(10s), WaitResult::Exited);
    // Death by a signal is reported as 128 plus the signal number, so SIGKILL, which is 9, gives
    // 137.
    EXPECT_EQ(*sleeper->exitCode(), 128u + SIGKILL);
    // The wait above has collected the child, so there is no process left to signal.
    EXPECT_EQ(sleeper->kill().error(), ESRCH);

    Result<Process> minusOne = Process::start(childProgram(), "exit -1");
    ASSERT_TRUE(minusOne);
    EXPECT_EQ(minusOne->wait(), WaitResult::Exited);
    // Only the low eight bits of an exit status survive, so -1 arrives as 255.
    EXPECT_EQ(*minusOne->exitCode(), 255u);
}

TEST_F(ProcessTest, ArgumentStringReachesTheChildSplit) {
    const std::string out = path("args.txt").string();
    // The child sees the text a\"q, which splits to a"q. The output path is put in unquoted, so it
    // must contain no blanks.
    Result<Process> child =
        Process::start(childProgram(), "args " + out + " /bylauncher \"two words\" a\\\"q /place RU");
    ASSERT_TRUE(child);
    ASSERT_EQ(child->wait(10s), WaitResult::Exited);
    EXPECT_EQ(*child->exitCode(), 0u);
    EXPECT_EQ(get("args.txt"), "/bylauncher\ntwo words\na\"q\n/place\nRU\n");
}

TEST_F(ProcessTest, StartFailuresCarryTheSystemError) {
    EXPECT_EQ(Process::start(path("missing.exe"), "").error(), ENOENT);
    EXPECT_EQ(Process::start("velmora-no-such-program-anywhere", "").error(), ENOENT);
    put("plain.exe", "not a program");
    // The file exists but carries no execute permission, hence EACCES and not ENOENT.
    EXPECT_EQ(Process::start(path("plain.exe"), "").error(), EACCES);
    // The program itself exists here; ENOENT comes from the missing working folder, and the caller
    // gets it from start rather than as an exit code of the child.
    EXPECT_EQ(Process::start(childProgram(), "cwd x", StartOptions{path("no-folder")}).error(), ENOENT);
}

TEST_F(ProcessTest, FoldersOfTheChildAndOfThisProcess) {
    const std::string out = path("cwd.txt").string();
    ASSERT_TRUE(createDirectory(path("work")));
    Result<Process> child = Process::start(childProgram(), "cwd " + out, StartOptions{path("work")});
    ASSERT_TRUE(child);
    ASSERT_EQ(child->wait(10s), WaitResult::Exited);
    // The system reports the current folder with symbolic links resolved, so the expected path
    // must be canonical too.
    EXPECT_EQ(std::filesystem::path(get("cwd.txt")), std::filesystem::canonical(path("work")));

    Result<std::filesystem::path> before = currentFolder();
    ASSERT_TRUE(before);
    ASSERT_TRUE(setCurrentFolder(path("work")));
    EXPECT_EQ(*currentFolder(), std::filesystem::canonical(path("work")));
    EXPECT_EQ(setCurrentFolder(path("missing")).error(), ENOENT);
    // The current folder belongs to the whole process, so it is put back before later tests run.
    ASSERT_TRUE(setCurrentFolder(*before));

    Result<Process> self = Process::start(childProgram(), "self " + path("self.txt").string());
    ASSERT_TRUE(self);
    ASSERT_EQ(self->wait(10s), WaitResult::Exited);
    EXPECT_EQ(std::filesystem::path(get("self.txt")), std::filesystem::canonical(childProgram()));

    // A program whose file was replaced while it ran still names its own place.
    ASSERT_TRUE(copyFile(childProgram(), path("replaced.exe")));
    // The child polls for the "go" file before asking for its own path, which guarantees that its
    // program file is already deleted by then.
    Result<Process> replaced = Process::startArgv(
        path("replaced.exe"), {"self", path("replaced.txt").string(), path("go").string()});
    ASSERT_TRUE(replaced);
    ASSERT_TRUE(deleteFile(path("replaced.exe")));
    put("go", "");
    ASSERT_EQ(replaced->wait(10s), WaitResult::Exited);
    // Only the folder can be made canonical, as the file is gone. Linux marks the link to a
    // deleted executable with " (deleted)", and that mark must not show up in the result.
    EXPECT_EQ(get("replaced.txt"), std::filesystem::canonical(folder).string() + "/replaced.exe");
}

TEST_F(ProcessTest, InputIdleOnceSettledOrAliveAfterTheWait) {
    // A child waiting for something is idle long before the limit.
    Result<Process> sleeper = Process::start(childProgram(), "sleep 60000");
    ASSERT_TRUE(sleeper);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(sleeper->waitForInputIdle(10s), IdleResult::Idle);
    // Half the limit leaves room for a slow machine while still proving that the wait did not
    // simply run out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_TRUE(sleeper->kill());

    // A child busy all along is not settled, but alive at the limit.
    Result<Process> busy = Process::start(childProgram(), "spin 60000");
    ASSERT_TRUE(busy);
    const auto busyStart = std::chrono::steady_clock::now();
    // Idle is the answer here too, so the elapsed time is what shows that the full 400 ms passed
    // first.
    EXPECT_EQ(busy->waitForInputIdle(400ms), IdleResult::Idle);
    EXPECT_GE(std::chrono::steady_clock::now() - busyStart, 400ms);
    ASSERT_TRUE(busy->kill());

    // A child that ends during the wait never became idle, and the wait ends with it.
    Result<Process> quitter = Process::start(childProgram(), "exit 5");
    ASSERT_TRUE(quitter);
    const auto quitStart = std::chrono::steady_clock::now();
    // The 20 s limit is well above the 10 s checked below, so a wait that ignored the child's end
    // would be noticed.
    EXPECT_EQ(quitter->waitForInputIdle(20s), IdleResult::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - quitStart, 10s);
    EXPECT_EQ(*quitter->exitCode(), 5u);
}

TEST_F(ProcessTest, ChildInheritsNoMutexOrFileLock) {
    const std::string name = "Global\\VelmoraInheritTest" + std::to_string(::getpid());
    NamedMutex mutex;
    ASSERT_EQ(mutex.create(name), MutexCreate::Created);
    put("held", "x");
    Result<File> held = File::open(path("held"), Access::Write, Disposition::OpenExisting);
    ASSERT_TRUE(held);

    Result<Process> child = Process::start(childProgram(), "sleep 60000");
    ASSERT_TRUE(child);
    // The child is still running at this point. Had it inherited the descriptors behind the mutex
    // or the file lock, letting go of them here would not free either one.
    mutex.release();
    held->close();
    EXPECT_FALSE(namedMutexExists(name));
    EXPECT_TRUE(File::open(path("held"), Access::Write, Disposition::OpenExisting));
    ASSERT_TRUE(child->kill());
}

// The replacement keeps the process id and takes nothing else along: no descriptor beyond the
// standard streams, no ignored signal. A failed replacement leaves the process as it was.
TEST_F(ProcessTest, ReplacedProcessKeepsItsIdAndNothingElse) {
    // The child changes into the "report" mode of the same program, so the exit code and the file
    // read below come from the replacement.
    Result<Process> child = Process::start(childProgram(), "replace " + path("report").string());
    ASSERT_TRUE(child);
    const std::uint32_t id = child->id();
    ASSERT_EQ(child->wait(std::chrono::seconds(10)), WaitResult::Exited);
    EXPECT_EQ(*child->exitCode(), 0u);
    // The two zeros say that the extra descriptor is closed and that SIGPIPE is no longer ignored.
    EXPECT_EQ(get("report"), std::to_string(id) + " 0 0");
}

TEST_F(ProcessTest, WaitsForAProcessByItsId) {
    Result<Process> sleeper = Process::start(childProgram(), "sleep 60000");
    ASSERT_TRUE(sleeper);
    // This form takes a bare id, not the Process object, and does not collect the child: the later
    // wait on sleeper still gets its exit.
    EXPECT_EQ(waitForProcessEnd(sleeper->id(), 50ms), WaitResult::TimedOut);
    ASSERT_TRUE(sleeper->kill());
    // A killed child not yet collected still counts as ended.
    EXPECT_EQ(waitForProcessEnd(sleeper->id(), 10s), WaitResult::Exited);
    ASSERT_EQ(sleeper->wait(10s), WaitResult::Exited);
    // Collected, the id names no process any more.
    EXPECT_EQ(waitForProcessEnd(sleeper->id(), 10s), WaitResult::Exited);
}

TEST_F(ProcessTest, DroppedRunningChildKeepsRunningAndIsReaped) {
    std::uint32_t pid = 0;
    {
        Result<Process> child = Process::start(childProgram(), "sleep 300");
        ASSERT_TRUE(child);
        pid = child->id();
    }
    // Signal 0 delivers nothing and only asks whether the id exists. A zombie would still answer,
    // so the poll below ends only after the child has been collected.
    EXPECT_EQ(::kill(pid_t(pid), 0), 0);  // still there after the handle went
    // Once it ends, the background waiter collects it: the pid stops existing, no zombie.
    EXPECT_TRUE(platformTest::waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }));
}

}  // namespace
