/*
 * Presents the nftables ruleset through the rules interface that FirewallHelper works with, and
 * turns added rules into nft commands. The policy loads the ruleset once, keeps it until a change,
 * and translates between real port lists and the "every port" rules the helper looks for. The rule
 * collection owns no data and passes its calls to the policy that contains it. Without network
 * administration rights, reading yields an empty ruleset that counts as switched on, and adding is
 * denied.
 */
#include "launcher/firewall/linux/nftablesFirewall.h"

#include <nftables/libnftables.h>

#include <algorithm>

#include "config/configTable.h"
#include "config/textEncoding.h"
#include "engine/torrent/listenPorts.h"
#include "kernel/logs.h"
#include "launcher/firewall/firewallHelper.h"
#include "platform/capabilities.h"

namespace launcher::firewall {

namespace {

// Linux has one set of rules for every network: it is shown as the public profile, the one a
// machine's own firewall stands for.
constexpr std::int32_t kProfile = profileTypes::publicNetwork;

// One libnftables context: JSON in and out, with the handles that deleting a rule needs.
class NftContext {
public:
    // A context that could not be created stays null; run then answers outOfMemory, so callers
    // need no test of their own.
    NftContext() : context_(nft_ctx_new(NFT_CTX_DEFAULT)) {
        if (context_ == nullptr)
            return;
        // Buffering makes nftables keep its output and error text in the context, where run picks
        // it up, instead of printing it to the standard streams.
        nft_ctx_output_set_flags(context_, NFT_CTX_OUTPUT_JSON | NFT_CTX_OUTPUT_HANDLE);
        (void)nft_ctx_buffer_output(context_);
        (void)nft_ctx_buffer_error(context_);
    }
    // The destructor frees the context, so a copy would free it twice.
    NftContext(const NftContext&) = delete;
    NftContext& operator=(const NftContext&) = delete;
    ~NftContext() {
        if (context_ != nullptr)
            nft_ctx_free(context_);
    }

    // The command's result; its output in `output`. A failure is logged with nftables' text.
    HResult run(const std::string& command, std::string& output) {
        if (context_ == nullptr)
            return results::outOfMemory;
        const int status = nft_run_cmd_from_buffer(context_, command.c_str());
        // The buffer belongs to the context, so the text is copied into the caller's string, which
        // outlives it.
        const char* out = nft_ctx_get_output_buffer(context_);
        output = out != nullptr ? out : "";
        if (status == 0)
            return results::ok;
        const char* error = nft_ctx_get_error_buffer(context_);
        const std::string text = error != nullptr ? error : "";
        LOG(LL_ERROR, "nftables refused \"%.60s\": %s", command.c_str(), text.c_str());
        // The rights decide the kind of failure: without them the answer is accessDenied, which
        // the launcher can meet with a raised restart, and with them the command itself was at
        // fault.
        return platform::mayAdministerNetwork() ? results::fail : results::accessDenied;
    }

private:
    nft_ctx* context_;
};

// Null for protocols other than TCP and UDP, including the "any" value; add refuses such rules.
const char* protocolName(std::int32_t protocol) {
    return protocol == protocols::tcp ? "tcp" : protocol == protocols::udp ? "udp" : nullptr;
}

std::int32_t protocolNumber(const std::string& name) {
    return name == "tcp" ? protocols::tcp : name == "udp" ? protocols::udp : 0;
}

class NftablesPolicy;

class NftablesRules final : public RuleCollection {
public:
    // Keeps only a reference, which is valid because the policy owns this collection as a member.
    explicit NftablesRules(NftablesPolicy& policy) : policy_(policy) {}
    HResult count(std::int32_t& count) override;
    HResult enumerate(std::vector<RuleItem>& items) override;
    HResult add(const FirewallRule& rule) override;

private:
    NftablesPolicy& policy_;
};

class NftablesPolicy final : public RulesPolicy {
public:
    // The program list is held by reference and must outlive the policy. Passing *this to rules_
    // is fine this early, since the collection merely stores the reference.
    explicit NftablesPolicy(const std::vector<ListeningProgram>& programs)
        : programs_(programs), rules_(*this) {}

    HResult currentProfileTypes(std::int32_t& mask) override {
        mask = kProfile;
        return results::ok;
    }
    // The profile asked for is ignored, as there is one ruleset. The firewall counts as on when a
    // chain drops traffic, or when the ruleset could not be read; the check then goes on to look
    // for rules instead of reporting it as off.
    HResult firewallEnabled(std::int32_t, bool& enabled) override {
        const HResult result = load();
        enabled = unreadable_ || !ruleset_.droppingChains.empty();
        return result;
    }
    HResult rules(RuleCollection*& collection) override {
        collection = &rules_;
        return results::ok;
    }

    // Reads the ruleset once, and again after a change.
    HResult load() {
        if (loaded_)
            return results::ok;
        if (!platform::mayAdministerNetwork()) {
            LOG(LL_EMERGENCE,
                "The firewall cannot be read without network administration rights: its rules are "
                "taken as missing");
            // Missing rights are not a failure here. The check finds the firewall on and no rule
            // for a program with ports, answers missing, and the later attempt to set the rules
            // gets accessDenied.
            unreadable_ = true;
            ruleset_ = {};
            loaded_ = true;
            return results::ok;
        }
        std::string listing;
        NftContext context;
        const HResult result = context.run("list ruleset", listing);
        if (failed(result))
            return result;
        // An empty ruleset lists nothing at all.
        if (!listing.empty() && !parseRuleset(listing, ruleset_)) {
            // loaded_ stays false on this path and after a failed command, so the next call reads
            // again.
            LOG(LL_ERROR, "The nftables listing cannot be read");
            return results::fail;
        }
        loaded_ = true;
        return results::ok;
    }

    // Shows one item per rule in each dropping chain plus one per program without ports. Two
    // chains with three rules and one rule, and one such program, give five items.
    [[nodiscard]] std::vector<RuleItem> items() const {
        std::vector<RuleItem> items;
        for (const NftChain& chain : ruleset_.droppingChains) {
            for (const NftRule& rule : chain.rules)
                items.emplace_back(ruleOf(chain, rule));
        }
        for (const ListeningProgram& program : programs_) {
            if (!program.ports.empty())
                continue;
            // A program that listens on no port needs no opening, so an open rule for any protocol
            // is made up for it. It raises both flags in the check, which would otherwise report
            // the program as missing for good.
            FirewallRule rule = openRule(program.path);
            rule.protocol = protocols::any;
            rule.description = u"listens on no port";
            items.emplace_back(std::move(rule));
        }
        return items;
    }

    // Arguments are tested first, then whether there is anything to open, and only then the
    // rights, so a program without ports succeeds even without them.
    HResult add(const FirewallRule& rule) {
        const char* protocol = protocolName(rule.protocol.value_or(0));
        const ListeningProgram* program = find(rule.applicationName.value_or(u""));
        if (protocol == nullptr || program == nullptr)
            return results::invalidArgument;
        if (program->ports.empty())
            return results::ok;
        if (!platform::mayAdministerNetwork())
            return results::accessDenied;
        HResult result = load();
        if (failed(result))
            return result;
        // The command is built from the ruleset just loaded, whose handles are needed to delete
        // old rules. An empty command means there is nothing to run.
        const std::string command =
            replaceRulesCommand(ruleset_, utf16ToUtf8(program->path), protocol, program->ports);
        if (command.empty())
            return results::ok;
        std::string output;
        NftContext context;
        result = context.run(command, output);
        // Cleared after a failed command too, so that the next load shows what nftables really
        // holds.
        loaded_ = false;
        return result;
    }

private:
    [[nodiscard]] const ListeningProgram* find(const std::u16string& path) const {
        const auto found =
            std::find_if(programs_.begin(), programs_.end(),
                         [&](const ListeningProgram& program) { return program.path == path; });
        return found == programs_.end() ? nullptr : &*found;
    }

    // Meets every condition of the helper's check apart from the protocol, which the callers fill
    // in. ruleOf then narrows the rule where the real one opens less.
    static FirewallRule openRule(const std::u16string& application) {
        FirewallRule rule;
        rule.applicationName = application;
        rule.name = std::u16string(ruleName);
        rule.localPorts = std::u16string(everything);
        rule.remotePorts = std::u16string(everything);
        rule.localAddresses = std::u16string(everything);
        rule.remoteAddresses = std::u16string(everything);
        rule.direction = directionIn;
        rule.profiles = kProfile;
        rule.enabled = true;
        rule.action = actionAllow;
        return rule;
    }

    // A program's rule opens "every port" when each dropping chain accepts exactly the ports the
    // program listens on; otherwise it shows the ports it has.
    [[nodiscard]] bool complete(const ListeningProgram& program, const std::string& protocol) const {
        // Rules are tied to a program by their comment, which holds its path. Every dropping chain
        // must have a match, because a packet accepted by one chain can still be dropped by
        // another.
        const std::string comment = utf16ToUtf8(program.path);
        return std::all_of(
            ruleset_.droppingChains.begin(), ruleset_.droppingChains.end(), [&](const NftChain& chain) {
                return std::any_of(chain.rules.begin(), chain.rules.end(), [&](const NftRule& rule) {
                    return rule.launcherShape && rule.comment == comment && rule.protocol == protocol &&
                           rule.ports == program.ports;
                });
            });
    }

    // With two dropping chains and a TCP rule in only one, that rule shows its port list instead
    // of "every port". The check does not count it, so the answer is missing until both chains
    // have the rule.
    [[nodiscard]] FirewallRule ruleOf(const NftChain& chain, const NftRule& listed) const {
        FirewallRule rule = openRule(toUtf16(listed.comment));
        rule.description = toUtf16(chain.family + " " + chain.table + " " + chain.name);
        if (!listed.launcherShape) {
            // Not a rule the launcher wrote: it opens nothing the check could count.
            rule.localPorts = u"";
            rule.action = actionBlock;
            return rule;
        }
        rule.protocol = protocolNumber(listed.protocol);
        const ListeningProgram* program = find(toUtf16(listed.comment));
        if (program == nullptr || listed.ports != program->ports || !complete(*program, listed.protocol))
            rule.localPorts = toUtf16(portListText(listed.ports));
        return rule;
    }

    const std::vector<ListeningProgram>& programs_;
    NftablesRules rules_;
    NftRuleset ruleset_;
    bool loaded_ = false;
    bool unreadable_ = false;
};

// Counts the translated items, so the number agrees with what enumerate delivers, not with the
// number of rules in nftables.
HResult NftablesRules::count(std::int32_t& count) {
    const HResult result = policy_.load();
    count = static_cast<std::int32_t>(policy_.items().size());
    return result;
}

// On a failed load the caller's list is left untouched.
HResult NftablesRules::enumerate(std::vector<RuleItem>& items) {
    const HResult result = policy_.load();
    if (!failed(result))
        items = policy_.items();
    return result;
}

HResult NftablesRules::add(const FirewallRule& rule) {
    return policy_.add(rule);
}

}  // namespace

HResult NftablesFirewall::createRulesPolicy(std::unique_ptr<RulesPolicy>& policy) {
    policy = std::make_unique<NftablesPolicy>(programs_);
    return results::ok;
}

// Supplies the fields that WFCreateRulePolicy leaves alone: all addresses, and allow as the
// action.
HResult NftablesFirewall::createRule(FirewallRule& rule) {
    rule = FirewallRule{};
    rule.localAddresses = std::u16string(everything);
    rule.remoteAddresses = std::u16string(everything);
    rule.action = actionAllow;
    rule.enabled = true;
    return results::ok;
}

// There is no profile generation here. The helper does not get this far, since createRulesPolicy
// succeeds and the fallback is not tried.
HResult NftablesFirewall::createManager(std::unique_ptr<FirewallManager>&) {
    return results::classNotRegistered;
}

HResult NftablesFirewall::createAuthorisedApplication(std::unique_ptr<AuthorisedApplication>&) {
    return results::classNotRegistered;
}

// The client's ports come from the configuration, the launcher's from a fixed range. A port text
// that cannot be parsed becomes an empty list, so the client is then handled as a program that
// listens on no port.
std::unique_ptr<FirewallSystem> makeSystemFirewall(const std::u16string& folder) {
    const std::string clientPorts = utf16ToUtf8(lookup(configTable(), clientListenPortsKey));
    std::optional<PortList> client = parsePortList(clientPorts);
    if (!client) {
        LOG(LL_ERROR, "%s=%s is not a list of ports; the client gets no firewall rule",
            clientListenPortsKey.data(), clientPorts.c_str());
        client = PortList{};
    }
    std::vector<ListeningProgram> programs;
    programs.push_back({folder + std::u16string(launcherProgram), {{kFirstListenPort, kLastListenPort}}});
    programs.push_back({folder + std::u16string(clientProgram), *client});
    return std::make_unique<NftablesFirewall>(std::move(programs));
}

}  // namespace launcher::firewall
