#pragma once
// The firewall of a Linux machine through libnftables, in the shape of the rules generation.
// Linux has no rules per program, so a program's rule is an accept rule for the ports it listens
// on, in every input chain that would drop them, with the program's path as the rule's comment.
// The firewall counts as on when an input chain drops by policy or by a last rule; without one
// nothing needs opening. A program that listens on no port needs no rule.
//
// Reading or changing the ruleset needs CAP_NET_ADMIN. Without it the rules cannot be seen and
// are taken as missing; setting them answers accessDenied, which leads to the raised restart.
#include <memory>
#include <string>
#include <vector>

#include "launcher/firewall/firewallApi.h"
#include "launcher/firewall/linux/nftablesRuleset.h"

namespace launcher::firewall {

struct ListeningProgram {
    std::u16string path;
    PortList ports;
};

class NftablesFirewall final : public FirewallSystem {
public:
    explicit NftablesFirewall(std::vector<ListeningProgram> programs) : programs_(std::move(programs)) {}

    HResult createRulesPolicy(std::unique_ptr<RulesPolicy>& policy) override;
    HResult createRule(FirewallRule& rule) override;
    // The profile generation does not exist here.
    HResult createManager(std::unique_ptr<FirewallManager>& manager) override;
    HResult createAuthorisedApplication(std::unique_ptr<AuthorisedApplication>& application) override;

private:
    std::vector<ListeningProgram> programs_;
};

// The configuration key with the ports the game client listens on ("7000,7100-7110"); none when
// it is absent.
inline constexpr std::string_view clientListenPortsKey = "client_listen_ports";

// The firewall for the installation in `folder` (ending in a separator): the launcher with the
// torrent session's listen ports, the client with the ports its configuration key names.
[[nodiscard]] std::unique_ptr<FirewallSystem> makeSystemFirewall(const std::u16string& folder);

}  // namespace launcher::firewall
