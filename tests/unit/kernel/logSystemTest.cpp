/*
 * Follows a LOG call from the call site to the sinks: whether the record passes the threshold or
 * the group mask, which text and function name it carries, in which order sinks receive it, and
 * how the fatal flag turns it into an exception. Most tests hold a LogCapture and read the
 * collected records back through lines(). ThresholdGuard applies its values for a scope, so it has
 * to be alive while the LOG calls it should affect run.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/fatalError.h"
#include "kernel/logs.h"
#include "support/logCapture.h"

namespace {

using testsupport::LogCapture;
using testsupport::ThresholdGuard;

// Goes up with each call of counted(), which shows whether LOG evaluated its arguments. It is
// shared state, so it is reset before each case.
int evaluations = 0;
int counted(int value) {
    ++evaluations;
    return value;
}

TEST(LogSystem, ThresholdDecidesBeforeArgumentsAreEvaluated) {
    struct Case {
        uint32_t threshold;
        uint32_t level;
        bool logged;
    };
    // The outcome depends on both numbers: LL_DEBUG is dropped at threshold 6 but logged at 8.
    // Threshold 0 still lets LL_INTERNALERROR through while LL_FATALERROR is dropped, and a bare
    // level of 12 is dropped even at 9.
    const Case cases[] = {
        {6, LL_INFO, false},         {6, LL_DEBUG, false},      {6, LL_EMERGENCE, true},
        {6, LL_ERROR, true},         {8, LL_DEBUG, true},       {8, LL_TRACE, false},
        {0, LL_INTERNALERROR, true}, {0, LL_FATALERROR, false}, {9, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threshold) + " " + std::to_string(c.level));
        ThresholdGuard threshold(c.threshold);
        LogCapture capture{LogCapture::keepThreshold};
        evaluations = 0;
        LOG(c.level, "value %d", counted(5));
        EXPECT_EQ(evaluations, c.logged ? 1 : 0);
        // Has to be an ASSERT, because the next check indexes the first record and an empty list
        // has none.
        ASSERT_EQ(capture.lines().size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(capture.lines()[0].text, "value 5");
        }
    }
}

TEST(LogSystem, GroupRecordsFollowTheGroupMaskNotTheThreshold) {
    LogCapture capture{LogCapture::keepThreshold};
    {
        // With an empty group mask even LL_INTERNALERROR is dropped, although without a group that
        // level passes at threshold 0.
        ThresholdGuard threshold(9, 0);
        LOG(LG_SYSTEM | LL_INTERNALERROR, "masked out");
    }
    {
        // The reverse case: LL_TRACE passes at threshold 0 because its group is in the mask, while
        // the more severe mob record is dropped because its group is not.
        ThresholdGuard threshold(0, LG_QUEST);
        LOG(LG_QUEST | LL_TRACE, "quest");
        LOG(LG_MOB | LL_INTERNALERROR, "mob");
    }
    const auto records = capture.lines();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "quest");
}

struct HttpConnection {
    static std::string query(LogCapture& capture) {
        LOG(LL_ERROR, "q");
        // Calling back() on an empty list is undefined, so this relies on LL_ERROR passing the
        // threshold in force.
        return capture.lines().back().function;
    }
};

std::string fromLambda(LogCapture& capture) {
    // LOG runs inside the lambda's own call operator, yet the record is expected to name the
    // enclosing function.
    auto body = [&] {
        LOG(LL_ERROR, "l");
    };
    body();
    return capture.lines().back().function;
}

}  // namespace

namespace launcher::detail {
// Sits in a named namespace to show that the namespaces are dropped from the recorded name while
// the class is kept: "Worker::run".
struct Worker {
    static std::string run(LogCapture& capture) {
        LOG(LL_ERROR, "w");
        return capture.lines().back().function;
    }
};
namespace {
std::string takeAlerts(LogCapture& capture) {
    LOG(LL_ERROR, "a");
    return capture.lines().back().function;
}
}  // namespace
}  // namespace launcher::detail

namespace {

TEST(LogSystem, RecordsCarryTheCallersSourceName) {
    LogCapture capture{LogCapture::keepThreshold};
    EXPECT_EQ(HttpConnection::query(capture), "HttpConnection::query");
    EXPECT_EQ(fromLambda(capture), "fromLambda");
    EXPECT_EQ(launcher::detail::Worker::run(capture), "Worker::run");
    EXPECT_EQ(launcher::detail::takeAlerts(capture), "takeAlerts");
}

TEST(LogSystem, OverlongMessageIsCutToTheBuffer) {
    LogCapture capture{LogCapture::keepThreshold};
    // The text has to be longer than kMessageBufferSize for the cut to happen. One place of the
    // buffer goes to the terminating null, hence the size minus one below.
    const std::string text(40000, 'm');
    LOG(LL_ERROR, "%s", text.c_str());
    EXPECT_EQ(capture.lines().back().text.size(), LogSystem::kMessageBufferSize - 1);
}

TEST(LogSystem, WideStringsBecomeUtf8) {
    LogCapture capture{LogCapture::keepThreshold};
    // Both wide characters lie outside ASCII. In UTF-8 the first takes two bytes and the second
    // three, so copying one byte per character would fail the comparison.
    LOG(LL_ERROR, "Failed to create %ls (error code %i)", L"caf\u00e9/\u4e16", 5);
    EXPECT_EQ(capture.lines().back().text, "Failed to create caf\u00e9/\u4e16 (error code 5)");
}

TEST(LogSystem, NewestSinkFirst) {
    std::vector<int> order;
    struct Sink : LogEventBase {
        // Registration happens in the constructor body, after both members are set, so a record
        // can't reach a half-built sink.
        Sink(std::vector<int>& order, int id) : order(order), id(id) { LogSystem::addSink(*this); }
        void onRecord(const LogRecord&) override { order.push_back(id); }
        std::vector<int>& order;
        int id;
    };
    Sink first(order, 1);
    {
        Sink second(order, 2);
        LOG(LL_ERROR, "x");
    }  // the destructor unlinks the registered sink
    LOG(LL_ERROR, "y");
    // "x" reaches sink 2 and then sink 1; "y" comes after sink 2 is gone and adds only the last 1.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 1}));
}

TEST(LogSystem, FatalRecordRaisesMyExceptionInsteadOfWriting) {
    LogCapture capture{LogCapture::keepThreshold};
    try {
        LOG(LL_ERROR | kLogFatalFlag, "fatal %d", 7);
        FAIL() << "no exception";
    } catch (const My_Exception& e) {
        EXPECT_STREQ(e.message, "fatal 7");
        EXPECT_NE(e.sourceFile, nullptr);
    }
    // The formatted text travelled in the exception alone; the sink received no record.
    EXPECT_TRUE(capture.lines().empty());
    // The lock was released while the exception passed.
    LOG(LL_ERROR, "after");
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(FatalError, CarriesItsValuesAndCutsTheText) {
    const std::string text(2000, 't');
    try {
        fatalError("src.cpp", text.c_str(), 42, 13, 7);
    } catch (const My_Exception& e) {
        EXPECT_STREQ(e.sourceFile, "src.cpp");
        EXPECT_EQ(e.line, 42);
        // Of the 2000 characters 1023 remain, which with the terminating null makes 1024 bytes.
        EXPECT_EQ(std::string(e.message).size(), 1023u);
        EXPECT_EQ(e.errorCode, 13u);
        EXPECT_EQ(e.secondCode, 7u);
    }
}

}  // namespace
