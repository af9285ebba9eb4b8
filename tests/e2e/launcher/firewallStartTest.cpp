// The launcher's firewall step at start-up, whole launchers in a private network namespace with
// a host firewall that drops what it does not know: "/firewall" sets the rules, the next start
// finds them, and a launcher without CAP_NET_ADMIN restarts itself raised with " /firewall".
#include <gtest/gtest.h>

#include <nftables/libnftables.h>
#include <sys/stat.h>

#include <map>

#include "config/textEncoding.h"
#include "config/textTable.h"
#include "e2e/launcher/launcherRun.h"
#include "support/privateNetwork.h"

namespace startuptest {
namespace {

using namespace std::chrono_literals;

ino_t networkNamespace() {
    struct stat info {};
    return ::stat("/proc/thread-self/ns/net", &info) == 0 ? info.st_ino : 0;
}

const ino_t startingNamespace = networkNamespace();

// Runs an nft command in text form, never in the namespace the test started in.
std::string nft(const std::string& command) {
    if (networkNamespace() == startingNamespace) {
        ADD_FAILURE() << "refusing nft outside the private network namespace: " << command;
        return {};
    }
    nft_ctx* context = nft_ctx_new(NFT_CTX_DEFAULT);
    (void)nft_ctx_buffer_output(context);
    (void)nft_ctx_buffer_error(context);
    if (nft_run_cmd_from_buffer(context, command.c_str()) != 0)
        ADD_FAILURE() << command << ": " << nft_ctx_get_error_buffer(context);
    std::string output = nft_ctx_get_output_buffer(context);
    nft_ctx_free(context);
    return output;
}

class FirewallStart : public ::testing::Test {
protected:
    void SetUp() override {
        // Once per process: the served release lives in the namespace it was started in.
        static const std::string refusal = [] {
            std::string why;
            return testsupport::enterPrivateNetwork(why) ? std::string() : why;
        }();
        if (!refusal.empty())
            GTEST_SKIP() << refusal;
        ASSERT_NE(networkNamespace(), startingNamespace);
        nft("flush ruleset");
        nft("add table inet filter; add chain inet filter input { type filter hook input priority 0; policy "
            "drop; }; "
            "add rule inet filter input ct state established,related accept; add rule inet filter input iif "
            "lo accept");
        // The server answers on loopback inside this namespace.
        ServedRelease::instance().install(folder.path());
        writeFile(bin.path() / "pkexec", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PKEXEC_RECORD\"\n");
        fs::permissions(bin.path() / "pkexec", fs::perms::owner_all);
    }

    fs::path launcher() const { return folder.path() / "roreravuru.exe"; }
    fs::path log() const { return folder.path() / "roreravuru.log"; }
    fs::path record() const { return bin.path() / "record"; }
    // No display (the terminal shell), pkexec recording what it is asked to start.
    std::map<std::string, std::string> environment() const {
        return {{"PATH", bin.path().string() + ":" + std::string(std::getenv("PATH"))},
                {"PKEXEC_RECORD", record().string()},
                {"DISPLAY", ""}};
    }

    TempFolder folder;
    TempFolder bin;
};

TEST_F(FirewallStart, FirewallSwitchSetsTheRulesAndTheNextStartFindsThem) {
    {
        ChildProcess run(launcher(), {"/LOG", "/firewall"}, folder.path(), environment());
        ASSERT_TRUE(waitForLog(log(), "Current update state: 7", 30s)) << run.output();
        run.send("close");
        EXPECT_EQ(run.wait(30s), 0) << run.output();
    }
    EXPECT_NE(readFile(log()).find("Firewall rules set. Code: 0x00000000"), std::string::npos);
    const std::string rules = nft("list ruleset");
    EXPECT_NE(rules.find("tcp dport 6881-6889 accept comment \"" + launcher().string() + "\""),
              std::string::npos)
        << rules;

    ChildProcess again(launcher(), {"/LOG"}, folder.path(), environment());
    ASSERT_TRUE(waitForLog(log(), "Current update state: 7", 30s)) << again.output();
    again.send("close");
    EXPECT_EQ(again.wait(30s), 0) << again.output();
    EXPECT_NE(readFile(log()).find("FW Rules already set. Code: 0x10000001"), std::string::npos);
}

TEST_F(FirewallStart, WithoutTheRightsTheLauncherRestartsRaisedWithTheFirewallSwitch) {
    // A launcher whose process may not change the network: root without CAP_NET_ADMIN.
    std::vector<std::string> arguments{
        "--bounding-set=-net_admin", "--inh-caps=-net_admin", "--", launcher().string(), "/LOG", "/firewall"};
    std::string output;
    EXPECT_EQ(runToEnd("/usr/bin/setpriv", arguments, folder.path(), output, environment()), 0) << output;
    // Its own arguments, then the switch for the raised launcher, then the raised launcher's mark.
    const std::string recorded = readFile(record());
    EXPECT_NE(recorded.find(launcher().string() + "\n/LOG\n/firewall\n/firewall\n/bypassadmin\n"),
              std::string::npos)
        << recorded;

    // Raised once already ("/bypassadmin"): the player sees the code instead.
    fs::remove(record());
    arguments.push_back("/bypassadmin");
    ChildProcess bypassed("/usr/bin/setpriv", arguments, folder.path(), environment());
    ASSERT_TRUE(waitForLog(log(), "Current update state: 7", 30s)) << bypassed.output();
    bypassed.send("close");
    EXPECT_EQ(bypassed.wait(30s), 0);
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_NE(bypassed.output().find("Код ошибки: 0x80070005."), std::string::npos) << bypassed.output();
}

}  // namespace
}  // namespace startuptest
