/*
 * Answers whether two programs in one folder may take incoming TCP and UDP, and adds the rules
 * that let them. The constructor fills either policy_ or profile_, or neither, and checkRules and
 * setRules choose their path by which pointer is set. On the policy path the check walks the rule
 * collection and gathers TCP and UDP flags per program, while the profile path looks up each
 * program as an authorised application. Failed calls are logged where they happen and mostly
 * handed up unchanged, so the caller can tell denied access from other failures.
 */
#include "launcher/firewall/firewallHelper.h"

#include <array>
#include <filesystem>

#include "config/textEncoding.h"
#include "kernel/logs.h"

namespace launcher::firewall {

namespace {

// What a collection entry that is not a rule answers when asked for one.
constexpr HResult noInterface = resultCode(0x80004002);

// A rule's profiles form a bit mask, so ruleListing tests each entry in turn: a mask with the
// domain and public bits gives "Domain| Public| ".
constexpr std::array<std::pair<std::int32_t, const char*>, 3> kProfileNames{{
    {profileTypes::domain, "Domain"},
    {profileTypes::privateNetwork, "Private"},
    {profileTypes::publicNetwork, "Public"},
}};

// The order in which the current profiles are asked whether the firewall is on.
constexpr std::array<std::int32_t, 3> kEnabledCheckOrder{profileTypes::publicNetwork, profileTypes::domain,
                                                         profileTypes::privateNetwork};

// The "%08X" formats read an unsigned int, and the "%08lx" call sites widen the value once more to
// unsigned long.
unsigned bits(HResult result) {
    return static_cast<unsigned>(result);
}

// The log and std::filesystem::path take narrow strings here, while paths and rule fields are held
// as UTF-16.
std::string utf8(std::u16string_view text) {
    return utf16ToUtf8(text);
}

// Works on the text alone and never touches the disk: "games/./a/../b.exe" becomes "games/b.exe".
// The file need not exist, and links are not resolved.
std::u16string canonicalPath(std::u16string_view path) {
    return toUtf16(std::filesystem::path(utf8(path)).lexically_normal().string());
}

// A coarse first filter: it looks for the program name anywhere in the path, so a copy in another
// folder passes too. The exact comparison with the full path comes later in WFCheckRulesPolicy.
bool mentionsOurPrograms(std::u16string_view application) {
    return application.find(launcherProgram) != std::u16string_view::npos ||
           application.find(clientProgram) != std::u16string_view::npos;
}

// The four flags of the rules check.
struct ProgramFlags {
    // One set of flags belongs to one program and starts empty for each check. Flags are only ever
    // raised, so the order of the rules and duplicates among them do not matter.
    bool tcp = false;
    bool udp = false;

    // A rule for any protocol raises both flags at once. Otherwise two rules are needed: after a
    // TCP rule tcp is true and udp still false, and only a UDP rule completes the pair.
    void count(std::int32_t protocol) {
        tcp = tcp || protocol == protocols::tcp || protocol == protocols::any;
        udp = udp || protocol == protocols::udp || protocol == protocols::any;
    }
    [[nodiscard]] bool both() const { return tcp && udp; }
};

// A field without a value adds nothing, not even the separator, so positions in the line shift. A
// field that was read but is empty still adds "| ".
void field(std::string& out, const std::optional<std::u16string>& value) {
    if (value)
        out += utf8(*value) + "| ";
}

}  // namespace

// Builds the line in a fixed order of fields, and each part tests its own optional, so a partly
// readable rule can still be listed.
std::string ruleListing(const FirewallRule& rule) {
    std::string out;
    field(out, rule.applicationName);
    field(out, rule.description);
    field(out, rule.name);
    if (rule.protocol) {
        const std::int32_t protocol = *rule.protocol;
        // A protocol outside these three adds no name but still gets its separator, which marks
        // that a value was there.
        out += protocol == protocols::tcp   ? "TCP"
               : protocol == protocols::udp ? "UDP"
               : protocol == protocols::any ? "ANY PROTOCOL"
                                            : "";
        out += "| ";
        // Ports are listed except for ICMP and protocol 0, for which the ICMP types take their
        // place.
        if (protocol != 0 && protocol != protocols::icmp) {
            field(out, rule.localPorts);
            field(out, rule.remotePorts);
        } else {
            field(out, rule.icmpTypes);
        }
    }
    field(out, rule.localAddresses);
    field(out, rule.remoteAddresses);
    if (rule.profiles) {
        for (const auto& [type, name] : kProfileNames)
            if ((*rule.profiles & type) != 0)
                out += std::string(name) + "| ";
    }
    if (rule.direction)
        out += std::string(*rule.direction == directionOut  ? "Direction OUT"
                           : *rule.direction == directionIn ? "Direction IN"
                                                            : "") +
               "| ";
    // An action that is neither block nor allow is written as its number, so the log keeps the
    // value.
    if (rule.action)
        out += std::string(*rule.action == actionBlock   ? "block"
                           : *rule.action == actionAllow ? "allow"
                                                         : std::to_string(*rule.action)) +
               "| ";
    // Interface names are joined by blanks and closed by one separator; an interface list that is
    // present but empty leaves just "| ".
    if (rule.interfaces) {
        for (const std::u16string& name : *rule.interfaces)
            out += utf8(name) + " ";
        out += "| ";
    }
    field(out, rule.interfaceTypes);
    if (rule.enabled)
        out += std::string(*rule.enabled ? "Rule Enabled" : "Rule Disabled") + "| ";
    field(out, rule.grouping);
    if (rule.edgeTraversal)
        out += std::string(*rule.edgeTraversal ? "EdgeTraversal Enabled" : "EdgeTraversal Disabled") + "| ";
    return out;
}

// Never throws on a firewall failure: both pointers then stay null, and checkRules and setRules
// answer fail. A policy failure other than classNotRegistered also ends here, without trying the
// profile generation.
FirewallHelper::FirewallHelper(FirewallSystem& system, std::u16string folder)
    : system_(system), folder_(std::move(folder)) {
    const HResult policy = WFInitializePolicy();
    if (!failed(policy)) {
        LOG(LL_DEBUG, "Vista+ API inited: 0x%08lx", static_cast<unsigned long>(bits(policy)));
        return;
    }
    // The older generation only where the newer one does not exist at all.
    if (policy != results::classNotRegistered)
        return;
    const HResult profile = WFInitializeProfile();
    if (failed(profile)) {
        LOG(LL_ERROR, "WindowsFirewallInitialize fail: 0x%08lx", static_cast<unsigned long>(bits(profile)));
        return;
    }
    LOG(LL_DEBUG, "2000+ API inited: 0x%08lx", static_cast<unsigned long>(bits(profile)));
}

FirewallHelper::~FirewallHelper() = default;

// The reset on failure matters because checkRules and setRules take a non-null policy_ as proof
// that this generation works.
HResult FirewallHelper::WFInitializePolicy() {
    const HResult result = system_.createRulesPolicy(policy_);
    if (failed(result)) {
        policy_.reset();
        LOG(LL_ERROR, "CoCreateInstance for INetFwPolicy2 failed: 0x%08lx",
            static_cast<unsigned long>(bits(result)));
    }
    return result;
}

// Goes from manager to local policy to current profile, each step needing the one before. The
// manager and the local policy are locals and end with this method; only profile_ is kept for the
// later calls.
HResult FirewallHelper::WFInitializeProfile() {
    std::unique_ptr<FirewallManager> manager;
    HResult result = system_.createManager(manager);
    if (failed(result)) {
        LOG(LL_ERROR, "CoCreateInstance failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
        return result;
    }
    std::unique_ptr<ProfilePolicy> localPolicy;
    result = manager->localPolicy(localPolicy);
    if (failed(result)) {
        LOG(LL_ERROR, "get_LocalPolicy failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
        return result;
    }
    // As with policy_, a failure must leave the pointer null, since the later choice of path rests
    // on it.
    result = localPolicy->currentProfile(profile_);
    if (failed(result)) {
        profile_.reset();
        LOG(LL_ERROR, "get_CurrentProfile failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
        return result;
    }
    LOG(LL_DEBUG, "WFInitialize success");
    return result;
}

// At most one of the two pointers is set, because the profile is tried only after the policy
// failed, so the order of these tests picks no favourite.
HResult FirewallHelper::checkRules() {
    if (policy_)
        return WFCheckRulesPolicy();
    if (profile_)
        return WFCheckRulesProfile();
    LOG(LL_ERROR, "Initialize failed cannot check rules.");
    return results::fail;
}

// Makes the same choice as checkRules, so that both work on the same generation. It does not check
// first whether the rules are there.
HResult FirewallHelper::setRules() {
    if (policy_)
        return WFSetRulesPolicy();
    if (profile_)
        return WFSetRulesProfile();
    LOG(LL_ERROR, "Initialize failed cannot set rules.");
    return results::fail;
}

// Asks first whether the firewall is on for a current profile, and only then reads the rules. A
// failed call ends the check with that call's result, whereas a single unusable entry in the list
// is merely skipped.
HResult FirewallHelper::WFCheckRulesPolicy() {
    RuleCollection* rules = nullptr;
    HResult result = policy_->rules(rules);
    if (failed(result)) {
        LOG(LL_ERROR, "Failed to get fwrules: 0x%08X", bits(result));
        return result;
    }
    std::int32_t current = 0;
    result = policy_->currentProfileTypes(current);
    if (failed(result)) {
        LOG(LL_ERROR, "Failed to get fw current profiles: 0x%08X", bits(result));
        return result;
    }
    bool anyEnabled = false;
    for (const std::int32_t type : kEnabledCheckOrder) {
        // The current profiles are a bit mask, since several networks can be connected at once;
        // profiles outside it have no say.
        if ((current & type) == 0)
            continue;
        bool enabled = false;
        result = policy_->firewallEnabled(type, enabled);
        if (failed(result)) {
            LOG(LL_ERROR, "Failed to get fw enabled: 0x%08X", bits(result));
            return result;
        }
        // One current profile with the firewall on is enough to go on. With public off and private
        // on, the rules are still checked. The loop does not stop at the first hit, so a failure
        // on a later profile is still returned.
        anyEnabled = anyEnabled || enabled;
    }
    // Also reached when the mask holds none of the three known profiles, as no profile was then
    // asked.
    if (!anyEnabled) {
        LOG(LL_ERROR, "Firewall is turned off: 0x%08X", bits(checkResults::turnedOff));
        return checkResults::turnedOff;
    }

    // The number is used for the log line alone; the walk below relies on the enumerated items. A
    // failure to read it nevertheless ends the check.
    std::int32_t count = 0;
    result = rules->count(count);
    if (failed(result)) {
        LOG(LL_ERROR, "Failed to get fwrules count: 0x%08X", bits(result));
        return result;
    }
    LOG(LL_EMERGENCE, "The number of rules in the Windows Firewall are %d", count);
    std::vector<RuleItem> items;
    result = rules->enumerate(items);
    if (failed(result)) {
        LOG(LL_ERROR, "Failed to get fwrules enumerator: 0x%08X", bits(result));
        return result;
    }

    // Normalised once before the walk, because the application paths of the rules are compared
    // with these strings character by character.
    const std::u16string launcher = canonicalPath(launcherPath());
    const std::u16string client = canonicalPath(clientPath());
    ProgramFlags launcherFlags;
    ProgramFlags clientFlags;
    for (const RuleItem& item : items) {
        // An empty item stands for a collection entry that is not a rule; it is logged and the
        // walk goes on.
        if (!item) {
            LOG(LL_ERROR, "Failed to get rule. skip. error code: 0x%08X", bits(noInterface));
            continue;
        }
        const FirewallRule& rule = *item;
        // An unreadable application name is treated like an empty one: the rule is tied to no
        // program and cannot count.
        const std::u16string application = rule.applicationName.value_or(u"");
        if (application.empty() || !mentionsOurPrograms(application))
            continue;
        const std::u16string localAddresses = rule.localAddresses.value_or(u"");
        const std::u16string remoteAddresses = rule.remoteAddresses.value_or(u"");
        const std::u16string remotePorts = rule.remotePorts.value_or(u"");
        const std::u16string localPorts = rule.localPorts.value_or(u"");
        // A rule with one of these four fields unreadable or empty is passed over before its
        // action is looked at. The nftables policy uses this: it gives rules the launcher did not
        // write empty local ports, so they drop out here.
        if (localAddresses.empty() || remoteAddresses.empty() || remotePorts.empty() || localPorts.empty())
            continue;
        // A rule whose action cannot be read ends the walk: the collection is not usable.
        if (!rule.action)
            break;
        // Only an enabled, incoming allow rule open to all addresses and ports counts. A rule
        // limited to a few ports is listed in the log but raises no flag, and an unreadable
        // enabled state is taken as off.
        const bool counts = localAddresses == everything && remoteAddresses == everything &&
                            remotePorts == everything && localPorts == everything &&
                            rule.enabled.value_or(false) && *rule.action == actionAllow &&
                            rule.direction.value_or(0) == directionIn;
        if (counts) {
            const std::int32_t protocol = rule.protocol.value_or(0);
            if (application == launcher)
                launcherFlags.count(protocol);
            if (application == client)
                clientFlags.count(protocol);
        }
        // The listing is built only when the debug level is logged, which spares the string work
        // for every matching rule otherwise.
        if (LogSystem::wouldLog(LL_DEBUG))
            LOG(LL_DEBUG, "%s", ruleListing(rule).c_str());
    }
    // All four flags are needed: with TCP and UDP for the launcher but only TCP for the client,
    // the answer is missing. After an early end of the walk, the flags raised so far decide.
    return launcherFlags.both() && clientFlags.both() ? checkResults::alreadySet : checkResults::missing;
}

// Needs profile_ to be set. The output is cleared first, so it reads false after a failure as
// well.
HResult FirewallHelper::WFIsOn(bool& on) {
    on = false;
    const HResult result = profile_->firewallEnabled(on);
    if (failed(result)) {
        LOG(LL_ERROR, "get_FirewallEnabled failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
        return result;
    }
    LOG(LL_DEBUG, on ? "The firewall is on." : "The firewall is off.");
    return result;
}

// Separates "not allowed" from "could not find out": the first is ok with enabled false, the
// second a failure code.
HResult FirewallHelper::WFAppIsEnabled(std::u16string_view path, bool& enabled) {
    enabled = false;
    AuthorisedApplications* applications = nullptr;
    HResult result = profile_->authorisedApplications(applications);
    if (failed(result)) {
        LOG(LL_ERROR, "get_AuthorizedApplications failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
        return result;
    }
    std::unique_ptr<AuthorisedApplication> application;
    // A failed lookup is taken as the program not being in the collection, and so as a valid
    // answer. WFAddAppProfile depends on this, since it adds the program exactly when this method
    // succeeds with enabled false.
    if (failed(applications->item(path, application))) {
        LOG(LL_DEBUG, "Authorized application %s is disabled in the firewall (not in the collection).",
            utf8(path).c_str());
        return results::ok;
    }
    result = application->enabled(enabled);
    if (failed(result)) {
        LOG(LL_ERROR, "get_Enabled failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
        return result;
    }
    LOG(LL_DEBUG, "Authorized application %s%s", utf8(path).c_str(),
        enabled ? " is enabled in the firewall." : " is disabled in the firewall.");
    return results::ok;
}

// The counterpart of WFCheckRulesPolicy with the same answers. Here a program is either enabled or
// not, without a distinction between TCP and UDP.
HResult FirewallHelper::WFCheckRulesProfile() {
    if (!profile_)
        return results::invalidArgument;
    bool on = false;
    HResult result = WFIsOn(on);
    if (failed(result)) {
        LOG(LL_ERROR, "WindowsFirewallIsOn failed: 0x%08X", bits(result));
        return result;
    }
    if (!on) {
        LOG(LL_EMERGENCE, "Firewall is turned off");
        return checkResults::turnedOff;
    }
    const std::pair<std::u16string, const char*> programs[] = {
        {canonicalPath(launcherPath()), "roreravuru.exe not enabled"},
        {canonicalPath(clientPath()), "vodaza.exe not enabled"},
    };
    // The first program that is not enabled settles the answer, so the client is not looked up
    // when the launcher is already missing.
    for (const auto& [path, notEnabled] : programs) {
        bool enabled = false;
        result = WFAppIsEnabled(path, enabled);
        if (failed(result)) {
            LOG(LL_ERROR, "WindowsFirewallAppIsEnabled failed: 0x%08X", bits(result));
            return result;
        }
        if (!enabled) {
            LOG(LL_DEBUG, "%s", notEnabled);
            return checkResults::missing;
        }
    }
    return checkResults::alreadySet;
}

// Adds one rule for one program and one protocol; a program therefore needs two calls.
HResult FirewallHelper::WFCreateRulePolicy(RuleCollection& rules, std::u16string_view path,
                                           std::int32_t protocol, std::int32_t profiles) {
    FirewallRule rule;
    HResult result = system_.createRule(rule);
    if (failed(result)) {
        LOG(LL_ERROR, "CoCreateInstance for Launcher Firewall Rule failed: 0x%08X", bits(result));
        return result;
    }
    // Addresses and action are not set here and stay as createRule delivered them. An
    // implementation of createRule has to supply an allow rule for all addresses, or the new rule
    // would not pass WFCheckRulesPolicy.
    rule.applicationName = std::u16string(path);
    rule.name = std::u16string(ruleName);
    rule.description = std::u16string(ruleName);
    rule.protocol = protocol;
    rule.localPorts = std::u16string(everything);
    rule.remotePorts = std::u16string(everything);
    rule.direction = directionIn;
    rule.profiles = profiles;
    rule.enabled = true;
    result = rules.add(rule);
    if (failed(result))
        LOG(LL_ERROR, "Firewall Rule Add failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
    return result;
}

// Adds up to four rules, TCP and UDP for the client and then for the launcher, valid for the
// profiles current at this moment. The first failure stops the sequence, and rules added before it
// stay.
HResult FirewallHelper::WFSetRulesPolicy() {
    std::int32_t profiles = 0;
    HResult result = policy_->currentProfileTypes(profiles);
    if (failed(result)) {
        LOG(LL_ERROR, "Failed to get profile bitmask: 0x%08X", bits(result));
        return result;
    }
    RuleCollection* rules = nullptr;
    result = policy_->rules(rules);
    if (failed(result)) {
        LOG(LL_ERROR, "Failed to get fwrules: 0x%08X", bits(result));
        return result;
    }
    // UDP is tried only after TCP succeeded, so the result returned is that of the first failing
    // call.
    const auto createAppRules = [&](std::u16string_view path) {
        HResult created = WFCreateRulePolicy(*rules, path, protocols::tcp, profiles);
        if (!failed(created))
            created = WFCreateRulePolicy(*rules, path, protocols::udp, profiles);
        return created;
    };
    result = createAppRules(clientPath());
    if (failed(result)) {
        LOG(LL_ERROR, "createAppRules for client failed: 0x%08X", bits(result));
        return result;
    }
    LOG(LL_DEBUG, "createAppRules for client success");
    result = createAppRules(launcherPath());
    if (failed(result)) {
        LOG(LL_ERROR, "createAppRules for launcher failed: 0x%08X", bits(result));
        return result;
    }
    LOG(LL_DEBUG, "createAppRules for launcher success");
    return checkResults::rulesSet;
}

// Leaves a program alone that is already enabled, so repeated calls add no second entry for it.
// Otherwise it creates an entry, gives it path and name, and adds it last, when it is complete.
HResult FirewallHelper::WFAddAppProfile(std::u16string_view path) {
    bool enabled = false;
    HResult result = WFAppIsEnabled(path, enabled);
    if (failed(result)) {
        LOG(LL_ERROR, "WindowsFirewallAppIsEnabled failed: 0x%08lx",
            static_cast<unsigned long>(bits(result)));
        return result;
    }
    if (enabled)
        return results::ok;
    AuthorisedApplications* applications = nullptr;
    result = profile_->authorisedApplications(applications);
    if (failed(result)) {
        LOG(LL_ERROR, "get_AuthorizedApplications failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
        return result;
    }
    std::unique_ptr<AuthorisedApplication> application;
    result = system_.createAuthorisedApplication(application);
    if (failed(result)) {
        LOG(LL_ERROR, "CoCreateInstance failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
        return result;
    }
    result = application->setProcessImageFileName(path);
    if (failed(result)) {
        LOG(LL_ERROR, "put_ProcessImageFileName failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
        return result;
    }
    result = application->setName(ruleName);
    if (failed(result)) {
        LOG(LL_ERROR, "put_Name failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
        return result;
    }
    result = applications->add(*application);
    if (failed(result))
        LOG(LL_ERROR, "Add failed: 0x%08lx", static_cast<unsigned long>(bits(result)));
    return result;
}

// The braced list holds both path strings for the whole loop, so the references and views taken
// from them stay valid. A failure on the launcher means the client is not attempted.
HResult FirewallHelper::WFSetRulesProfile() {
    for (const std::u16string& path : {launcherPath(), clientPath()}) {
        const HResult result = WFAddAppProfile(path);
        if (failed(result))
            return result;
    }
    return checkResults::rulesSet;
}

}  // namespace launcher::firewall
