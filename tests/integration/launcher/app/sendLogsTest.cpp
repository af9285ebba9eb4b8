// The crash-report upload against a real receiver on loopback: which dumps go, with which query
// and body, what is asked and what is deleted.
#include "launcher/app/sendLogsThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fileContent.h"
#include "support/logCapture.h"
#include "support/reportReceiver.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::SendLogsContext;
using testsupport::readFile;
using testsupport::ReportReceiver;
using testsupport::writeFile;

// Calls SendLogsThread directly on the test's own thread, so it has finished when the checks
// begin, and then looks at what the receiver got and which files are left. The fixture holds the
// installation folder, the receiver, the settings and the list of questions asked; put lays out
// dumps and logs, and upload builds the context and makes the call. The player's answer comes back
// through settings_.sendLog, where 0 asks on each run, 1 always sends and 2 never does. The last
// two tests need no server and call crashCode and composeReportBody directly.
const fs::path fixtures = fs::path(VELMORA_SOURCE_DIR) / "tests" / "fixtures" / "reportUpload";
constexpr const char* missingLog = "Cannot find appropriate error log";

// The smallest log with both values a report takes from it: the revision, which becomes the
// launcher's version "l_19600", and the line after "Bytes at CS::EIP:", which becomes the code.
std::string errorLogWithCode(const std::string& bytesLine) {
    return "REVISION: 19600  Part: 1\r\nException info [0001]\r\n\r\nBytes at CS::EIP:\r\n" + bytesLine +
           "\r\nStack dump:\r\n";
}

std::string withZeros(const std::string& text) {
    // Files that were read arrive with two zero bytes after their content. They are added by count
    // because a literal "\0\0" would be cut at its first zero.
    return text + std::string(2, '\0');
}

// An installation folder, a receiver and a consent question that records how often it was asked.
class SendLogsTest : public ::testing::Test {
protected:
    // Runs the upload to its end with `consent` as the player's answer (nothing: cancel).
    void upload(int sendLog, std::optional<int> consent = std::nullopt, std::string server = {}) {
        settings_.sendLog = sendLog;
        // An empty server argument selects the fixture's receiver, so the case of an empty address
        // cannot be tested through this method.
        SendLogsContext context{root_.path(), server.empty() ? receiver_.address() : server,
                                settings_.sendLog,
                                [this, consent](int current) {
                                    // Records the setting the question was asked with, so the list
                                    // shows both how often and with which value.
                                    asked_.push_back(current);
                                    return consent;
                                },
                                limit_};
        EXPECT_EQ(launcher::SendLogsThread(context), 0u);
    }

    fs::path at(const std::string& relative) const { return root_.path() / relative; }
    void put(const std::string& relative, const std::string& content) {
        ASSERT_TRUE(writeFile(at(relative), content));
    }

    testsupport::TempFolder root_{"velmora-reports"};
    ReportReceiver receiver_;
    LauncherSettings settings_;
    std::vector<int> asked_;
    std::chrono::milliseconds limit_ = 10s;
};

TEST_F(SendLogsTest, NeverLeavesEverythingAlone) {
    put("error_r1_v100.dmp", "client");
    put("cache/launcher/20261215100000.dmp", "launcher");
    put("cache/launcher/Error.log", errorLogWithCode("00 11 22 33 "));
    // The consent of 1 would allow sending, so untouched files show that the setting 2 alone stops
    // the run, before any question.
    upload(2, 1);
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(receiver_.connectionCount(), 0);
    for (const char* file :
         {"error_r1_v100.dmp", "cache/launcher/20261215100000.dmp", "cache/launcher/Error.log"})
        EXPECT_TRUE(fs::exists(at(file))) << file;
}

TEST_F(SendLogsTest, NothingToSendAsksNothing) {
    // Logs alone are no reason to ask: without a dump there is nothing to report.
    put("Error.log", "a log without a dump");
    put("cache/launcher/Error.log", "another");
    upload(0, 1);
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(receiver_.connectionCount(), 0);
}

TEST_F(SendLogsTest, OnlyNowSendsBothKindsAfterOneQuestionAndAsksAgainNextRun) {
    put("error_r1234_v567.dmp", "client dump");
    put("Error.log", errorLogWithCode("0A 0B 0C 0D 0E"));
    put("cache/launcher/20261215100000.dmp", "launcher dump");
    put("cache/launcher/Error.log", errorLogWithCode("4F 8B 04 24 "));
    // The answer 0 sends this time only and leaves the setting at 0, which is why the run further
    // down asks again.
    upload(0, 0);
    // One entry for two passes: the answer given in the client's pass also covers the launcher's.
    EXPECT_EQ(asked_, std::vector<int>{0});
    EXPECT_EQ(settings_.sendLog.load(), 0);

    ASSERT_TRUE(receiver_.waitForReports(2, 5s));
    const auto reports = receiver_.reports();
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports)
        EXPECT_EQ(report.problem, "") << report.head;
    // The client's pass comes first.
    EXPECT_EQ(reports[0].query,
              (std::map<std::string, std::string>{
                  {"l", ""}, {"version", "r1234_v567"}, {"w", "0"}, {"c", "0"}, {"code", "0A0B0C0D"}}));
    // Part 0 is the dump and part 1 the log, in both kinds of report.
    EXPECT_EQ(reports[0].parts[0].filename, "error_r1234_v567.dmp");
    EXPECT_EQ(reports[0].parts[0].content, withZeros("client dump"));
    // The code is the first four bytes of the log's line without their spaces: "4F 8B 04 24 "
    // gives 4F8B0424. A launcher dump has no version in its name, so the version comes from the
    // log's revision.
    EXPECT_EQ(reports[1].query,
              (std::map<std::string, std::string>{
                  {"l", "_ZELT"}, {"version", "l_19600"}, {"w", "0"}, {"c", "0"}, {"code", "4F8B0424"}}));
    // The launcher's dump is named by its path relative to the installation, with backslashes
    // although the file was found under a path with slashes.
    EXPECT_EQ(reports[1].parts[0].filename, "cache\\launcher\\20261215100000.dmp");
    EXPECT_EQ(reports[1].parts[1].content, withZeros(errorLogWithCode("4F 8B 04 24 ")));
    for (const char* file : {"error_r1234_v567.dmp", "Error.log", "cache/launcher/20261215100000.dmp",
                             "cache/launcher/Error.log"})
        EXPECT_FALSE(fs::exists(at(file))) << file;

    // The next run that finds a dump asks again.
    put("cache/launcher/20261215110000.dmp", "another");
    upload(settings_.sendLog.load(), 0);
    EXPECT_EQ(asked_, (std::vector<int>{0, 0}));
}

TEST_F(SendLogsTest, TheAnswerDecidesAndIsKept) {
    struct Case {
        const char* name;
        std::optional<int> answer;
        int sendLogAfter;
        bool clientSent;
        bool launcherSent;
    };
    // A cancel sends nothing in either pass and keeps every file.
    const Case cases[] = {
        {"always", 1, 1, true, true},
        {"never", 2, 2, false, false},
        {"cancel", std::nullopt, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A receiver of its own for each case lets the report count start from zero.
        ReportReceiver receiver;
        put("error_r1_v100.dmp", "client");
        put("cache/launcher/20261215100000.dmp", "launcher");
        asked_.clear();
        upload(0, c.answer, receiver.address());
        // A cancel leaves the setting at 0, as if nobody had been asked, yet the launcher's pass
        // must not put the question a second time.
        EXPECT_EQ(asked_.size(), 1u);
        EXPECT_EQ(settings_.sendLog.load(), c.sendLogAfter);
        EXPECT_EQ(fs::exists(at("error_r1_v100.dmp")), !c.clientSent);
        EXPECT_EQ(fs::exists(at("cache/launcher/20261215100000.dmp")), !c.launcherSent);
        // Each flag counts as 0 or 1, so "always" expects two reports and the other cases none.
        EXPECT_EQ(receiver.reports().size(), size_t{c.clientSent} + size_t{c.launcherSent});
        // Cases that send nothing leave their dumps behind; they are removed so that the next case
        // starts clean. Removing a file that is already gone is no error.
        fs::remove(at("error_r1_v100.dmp"));
        fs::remove(at("cache/launcher/20261215100000.dmp"));
    }
}

TEST_F(SendLogsTest, AClientDumpNeedsTwoNonZeroNumbers) {
    // The numbers are read as decimal: "0" is zero, "0x1" stops at the x and gives zero, and "x"
    // gives no number. Read as hexadecimal, "0x1" would be 1 and the dump would go.
    for (const char* name : {"error_r0_v123.dmp", "error_r12_v0x1.dmp", "error_rx_v123.dmp"})
        put(name, "kept");
    put("error_r7_v012.dmp", "sent");
    upload(1);
    ASSERT_EQ(receiver_.reports().size(), 1u);
    // The version is built from the parsed numbers and not copied from the name: "012" becomes 12,
    // neither keeping its leading zero nor being read as octal 10.
    EXPECT_EQ(receiver_.reports()[0].query.at("version"), "r7_v12");
    for (const char* name : {"error_r0_v123.dmp", "error_r12_v0x1.dmp", "error_rx_v123.dmp"})
        EXPECT_TRUE(fs::exists(at(name))) << name;
    EXPECT_FALSE(fs::exists(at("error_r7_v012.dmp")));
}

TEST_F(SendLogsTest, ASecondLauncherDumpGoesWithoutTheLogTheFirstTookAlong) {
    put("cache/launcher/20261215100000.dmp", "first");
    put("cache/launcher/20261215100001.dmp", "second");
    put("cache/launcher/Error.log", errorLogWithCode("4F 8B 04 24 "));
    upload(1);
    const auto reports = receiver_.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].query.at("code"), "4F8B0424");
    EXPECT_EQ(reports[0].parts[1].content, withZeros(errorLogWithCode("4F 8B 04 24 ")));
    // The log was deleted together with the first dump, so for the second there is no code to find
    // and eight x stand in its place.
    EXPECT_EQ(reports[1].query.at("code"), "xxxxxxxx");
    // The replacement text goes without the two zero bytes that follow the content of a real file.
    EXPECT_EQ(reports[1].parts[1].content, missingLog);
    EXPECT_EQ(reports[1].parts[0].content, withZeros("second"));
    EXPECT_TRUE(fs::is_empty(at("cache/launcher")));
}

TEST_F(SendLogsTest, TheBodyIsByteForByteTheForm) {
    fs::copy_file(fixtures / "error_r1234_v567.dmp", at("error_r1234_v567.dmp"));
    fs::copy_file(fixtures / "Error.log", at("Error.log"));
    upload(1);
    const auto reports = receiver_.reports();
    ASSERT_EQ(reports.size(), 1u);
    // The other tests look at parsed parts; comparing the whole body also catches a change in
    // boundaries, headers, line ends or the order of the parts.
    EXPECT_EQ(reports[0].body, readFile(fixtures / "clientReport.body"));
    EXPECT_EQ(reports[0].path, "/sendCrash.php");
    const std::string head = reports[0].head;
    // The request line is the head up to its first line end. It fixes the order of the query's
    // fields, which the maps compared elsewhere cannot show.
    EXPECT_EQ(head.substr(0, head.find("\r\n")),
              "POST /sendCrash.php?l=&version=r1234_v567&w=0&c=0&code=4F8B0424 HTTP/1.1");
}

TEST_F(SendLogsTest, AnEmptyServerDisablesTheUpload) {
    put("cache/launcher/20261215100000.dmp", "launcher");
    settings_.sendLog = 0;
    // The context is built by hand because upload would replace the empty address. The question
    // would be answered with 1, so an unasked question and a kept dump come from the missing
    // server alone.
    SendLogsContext context{root_.path(), "", settings_.sendLog, [this](int current) {
                                asked_.push_back(current);
                                return std::optional<int>(1);
                            }};
    (void)launcher::SendLogsThread(context);
    EXPECT_TRUE(asked_.empty());
    EXPECT_TRUE(fs::exists(at("cache/launcher/20261215100000.dmp")));
}

TEST_F(SendLogsTest, ASilentServerHoldsEachDumpOnlyForTheLimit) {
    ReportReceiver silent(ReportReceiver::Answer::never);
    limit_ = 500ms;
    put("cache/launcher/20261215100000.dmp", "first");
    put("cache/launcher/20261215100001.dmp", "second");
    const auto start = std::chrono::steady_clock::now();
    upload(1, std::nullopt, silent.address());
    // Two dumps at 500 ms each plus one second of slack allow 2 seconds in all. Waiting without
    // regard to limit_ would exceed that.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * limit_ + 1s);
    EXPECT_EQ(silent.reports().size(), 2u);
    // Sent is sent: the files go although no answer came.
    EXPECT_TRUE(fs::is_empty(at("cache/launcher")));
}

TEST_F(SendLogsTest, AnExceptionEndsTheThreadAndIsLogged) {
    put("cache/launcher/20261215100000.dmp", "launcher");
    testsupport::LogCapture log;
    settings_.sendLog = 0;
    SendLogsContext context{root_.path(), receiver_.address(), settings_.sendLog,
                            [](int) -> std::optional<int> {
                                // Thrown from inside the question, so the exception passes through
                                // the upload code before the thread function catches it.
                                throw std::runtime_error("no dialog");
                            }};
    // The result is the same 0 as after a normal run; only the log tells that the upload failed.
    EXPECT_EQ(launcher::SendLogsThread(context), 0u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LL_FATALERROR);
    EXPECT_EQ(lines[0].function, "SendLogsThread");
    EXPECT_EQ(lines[0].text, "Send dumps and logs failed. Error: no dialog");
    // The exception came before anything was sent, so the dump stays for a later run.
    EXPECT_TRUE(fs::exists(at("cache/launcher/20261215100000.dmp")));
}

TEST(CrashCode, ComesFromTheBytesLine) {
    struct Case {
        const char* name;
        // A string and not a pointer, because one case has a zero byte in its middle and must keep
        // its full length.
        std::string log;
        const char* code;
    };
    const std::string tail = "\r\nStack dump:\r\n";
    const Case cases[] = {
        {"normal", errorLogWithCode("4F 8B 04 24 C3 90 90 90 "), "4F8B0424"},
        {"no line", "REVISION: 19600  Part: 1\r\n", "xxxxxxxx"},
        // The line must be followed by more than the code's twelve characters.
        {"short", "Bytes at CS::EIP:\r\n4F 8B 04 24 ", "xxxxxxxx"},
        {"just long enough", "Bytes at CS::EIP:\r\n4F 8B 04 24 C3", "4F8B0424"},
        {"unreadable bytes", errorLogWithCode("<NULL>"), "xxxxxxxx"},
        // Only the text before the first zero byte counts.
        {"after a zero", std::string("x\0", 2) + errorLogWithCode("4F 8B 04 24 "), "xxxxxxxx"},
        {"first line wins", errorLogWithCode("01 02 03 04 ") + errorLogWithCode("4F 8B 04 24 "), "01020304"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes(c.log.begin(), c.log.end());
        // When no code can be read the result is eight x, as long as a real code of four bytes.
        EXPECT_EQ(launcher::crashCode(bytes), c.code);
    }
}

TEST(ReportBody, UnreadableFilesAndWideNames) {
    const std::string body = [] {
        const auto bytes =
            launcher::composeReportBody("cache\\launcher\\\xC3\xA9.dmp", std::nullopt, std::nullopt);
        return std::string(bytes.begin(), bytes.end());
    }();
    const std::string boundary = "------WebKitFormBoundaryG6aYynFUeZ5tfF7W";
    EXPECT_EQ(
        body,
        boundary +
            "\r\nContent-Disposition: form-data; name=\"minidamp\"; filename=\"cache\\launcher\\??.dmp\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n\r\n" +
            boundary +
            "\r\nContent-Disposition: form-data; name=\"errorLog\"; \r\n"
            "Content-Type: text/plain\r\n\r\n" +
            missingLog + "\r\n" + boundary + "--\r\n");
}

}  // namespace
