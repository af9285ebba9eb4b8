// velmora-publish brand: the configuration a launcher is branded with must be one it can use.
#include <gtest/gtest.h>

#include "support/fileContent.h"
#include "support/publisherRun.h"
#include "support/tempFolder.h"

namespace {

TEST(Brand, RefusesAddressesWithASchemeTheLauncherCannotUse) {
    struct Case {
        const char* what;
        const char* config;
        bool branded;
        const char* expected;  // part of the output
    };
    // The accepted case expects an empty text, which is found in any output, so only its result
    // and the target file are really checked. Its website link shows that a scheme is refused for
    // the two addresses, not everywhere.
    const Case cases[] = {
        {"plain addresses, links with a scheme",
         "updates_address=127.0.0.1:8080/live\ntorrents_address=127.0.0.1:8080/live/torrents\n"
         "website_url=https://www.velmora.example/\n",
         true, ""},
        {"update address with a scheme",
         "updates_address=http://127.0.0.1:8080/live\ntorrents_address=127.0.0.1:8080/live/torrents\n", false,
         "write updates_address=127.0.0.1:8080/live"},
        {"torrent address with a scheme",
         "updates_address=127.0.0.1:8080/live\ntorrents_address=https://127.0.0.1/torrents\n", false,
         "torrents_address=https://127.0.0.1/torrents: the launcher takes addresses without a scheme"},
    };
    const testsupport::ReleasePrograms programs = testsupport::builtPrograms();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so a launcher branded by an earlier case cannot be mistaken
        // for this one's.
        testsupport::TempFolder folder;
        const std::filesystem::path target = folder.path() / "roreravuru.exe";
        std::string output;
        EXPECT_EQ(testsupport::brandLauncher(programs, c.config, target, output), c.branded) << output;
        EXPECT_EQ(std::filesystem::exists(target), c.branded);
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    }
}

}  // namespace
