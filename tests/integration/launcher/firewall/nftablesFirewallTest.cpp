// The launcher's rules in a real nftables ruleset: turned off, missing, set, already set, and
// denied without CAP_NET_ADMIN. Every test runs in a private network namespace and refuses to
// run anywhere else: the ruleset of the machine is never read or changed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <nftables/libnftables.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "config/textEncoding.h"
#include "launcher/firewall/firewallHelper.h"
#include "launcher/firewall/linux/nftablesFirewall.h"
#include "support/privateNetwork.h"

namespace launcher::firewall {
namespace {

// Builds nftables rulesets from text commands, runs FirewallHelper over NftablesFirewall on them,
// and checks the result codes, the listed rules and, in one test, real TCP connections. check and
// set create a new firewall and helper for each call, so what one call leaves for the next is in
// the kernel's ruleset alone. The fixture enters a private network namespace once and empties the
// ruleset before each test. Both it and nft first compare the current namespace with the one
// recorded at start, and this order must stay: a command sent earlier would reach the machine's
// own rules.
const std::u16string kFolder = u"/games/velmora/";
const std::u16string kLauncher = kFolder + u"roreravuru.exe";
const std::u16string kClient = kFolder + u"vodaza.exe";

// The inode number of the namespace file identifies the namespace. It is read through thread-self
// because a thread can enter a namespace separately from the rest of its process. A failed stat
// gives 0.
ino_t networkNamespace() {
    struct stat info {};
    return ::stat("/proc/thread-self/ns/net", &info) == 0 ? info.st_ino : 0;
}

// The namespace the test process started in; nothing may touch its ruleset.
const ino_t startingNamespace = networkNamespace();

bool inPrivateNetwork() {
    const ino_t current = networkNamespace();
    // An unknown namespace, reported as 0, counts as not private, so a failed lookup refuses
    // instead of running.
    return current != 0 && current != startingNamespace;
}

// Runs an nft command in text form, only inside the private namespace.
std::string nft(const std::string& command) {
    // ADD_FAILURE records the failure but does not return, so the command needs the second check
    // below to be held back; the caller then gets an empty text.
    if (!inPrivateNetwork())
        ADD_FAILURE() << "refusing nft outside the private network namespace: " << command;
    nft_ctx* context = nft_ctx_new(NFT_CTX_DEFAULT);
    (void)nft_ctx_buffer_output(context);
    (void)nft_ctx_buffer_error(context);
    std::string output;
    if (inPrivateNetwork()) {
        if (nft_run_cmd_from_buffer(context, command.c_str()) != 0)
            ADD_FAILURE() << command << ": " << nft_ctx_get_error_buffer(context);
        // The buffer belongs to the context, so its text has to be copied before the context is
        // freed.
        output = nft_ctx_get_output_buffer(context);
    }
    nft_ctx_free(context);
    return output;
}

std::vector<ListeningProgram> programs(PortList launcherPorts, PortList clientPorts = {}) {
    // The client is listed even when a test gives it no ports; its port list is then empty.
    return {{kLauncher, std::move(launcherPorts)}, {kClient, std::move(clientPorts)}};
}

// One range given by its first and last port; it appears in the rules as "6881-6889". A single
// port is a range with equal ends, such as {7000, 7000}.
const PortList kTorrentPorts{{6881, 6889}};

HResult check(const std::vector<ListeningProgram>& listening) {
    NftablesFirewall system(listening);
    FirewallHelper helper(system, kFolder);
    return helper.checkRules();
}

HResult set(const std::vector<ListeningProgram>& listening) {
    NftablesFirewall system(listening);
    FirewallHelper helper(system, kFolder);
    return helper.setRules();
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    // The search goes on one character after each hit, so a text that is absent gives 0 and each
    // later hit counts once.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

class NftablesFirewallTest : public testing::Test {
protected:
    void SetUp() override {
        // Being static, the namespace is entered once per process, by the first test that runs. A
        // refusal is kept too, so the remaining tests skip for the same reason.
        static const std::string refusal = enter();
        if (!refusal.empty())
            GTEST_SKIP() << refusal;
        // A failed assertion leaves SetUp at this point, before the flush can touch any ruleset.
        ASSERT_TRUE(inPrivateNetwork());
        nft("flush ruleset");
    }

private:
    static std::string enter() {
        std::string why;
        if (!testsupport::enterPrivateNetwork(why))
            return why;
        return inPrivateNetwork() ? std::string() : "the network namespace did not change";
    }
};

TEST_F(NftablesFirewallTest, EmptyRulesetIsTurnedOff) {
    EXPECT_EQ(check(programs(kTorrentPorts)), checkResults::turnedOff);
}

TEST_F(NftablesFirewallTest, OnlyInputChainsThatDropCountAsAFirewall) {
    struct Case {
        const char* name;
        const char* ruleset;
        HResult expected;
    };
    // A chain counts when it hooks input and ends by refusing whatever is left, by its policy or
    // by an unconditional last rule. "tcp dport 22 drop" refuses one port and lets the others
    // pass, so the result is still turnedOff.
    const Case cases[] = {
        {"accepting policy", "add table inet f; add chain inet f in { type filter hook input priority 0; }",
         checkResults::turnedOff},
        {"drop policy",
         "add table inet f; add chain inet f in { type filter hook input priority 0; policy drop; }",
         checkResults::missing},
        {"last rule drops",
         "add table ip f; add chain ip f in { type filter hook input priority 0; }; add rule ip f in counter "
         "drop",
         checkResults::missing},
        {"last rule rejects",
         "add table ip6 f; add chain ip6 f in { type filter hook input priority 0; }; "
         "add rule ip6 f in reject",
         checkResults::missing},
        {"last rule drops one port",
         "add table inet f; add chain inet f in { type filter hook input priority 0; }; "
         "add rule inet f in tcp dport 22 drop",
         checkResults::turnedOff},
        {"output chain drops",
         "add table inet f; add chain inet f out { type filter hook output priority 0; policy drop; }",
         checkResults::turnedOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the names f and in, and adding to a chain that exists would keep the
        // rules of the case before.
        nft("flush ruleset");
        nft(c.ruleset);
        EXPECT_EQ(check(programs(kTorrentPorts)), c.expected);
    }
}

TEST_F(NftablesFirewallTest, MissingThenSetThenAlreadySetInEveryDroppingChain) {
    nft("add table inet filter; add chain inet filter input { type filter hook input priority 0; policy "
        "drop; }");
    // A second dropping chain, in another family and at another priority. An accept ends only the
    // chain it stands in, so a packet has to be accepted in both, and both need the rules.
    nft("add table ip legacy; add chain ip legacy INPUT { type filter hook input priority 10; policy drop; "
        "}");
    const auto listening = programs(kTorrentPorts, {{7000, 7000}, {7100, 7110}});
    EXPECT_EQ(check(listening), checkResults::missing);
    EXPECT_EQ(set(listening), checkResults::rulesSet);
    EXPECT_EQ(check(listening), checkResults::alreadySet);

    const std::string rules = nft("list ruleset");
    // Two hits are one per chain; the tcp and the udp rule are counted separately.
    EXPECT_EQ(occurrences(rules, "tcp dport 6881-6889 accept comment \"/games/velmora/roreravuru.exe\""), 2u);
    EXPECT_EQ(occurrences(rules, "udp dport 6881-6889 accept comment \"/games/velmora/roreravuru.exe\""), 2u);
    // Several ranges of one program share a rule as a set, in which {7000, 7000} is written as the
    // plain port 7000.
    EXPECT_EQ(
        occurrences(rules, "tcp dport { 7000, 7100-7110 } accept comment \"/games/velmora/vodaza.exe\""), 2u);

    // Setting again changes nothing; a chain that lost a rule makes them missing again.
    EXPECT_EQ(set(listening), checkResults::rulesSet);
    // Comparing the whole listing shows that the second call added no duplicates and reordered
    // nothing.
    EXPECT_EQ(nft("list ruleset"), rules);
    // Flushing removes the rules but leaves the chain and its drop policy. The other chain is
    // still complete, which is not enough.
    nft("flush chain ip legacy INPUT");
    EXPECT_EQ(check(listening), checkResults::missing);
}

TEST_F(NftablesFirewallTest, OtherPortsThanTheProgramListensOnAreReplaced) {
    nft("add table inet filter; add chain inet filter input { type filter hook input priority 0; policy "
        "drop; }");
    ASSERT_EQ(set(programs({{6881, 6881}})), checkResults::rulesSet);
    const auto wider = programs(kTorrentPorts);
    EXPECT_EQ(check(wider), checkResults::missing);
    EXPECT_EQ(set(wider), checkResults::rulesSet);
    EXPECT_EQ(check(wider), checkResults::alreadySet);
    const std::string rules = nft("list ruleset");
    // Two hits are one tcp and one udp rule: the old pair was replaced and not joined by a second
    // one.
    EXPECT_EQ(occurrences(rules, "roreravuru.exe"), 2u) << rules;
    // The " accept" directly after the port keeps this from matching the new "6881-6889 accept".
    EXPECT_EQ(occurrences(rules, "dport 6881 accept"), 0u) << rules;
}

// A connection to 127.0.0.1:`port` within a second.
bool connects(std::uint16_t port) {
    // The socket does not block because a dropped packet gets no answer, and a blocking connect
    // would wait through the kernel's retries.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd waiting{socket, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // A failed attempt also makes the socket writable, so poll alone proves nothing and
        // SO_ERROR decides. After 1000 ms without an event poll returns 0, which counts as not
        // connected.
        connected = ::poll(&waiting, 1, 1000) == 1 &&
                    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(socket);
    return connected;
}

TEST_F(NftablesFirewallTest, TheRulesLetTheTrafficThrough) {
    // A usual host firewall: answers to connections pass, everything else is dropped.
    nft("add table inet filter; add chain inet filter input { type filter hook input priority 0; policy "
        "drop; }; "
        "add rule inet filter input ct state established,related accept");
    // A table of the launcher's own would not do: its accept ends only its own chain.
    nft("add table inet velmora; add chain inet velmora input { type filter hook input priority -10; }; "
        "add rule inet velmora input tcp dport 6881 accept");
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(6881);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // The listener is up and the separate table accepts the port, so the failure is due to the
    // dropping chain alone.
    EXPECT_FALSE(connects(6881));
    ASSERT_EQ(set(programs(kTorrentPorts)), checkResults::rulesSet);
    // The kernel completes the handshake for a listening socket by itself, so no accept call is
    // needed.
    EXPECT_TRUE(connects(6881));
    ::close(listener);
}

// Dropping CAP_NET_ADMIN from the effective set, as a launcher started without rights has it.
void dropNetworkAdministration() {
    // The 0 stands for the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface splits the capabilities over two 32-bit words, so the array needs
    // both elements.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        _exit(90);
    // The division picks the word and the remainder the bit: CAP_NET_ADMIN is 12, so bit 12 of
    // word 0 is cleared. Only the effective set changes.
    data[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
    if (::syscall(SYS_capset, &header, data) != 0)
        _exit(91);
}

TEST_F(NftablesFirewallTest, WithoutNetworkAdministrationSettingIsDenied) {
    nft("add table inet filter; add chain inet filter input { type filter hook input priority 0; policy "
        "drop; }");
    // The capability is dropped in a child process so that the parent keeps it for listing the
    // rules afterwards. The child stays in the private namespace.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dropNetworkAdministration();
        const auto listening = programs(kTorrentPorts);
        // The rules cannot be seen, so they count as missing; setting them is denied.
        const bool missing = check(listening) == checkResults::missing;
        const bool denied = set(listening) == results::accessDenied;
        // Both outcomes fit into one exit status: 0 is success and 3 means both failed. _exit ends
        // the child without running the rest of the test program in it.
        _exit((missing ? 0 : 1) | (denied ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not missing, 2: not denied, 9x: capabilities";
    // The parent, still with its rights, confirms that the denied call left no rule behind.
    EXPECT_EQ(occurrences(nft("list ruleset"), "roreravuru.exe"), 0u);
}

}  // namespace
}  // namespace launcher::firewall
