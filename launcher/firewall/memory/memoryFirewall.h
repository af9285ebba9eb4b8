#pragma once
// A firewall held in memory: either generation, any profile switched off, any rule (also ones
// that are not rules or cannot be read), and any call made to fail with a chosen result. Tests
// set up the state, run the launcher's logic and look at what it left.
#include <map>
#include <string>
#include <vector>

#include "launcher/firewall/firewallApi.h"

namespace launcher::firewall {

enum class FirewallCall {
    createRulesPolicy,
    createRule,
    createManager,
    createAuthorisedApplication,
    currentProfileTypes,
    firewallEnabled,
    rules,
    ruleCount,
    enumerateRules,
    addRule,
    localPolicy,
    currentProfile,
    profileEnabled,
    authorisedApplications,
    setProcessImageFileName,
    setName,
    applicationEnabled,
    addApplication,
};

struct MemoryApplication {
    std::u16string imagePath;
    std::u16string name;
    bool enabled = true;
};

struct MemoryFirewallState {
    // Which generation the system has: the rules generation, else the profile generation.
    bool rulesGeneration = true;
    // Rules generation.
    std::int32_t currentProfiles = profileTypes::privateNetwork;
    std::int32_t enabledProfiles =
        profileTypes::domain | profileTypes::privateNetwork | profileTypes::publicNetwork;
    std::vector<RuleItem> rules;
    // Profile generation.
    bool profileEnabled = true;
    std::vector<MemoryApplication> applications;
    // Calls that fail, with what they answer.
    std::map<FirewallCall, HResult> failures;
    // Every call made, in order.
    std::vector<FirewallCall> calls;
};

class MemoryFirewall final : public FirewallSystem {
public:
    explicit MemoryFirewall(MemoryFirewallState& state) : state_(state) {}

    HResult createRulesPolicy(std::unique_ptr<RulesPolicy>& policy) override;
    HResult createRule(FirewallRule& rule) override;
    HResult createManager(std::unique_ptr<FirewallManager>& manager) override;
    HResult createAuthorisedApplication(std::unique_ptr<AuthorisedApplication>& application) override;

private:
    MemoryFirewallState& state_;
};

// The outcome of one call of `state`: its failure when one was chosen, else ok. Records the call.
[[nodiscard]] HResult memoryCall(MemoryFirewallState& state, FirewallCall call);

}  // namespace launcher::firewall
