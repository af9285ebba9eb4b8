/*
 * Follows a named mutex through creation, refusal, release, move and the death of its holder.
 * Several NamedMutex objects compete for one name, first inside this process and then against
 * child processes, while namedMutexExists watches from outside.
 */
#include "platform/namedMutex.h"

#include "platform/process.h"
#include "platformTestSupport.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

std::string uniqueName(const char* what) {
    // The process id keeps test runs that overlap on one machine from taking each other's names.
    return std::string("Global\\VelmoraTest") + what + std::to_string(::getpid());
}

TEST(NamedMutexTest, CreateTellsWhetherItExistedAndReleaseFreesIt) {
    const std::string name = uniqueName("Guard");
    EXPECT_FALSE(namedMutexExists(name));
    NamedMutex first;
    ASSERT_EQ(first.create(name), MutexCreate::Created);
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(namedMutexExists(name));

    NamedMutex second;
    EXPECT_EQ(second.create(name), MutexCreate::AlreadyExists);
    EXPECT_FALSE(second.held());
    EXPECT_FALSE(namedMutexExists(uniqueName("Other")));

    first.release();
    EXPECT_FALSE(namedMutexExists(name));
    // The earlier refusal leaves the object usable, so the same one can try again once the name is
    // free.
    EXPECT_EQ(second.create(name), MutexCreate::Created);
    NamedMutex moved = std::move(second);
    EXPECT_TRUE(namedMutexExists(name));
    { NamedMutex gone = std::move(moved); }
    // Ownership went from second to moved to gone, and only the end of gone's scope frees the
    // name.
    EXPECT_FALSE(namedMutexExists(name));
}

TEST(NamedMutexTest, BadNamesFail) {
    NamedMutex mutex;
    EXPECT_EQ(mutex.create(""), MutexCreate::Failed);
    EXPECT_EQ(mutex.error(), EINVAL);
    // The limit lies between the two lengths tried here: 100 characters are refused, 99 are
    // accepted.
    EXPECT_EQ(mutex.create(std::string(100, 'x')), MutexCreate::Failed);
    EXPECT_EQ(mutex.error(), ENAMETOOLONG);
    EXPECT_FALSE(namedMutexExists(std::string(100, 'x')));
    EXPECT_EQ(mutex.create(std::string(99, 'x')), MutexCreate::Created);
}

TEST(NamedMutexTest, HeldByAnotherProcessUntilItIsKilled) {
    const std::string name = uniqueName("Client");
    Result<Process> holder = Process::startArgv(platformTest::childProgram(), {"hold-mutex", name});
    ASSERT_TRUE(holder);
    // Watching the child as well ends the wait early if it dies before taking the name; the next
    // check tells the two outcomes apart.
    ASSERT_TRUE(platformTest::waitUntil([&] { return namedMutexExists(name) || !holder->isRunning(); }));
    ASSERT_TRUE(holder->isRunning());

    NamedMutex mine;
    EXPECT_EQ(mine.create(name), MutexCreate::AlreadyExists);
    // A second process sees it taken as well.
    Result<Process> rival = Process::startArgv(platformTest::childProgram(), {"hold-mutex", name});
    ASSERT_TRUE(rival);
    ASSERT_EQ(rival->wait(10s), WaitResult::Exited);
    // The child exits with 3 when create reports AlreadyExists, and with 2 on other failures.
    EXPECT_EQ(*rival->exitCode(), 3u);

    // SIGKILL gives no chance to clean up; the kernel frees the name.
    ASSERT_TRUE(holder->kill());
    ASSERT_EQ(holder->wait(10s), WaitResult::Exited);
    EXPECT_FALSE(namedMutexExists(name));
    EXPECT_EQ(mine.create(name), MutexCreate::Created);
}

}  // namespace
