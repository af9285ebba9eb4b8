// The version queries against nginx: the three outcomes of one query and the chain walk.
#include "engine/updateInfo.h"

#include <gtest/gtest.h>

#include "engineTestSupport.h"
#include "http/httpconn.h"
#include "support/nginxServer.h"

namespace {

using enginetest::TempFolder;
using enginetest::writeFile;
using launcher::UpdateInfoResult;

// Three digests of 32 hex digits, each of one repeated digit, so a check can tell which version's
// file a record came from.
constexpr char kDigits0[] = "00000000000000000000000000000000";
constexpr char kDigits1[] = "11111111111111111111111111111111";
constexpr char kDigits2[] = "22222222222222222222222222222222";

// The server's folder has one file per version, named after it: the first line gives the next
// version, the second that version's digest. So 1.0 leads to 1.1 and 1.1 to 1.2, while the empty
// first line of 1.2 marks the newest.
class UpdateInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Some files end the line with CR LF and others with LF alone, so the parser must accept
        // both.
        writeFile(server_.path() / "1.0", std::string("1.1\r\n") + kDigits0);
        writeFile(server_.path() / "1.1", std::string("1.2\n") + kDigits1);
        writeFile(server_.path() / "1.2", std::string("\r\n") + kDigits2);
        writeFile(server_.path() / "latest.version", std::string("1.2\r\n") + kDigits2);
        writeFile(server_.path() / "garbage", "no version here");
        // A name with path parts in it must be refused as unparsable and never reach the caller as
        // a version.
        writeFile(server_.path() / "evil", std::string("../../x\n") + kDigits0);
        // Each of the two names the other, so a walk that does not notice the repetition would
        // never end.
        writeFile(server_.path() / "loopA", std::string("loopB\n") + kDigits0);
        writeFile(server_.path() / "loopB", std::string("loopA\n") + kDigits0);
        // A fatal failure in SetUp makes gtest skip the test body, so nothing runs against a
        // server that is down.
        ASSERT_TRUE(nginx_.running()) << nginx_.errorLog();
    }
    TempFolder server_;
    // Declared after the folder because its initializer uses the folder's path. nginx is therefore
    // started before SetUp writes the files, and finds them when they are requested.
    testsupport::NginxServer nginx_{server_.path()};
};

// Version 9.9 has no file, so the server answers and the version is `unknown`. That differs from
// `requestFailed` at the end, where no server answers at all.
TEST_F(UpdateInfoTest, Outcomes) {
    struct Case {
        const char* name;
        UpdateInfoResult result;
        const char* next;
    };
    const Case cases[] = {
        {"1.0", UpdateInfoResult::found, "1.1"},    {"1.2", UpdateInfoResult::found, ""},
        {"9.9", UpdateInfoResult::unknown, ""},     {"garbage", UpdateInfoResult::unparsable, ""},
        {"evil", UpdateInfoResult::unparsable, ""},
    };
    launcher::HttpConnection connection(nginx_.baseAddress());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher::ClientVersionInfo record;
        EXPECT_EQ(launcher::queryUpdateInfo(connection, nginx_.baseAddress(), c.name, false, record),
                  c.result);
        // The record is looked at only after `found`; the other outcomes promise nothing about it.
        // For 1.2 the name is empty and the result is still `found`.
        if (c.result == UpdateInfoResult::found) {
            EXPECT_EQ(record.nameView(), c.next);
        }
    }
    launcher::ClientVersionInfo latest;
    EXPECT_EQ(launcher::queryLatestVersion(connection, nginx_.baseAddress(), true, latest),
              UpdateInfoResult::found);
    EXPECT_EQ(latest.nameView(), "1.2");

    launcher::HttpConnection nowhere("127.0.0.1:1/");
    launcher::ClientVersionInfo record;
    EXPECT_EQ(launcher::queryUpdateInfo(nowhere, "127.0.0.1:1/", "1.0", true, record),
              UpdateInfoResult::requestFailed);
}

// The chain begins with the record passed in, 1.1, and not with the installed 1.0. It follows each
// file to the next until 1.2 names no successor, and that last member becomes the target, with its
// digest.
TEST_F(UpdateInfoTest, ChainWalksToTheNewestVersion) {
    launcher::HttpConnection connection(nginx_.baseAddress());
    launcher::ClientVersionInfo next;
    ASSERT_EQ(launcher::queryUpdateInfo(connection, nginx_.baseAddress(), "1.0", false, next),
              UpdateInfoResult::found);
    launcher::VersionChain chain;
    ASSERT_EQ(launcher::buildVersionChain(connection, nginx_.baseAddress(), next, chain),
              launcher::VersionChainResult::complete);
    ASSERT_EQ(chain.members.size(), 2u);
    EXPECT_EQ(chain.members[0].nameView(), "1.1");
    EXPECT_EQ(chain.members[1].nameView(), "1.2");
    EXPECT_EQ(chain.target.nameView(), "1.2");
    EXPECT_EQ(chain.target.digest.toHex(), kDigits2);
}

// Both starts get a name only, without a query. The walk from 9.9 fails at its first file, the one
// from loopA when loopB leads back to it.
TEST_F(UpdateInfoTest, ChainFailsOnUnknownOrCircularVersions) {
    launcher::HttpConnection connection(nginx_.baseAddress());
    for (const char* start : {"9.9", "loopA"}) {
        SCOPED_TRACE(start);
        launcher::ClientVersionInfo next;
        ASSERT_TRUE(next.setName(start));
        launcher::VersionChain chain;
        EXPECT_EQ(launcher::buildVersionChain(connection, nginx_.baseAddress(), next, chain),
                  launcher::VersionChainResult::failed);
    }
}

}  // namespace
