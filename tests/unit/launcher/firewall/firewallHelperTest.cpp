// The rule checks and sets of both firewall generations, against the in-memory firewall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/firewall/firewallHelper.h"
#include "launcher/firewall/memory/memoryFirewall.h"
#include "support/logCapture.h"

namespace launcher::firewall {
namespace {

const std::u16string kFolder = u"/games/velmora/";
// The folder ends in a slash, so the file name is appended as it is. The checks compare this whole
// path, not the file name alone.
const std::u16string kLauncher = kFolder + u"roreravuru.exe";
const std::u16string kClient = kFolder + u"vodaza.exe";

// An enabled inbound allow rule for any port and address.
FirewallRule openRule(const std::u16string& program, std::int32_t protocol) {
    FirewallRule rule;
    rule.applicationName = program;
    rule.name = u"Velmora";
    rule.description = u"Velmora";
    rule.protocol = protocol;
    rule.localPorts = u"*";
    rule.remotePorts = u"*";
    rule.localAddresses = u"*";
    rule.remoteAddresses = u"*";
    rule.direction = directionIn;
    rule.profiles = profileTypes::privateNetwork;
    rule.enabled = true;
    rule.action = actionAllow;
    return rule;
}

// The order matters to the cases below: index 0 is the launcher's TCP rule, and index 3 the
// client's UDP rule.
std::vector<RuleItem> allFour() {
    return {openRule(kLauncher, protocols::tcp), openRule(kLauncher, protocols::udp),
            openRule(kClient, protocols::tcp), openRule(kClient, protocols::udp)};
}

template <typename Change>
FirewallRule changed(FirewallRule rule, Change change) {
    change(rule);
    return rule;
}

// Builds a new firewall and helper for each call, so nothing but the state carries over from one
// check to the next.
HResult check(MemoryFirewallState& state) {
    MemoryFirewall system(state);
    FirewallHelper helper(system, kFolder);
    return helper.checkRules();
}

struct RulesCase {
    const char* name;
    std::vector<RuleItem> rules;
    HResult expected;
};

// Each program needs both TCP and UDP covered. The cases built with withoutFirst spoil one rule of
// a full set and expect missing, so a single gap decides the result.
TEST(FirewallRulesCheck, CountsOnlyOpenInboundAllowRulesOfTheTwoPrograms) {
    const FirewallRule launcherTcp = openRule(kLauncher, protocols::tcp);
    // Swaps the launcher's TCP rule and leaves the other three good, so the result depends on the
    // replacement alone. The list is built anew on each call.
    const auto withoutFirst = [&](RuleItem replacement) {
        std::vector<RuleItem> rules = allFour();
        rules[0] = std::move(replacement);
        return rules;
    };
    // Two rules are enough when their protocol is any, since each then counts for TCP and UDP.
    // Path comparison is exact: ROreravuru.exe does not count for roreravuru.exe.
    const std::vector<RulesCase> cases = {
        {"all four", allFour(), checkResults::alreadySet},
        {"none", {}, checkResults::missing},
        {"any protocol counts for both",
         {openRule(kLauncher, protocols::any), openRule(kClient, protocols::any)},
         checkResults::alreadySet},
        {"subnet only",
         withoutFirst(changed(launcherTcp, [](FirewallRule& r) { r.remoteAddresses = u"LocalSubnet"; })),
         checkResults::missing},
        {"one local port",
         withoutFirst(changed(launcherTcp, [](FirewallRule& r) { r.localPorts = u"6881"; })),
         checkResults::missing},
        {"disabled", withoutFirst(changed(launcherTcp, [](FirewallRule& r) { r.enabled = false; })),
         checkResults::missing},
        {"outbound", withoutFirst(changed(launcherTcp, [](FirewallRule& r) { r.direction = directionOut; })),
         checkResults::missing},
        {"block", withoutFirst(changed(launcherTcp, [](FirewallRule& r) { r.action = actionBlock; })),
         checkResults::missing},
        {"another installation",
         withoutFirst(
             changed(launcherTcp, [](FirewallRule& r) { r.applicationName = u"/old/roreravuru.exe"; })),
         checkResults::missing},
        {"path case differs",
         withoutFirst(changed(launcherTcp,
                              [](FirewallRule& r) { r.applicationName = u"/games/velmora/ROreravuru.exe"; })),
         checkResults::missing},
        {"unreadable port text is skipped",
         withoutFirst(changed(launcherTcp, [](FirewallRule& r) { r.remotePorts.reset(); })),
         checkResults::missing},
        {"entries that are not rules are skipped",
         [&] {
             std::vector<RuleItem> rules = allFour();
             // An empty item stands for an entry that is not a rule. Placed first, it has to be
             // passed over before any of the four can be found.
             rules.insert(rules.begin(), std::nullopt);
             return rules;
         }(),
         checkResults::alreadySet},
        {"an unreadable action ends the walk",
         [&] {
             std::vector<RuleItem> rules = allFour();
             // The unreadable rule goes in front of the client's UDP rule, so the walk counts
             // launcher TCP, launcher UDP and client TCP and stops before the fourth. If this
             // entry were merely skipped, like the one with unreadable ports, the result would be
             // alreadySet.
             rules.insert(rules.begin() + 3, changed(openRule(kClient, protocols::any),
                                                     [](FirewallRule& r) { r.action.reset(); }));
             return rules;
         }(),
         checkResults::missing},
    };
    for (const RulesCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFirewallState state;
        state.rules = c.rules;
        EXPECT_EQ(check(state), c.expected);
    }
}

TEST(FirewallRulesCheck, TurnedOffOnlyWhenOffInEveryCurrentProfile) {
    struct Case {
        std::int32_t current;
        std::int32_t enabled;
        HResult expected;
    };
    // The first pair has no bit in common, so the firewall counts as off. In the second, the
    // public profile is in both masks, which is enough to go on to the rules; the list is empty,
    // hence missing.
    const Case cases[] = {
        {profileTypes::privateNetwork | profileTypes::publicNetwork, profileTypes::domain,
         checkResults::turnedOff},
        {profileTypes::privateNetwork | profileTypes::publicNetwork, profileTypes::publicNetwork,
         checkResults::missing},
        {profileTypes::domain, 0, checkResults::turnedOff},
    };
    for (const Case& c : cases) {
        MemoryFirewallState state;
        state.currentProfiles = c.current;
        state.enabledProfiles = c.enabled;
        EXPECT_EQ(check(state), c.expected) << c.current << "/" << c.enabled;
    }
}

TEST(FirewallRulesCheck, FailingCallsEndTheCheckWithTheirResult) {
    const FirewallCall calls[] = {FirewallCall::rules, FirewallCall::currentProfileTypes,
                                  FirewallCall::firewallEnabled, FirewallCall::ruleCount,
                                  FirewallCall::enumerateRules};
    for (const FirewallCall call : calls) {
        MemoryFirewallState state;
        // With all four rules in place the check would end in alreadySet, so accessDenied can only
        // come from the failing call.
        state.rules = allFour();
        state.failures[call] = results::accessDenied;
        EXPECT_EQ(check(state), results::accessDenied) << static_cast<int>(call);
    }
}

TEST(FirewallRulesCheck, WithoutEitherGenerationNothingCanBeDone) {
    testsupport::LogCapture log;
    MemoryFirewallState state;
    // A failure other than "not registered" does not fall back to the older generation.
    state.failures[FirewallCall::createRulesPolicy] = results::accessDenied;
    MemoryFirewall system(state);
    FirewallHelper helper(system, kFolder);
    // The caller gets the general fail; the code of the failed creation, 0x80070005, goes only to
    // the log.
    EXPECT_EQ(helper.checkRules(), results::fail);
    EXPECT_EQ(helper.setRules(), results::fail);
    EXPECT_TRUE(log.contains("CoCreateInstance for INetFwPolicy2 failed: 0x80070005"));
    EXPECT_TRUE(log.contains("Initialize failed cannot check rules."));
    EXPECT_TRUE(log.contains("Initialize failed cannot set rules."));
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), FirewallCall::createManager), 0);
}

TEST(FirewallRulesSet, AddsFourRulesForTheCurrentProfilesAndThenTheyCount) {
    MemoryFirewallState state;
    // Two current profiles still give four rules, not eight: each rule carries both bits in its
    // profiles mask.
    state.currentProfiles = profileTypes::privateNetwork | profileTypes::publicNetwork;
    MemoryFirewall system(state);
    {
        FirewallHelper helper(system, kFolder);
        ASSERT_EQ(helper.checkRules(), checkResults::missing);
        ASSERT_EQ(helper.setRules(), checkResults::rulesSet);
    }
    ASSERT_EQ(state.rules.size(), 4u);
    // Here the client comes first and TCP before UDP; the older generation adds the launcher
    // first.
    const std::pair<std::u16string, std::int32_t> order[] = {{kClient, protocols::tcp},
                                                             {kClient, protocols::udp},
                                                             {kLauncher, protocols::tcp},
                                                             {kLauncher, protocols::udp}};
    for (std::size_t i = 0; i < 4; ++i) {
        const FirewallRule& rule = *state.rules[i];
        EXPECT_EQ(rule.applicationName, order[i].first);
        EXPECT_EQ(rule.protocol, order[i].second);
        EXPECT_EQ(rule.name, u"Velmora");
        EXPECT_EQ(rule.description, u"Velmora");
        EXPECT_EQ(rule.profiles, profileTypes::privateNetwork | profileTypes::publicNetwork);
        EXPECT_EQ(rule.direction, directionIn);
    }
    // Rules as setRules writes them must pass checkRules, or each start would find them missing
    // again.
    EXPECT_EQ(check(state), checkResults::alreadySet);
}

TEST(FirewallRulesSet, ADeniedAddEndsTheSetWithItsResult) {
    testsupport::LogCapture log;
    MemoryFirewallState state;
    state.failures[FirewallCall::addRule] = results::accessDenied;
    MemoryFirewall system(state);
    FirewallHelper helper(system, kFolder);
    // The client's TCP rule is the first to be added, so its failure ends the set before the
    // launcher is reached. The result is returned unchanged, and the flow relies on that:
    // accessDenied is what leads to the raised restart.
    EXPECT_EQ(helper.setRules(), results::accessDenied);
    EXPECT_TRUE(log.contains("Firewall Rule Add failed: 0x80070005"));
    EXPECT_TRUE(log.contains("createAppRules for client failed: 0x80070005"));
    EXPECT_FALSE(log.contains("createAppRules for launcher"));
}

// The older generation: a system without the rules generation.
MemoryFirewallState profileGeneration() {
    MemoryFirewallState state;
    // With this off the helper falls back to the older generation, where a profile switch and a
    // list of authorised applications take the place of rules.
    state.rulesGeneration = false;
    return state;
}

// Both programs need an entry that is present and enabled; there is no protocol to cover. With the
// firewall off, an empty list gives turnedOff rather than missing.
TEST(FirewallProfileCheck, AuthorisedApplicationsDecide) {
    struct Case {
        const char* name;
        bool on;
        std::vector<MemoryApplication> applications;
        HResult expected;
    };
    const std::vector<Case> cases = {
        {"off", false, {}, checkResults::turnedOff},
        {"none", true, {}, checkResults::missing},
        {"both",
         true,
         {{kLauncher, u"Velmora", true}, {kClient, u"Velmora", true}},
         checkResults::alreadySet},
        {"client disabled",
         true,
         {{kLauncher, u"Velmora", true}, {kClient, u"Velmora", false}},
         checkResults::missing},
        {"launcher only", true, {{kLauncher, u"Velmora", true}}, checkResults::missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFirewallState state = profileGeneration();
        state.profileEnabled = c.on;
        state.applications = c.applications;
        EXPECT_EQ(check(state), c.expected);
    }
}

TEST(FirewallProfileCheck, FailuresOfInitialisationAndOfTheChecks) {
    struct Case {
        FirewallCall call;
        HResult expected;
        const char* logged;
    };
    // The first three calls belong to initialisation, so their code is logged and the result is
    // the general fail. The last three belong to the check, which passes the code on to its
    // caller.
    const Case cases[] = {
        {FirewallCall::createManager, results::fail, "WindowsFirewallInitialize fail: 0x80070005"},
        {FirewallCall::localPolicy, results::fail, "get_LocalPolicy failed: 0x80070005"},
        {FirewallCall::currentProfile, results::fail, "get_CurrentProfile failed: 0x80070005"},
        {FirewallCall::profileEnabled, results::accessDenied, "WindowsFirewallIsOn failed: 0x80070005"},
        {FirewallCall::authorisedApplications, results::accessDenied,
         "WindowsFirewallAppIsEnabled failed: 0x80070005"},
        {FirewallCall::applicationEnabled, results::accessDenied, "get_Enabled failed: 0x80070005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        testsupport::LogCapture log;
        MemoryFirewallState state = profileGeneration();
        // An entry for the launcher is needed so that there is an enabled flag to read in the last
        // case.
        state.applications = {{kLauncher, u"Velmora", true}};
        state.failures[c.call] = results::accessDenied;
        EXPECT_EQ(check(state), c.expected);
        EXPECT_TRUE(log.contains(c.logged));
    }
}

TEST(FirewallProfileSet, AddsWhatIsNotEnabledLauncherFirst) {
    MemoryFirewallState state = profileGeneration();
    MemoryFirewall system(state);
    {
        FirewallHelper helper(system, kFolder);
        ASSERT_EQ(helper.checkRules(), checkResults::missing);
        ASSERT_EQ(helper.setRules(), checkResults::rulesSet);
    }
    ASSERT_EQ(state.applications.size(), 2u);
    EXPECT_EQ(state.applications[0].imagePath, kLauncher);
    EXPECT_EQ(state.applications[0].name, u"Velmora");
    EXPECT_EQ(state.applications[1].imagePath, kClient);
    EXPECT_EQ(check(state), checkResults::alreadySet);

    // An enabled entry stays as it is.
    MemoryFirewallState clientAllowed = profileGeneration();
    // The entry is found by its path: its name is Client, not Velmora, yet it still counts as set.
    // Only the launcher is added, so the list grows to two and the new entry sits at index 1.
    clientAllowed.applications = {{kClient, u"Client", true}};
    MemoryFirewall clientSystem(clientAllowed);
    FirewallHelper helper(clientSystem, kFolder);
    ASSERT_EQ(helper.setRules(), checkResults::rulesSet);
    ASSERT_EQ(clientAllowed.applications.size(), 2u);
    EXPECT_EQ(clientAllowed.applications[1].imagePath, kLauncher);
}

TEST(FirewallProfileSet, TheFirstFailingCallIsTheResult) {
    // The cases run through the making of one entry: create it, give it a path, give it a name,
    // add it. A failure at any of these steps leaves the list empty.
    const std::pair<FirewallCall, const char*> cases[] = {
        {FirewallCall::createAuthorisedApplication, "CoCreateInstance failed: 0x80070005"},
        {FirewallCall::setProcessImageFileName, "put_ProcessImageFileName failed: 0x80070005"},
        {FirewallCall::setName, "put_Name failed: 0x80070005"},
        {FirewallCall::addApplication, "Add failed: 0x80070005"},
    };
    for (const auto& [call, logged] : cases) {
        SCOPED_TRACE(logged);
        testsupport::LogCapture log;
        MemoryFirewallState state = profileGeneration();
        state.failures[call] = results::accessDenied;
        MemoryFirewall system(state);
        FirewallHelper helper(system, kFolder);
        EXPECT_EQ(helper.setRules(), results::accessDenied);
        EXPECT_TRUE(log.contains(logged));
        EXPECT_TRUE(state.applications.empty());
    }
}

TEST(FirewallRuleListing, FieldsInOrderUnreadableOnesLeftOut) {
    FirewallRule rule = openRule(kLauncher, protocols::any);
    // The listing has its own profile order: Domain is written before Public, whichever way the
    // bits are combined here.
    rule.profiles = profileTypes::publicNetwork | profileTypes::domain;
    // Each interface name is followed by a space, which gives the extra space before the next
    // separator: "eth0 wlan0 | ".
    rule.interfaces = std::vector<std::u16string>{u"eth0", u"wlan0"};
    rule.interfaceTypes = u"All";
    // An unreadable field takes its separator with it, so the listing shows no gap where the
    // grouping or the description would be.
    rule.grouping.reset();
    rule.edgeTraversal = false;
    rule.description.reset();
    EXPECT_EQ(
        ruleListing(rule),
        "/games/velmora/roreravuru.exe| Velmora| ANY PROTOCOL| *| *| *| *| Domain| Public| Direction IN| "
        "allow| eth0 wlan0 | All| Rule Enabled| EdgeTraversal Disabled| ");
    FirewallRule icmp;
    icmp.protocol = protocols::icmp;
    icmp.icmpTypes = u"8:*";
    // An action without a name of its own is written as its number.
    icmp.action = 7;
    EXPECT_EQ(ruleListing(icmp), "| 8:*| 7| ");
}

}  // namespace
}  // namespace launcher::firewall
