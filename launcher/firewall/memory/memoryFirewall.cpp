/*
 * Plays a firewall out of one MemoryFirewallState, which MemoryFirewall and the objects it creates
 * share by reference. Calls other than the application lookup go through memoryCall, which records
 * them and answers the chosen failure or ok. createRulesPolicy leads to a MemoryPolicy and its
 * rules; createManager leads through a policy and a profile to the applications. The state has to
 * outlive all these objects, and nothing here locks it.
 */
#include "launcher/firewall/memory/memoryFirewall.h"

#include <algorithm>

namespace launcher::firewall {

namespace {

// Works directly on the shared list, so a rule added here shows in every other collection over the
// same state.
class MemoryRules final : public RuleCollection {
public:
    explicit MemoryRules(MemoryFirewallState& state) : state_(state) {}

    HResult count(std::int32_t& count) override {
        // Set even when the call is made to fail, whereas enumerate leaves its output alone on
        // failure.
        count = static_cast<std::int32_t>(state_.rules.size());
        return memoryCall(state_, FirewallCall::ruleCount);
    }
    HResult enumerate(std::vector<RuleItem>& items) override {
        const HResult result = memoryCall(state_, FirewallCall::enumerateRules);
        // Replaces what items held before instead of adding to it.
        if (!failed(result))
            items = state_.rules;
        return result;
    }
    HResult add(const FirewallRule& rule) override {
        // Recorded before the outcome is looked at, so a failed add shows in calls but not in
        // rules.
        const HResult result = memoryCall(state_, FirewallCall::addRule);
        if (!failed(result))
            state_.rules.emplace_back(rule);
        return result;
    }

private:
    MemoryFirewallState& state_;
};

class MemoryPolicy final : public RulesPolicy {
public:
    explicit MemoryPolicy(MemoryFirewallState& state) : state_(state), rules_(state) {}

    HResult currentProfileTypes(std::int32_t& mask) override {
        mask = state_.currentProfiles;
        return memoryCall(state_, FirewallCall::currentProfileTypes);
    }
    HResult firewallEnabled(std::int32_t profileType, bool& enabled) override {
        // With several bits in profileType, a single enabled one is enough for true.
        enabled = (state_.enabledProfiles & profileType) != 0;
        return memoryCall(state_, FirewallCall::firewallEnabled);
    }
    HResult rules(RuleCollection*& collection) override {
        // The collection is a member of this policy, so the pointer is valid only as long as the
        // policy lives.
        collection = &rules_;
        return memoryCall(state_, FirewallCall::rules);
    }

private:
    MemoryFirewallState& state_;
    MemoryRules rules_;
};

// A working copy of one entry: the setters change entry_, never the state. Only
// MemoryApplications::add brings the entry into the state, again as a copy, so later setter calls
// do not reach the stored one.
class MemoryApplicationObject final : public AuthorisedApplication {
public:
    MemoryApplicationObject(MemoryFirewallState& state, MemoryApplication entry)
        : state_(state), entry_(std::move(entry)) {}

    HResult setProcessImageFileName(std::u16string_view path) override {
        // The path is stored even when the call then answers a failure; setName does the same with
        // the name.
        entry_.imagePath = path;
        return memoryCall(state_, FirewallCall::setProcessImageFileName);
    }
    HResult setName(std::u16string_view name) override {
        entry_.name = name;
        return memoryCall(state_, FirewallCall::setName);
    }
    HResult enabled(bool& enabled) override {
        enabled = entry_.enabled;
        return memoryCall(state_, FirewallCall::applicationEnabled);
    }
    [[nodiscard]] const MemoryApplication& entry() const { return entry_; }

private:
    MemoryFirewallState& state_;
    MemoryApplication entry_;
};

class MemoryApplications final : public AuthorisedApplications {
public:
    explicit MemoryApplications(MemoryFirewallState& state) : state_(state) {}

    HResult item(std::u16string_view imagePath,
                 std::unique_ptr<AuthorisedApplication>& application) override {
        // Paths are compared exactly, letter case included, and the first match wins. This lookup
        // has no FirewallCall value, so it leaves no entry in calls and its result depends on the
        // applications alone.
        const auto found =
            std::find_if(state_.applications.begin(), state_.applications.end(),
                         [&](const MemoryApplication& entry) { return entry.imagePath == imagePath; });
        if (found == state_.applications.end())
            return results::notFound;
        application = std::make_unique<MemoryApplicationObject>(state_, *found);
        return results::ok;
    }
    HResult add(AuthorisedApplication& application) override {
        const HResult result = memoryCall(state_, FirewallCall::addApplication);
        // The cast throws std::bad_cast for an object of another class, so only objects made by
        // this firewall can be added. Paths already present are not looked for: adding an object
        // twice gives two entries.
        if (!failed(result))
            state_.applications.push_back(dynamic_cast<MemoryApplicationObject&>(application).entry());
        return result;
    }

private:
    MemoryFirewallState& state_;
};

class MemoryProfile final : public FirewallProfile {
public:
    explicit MemoryProfile(MemoryFirewallState& state) : state_(state), applications_(state) {}

    HResult firewallEnabled(bool& enabled) override {
        enabled = state_.profileEnabled;
        return memoryCall(state_, FirewallCall::profileEnabled);
    }
    HResult authorisedApplications(AuthorisedApplications*& applications) override {
        // Belongs to the profile and ends with it, so the caller has to keep the profile while
        // using the pointer.
        applications = &applications_;
        return memoryCall(state_, FirewallCall::authorisedApplications);
    }

private:
    MemoryFirewallState& state_;
    MemoryApplications applications_;
};

class MemoryProfilePolicy final : public ProfilePolicy {
public:
    explicit MemoryProfilePolicy(MemoryFirewallState& state) : state_(state) {}
    HResult currentProfile(std::unique_ptr<FirewallProfile>& profile) override {
        // On failure the caller's pointer stays as it was; localPolicy and the create functions
        // that hand out objects do likewise.
        const HResult result = memoryCall(state_, FirewallCall::currentProfile);
        if (!failed(result))
            profile = std::make_unique<MemoryProfile>(state_);
        return result;
    }

private:
    MemoryFirewallState& state_;
};

class MemoryManager final : public FirewallManager {
public:
    explicit MemoryManager(MemoryFirewallState& state) : state_(state) {}
    HResult localPolicy(std::unique_ptr<ProfilePolicy>& policy) override {
        const HResult result = memoryCall(state_, FirewallCall::localPolicy);
        if (!failed(result))
            policy = std::make_unique<MemoryProfilePolicy>(state_);
        return result;
    }

private:
    MemoryFirewallState& state_;
};

}  // namespace

// The failures are only read, so a chosen one answers every time until it is taken out of the map.
// With one set for addRule, each add returns it and leaves the rules unchanged, while ruleCount
// still answers ok.
HResult memoryCall(MemoryFirewallState& state, FirewallCall call) {
    state.calls.push_back(call);
    const auto failure = state.failures.find(call);
    return failure == state.failures.end() ? results::ok : failure->second;
}

// Without the rules generation the answer comes before memoryCall, so nothing is recorded and a
// failure chosen for this call has no effect.
HResult MemoryFirewall::createRulesPolicy(std::unique_ptr<RulesPolicy>& policy) {
    if (!state_.rulesGeneration)
        return results::classNotRegistered;
    const HResult result = memoryCall(state_, FirewallCall::createRulesPolicy);
    if (!failed(result))
        policy = std::make_unique<MemoryPolicy>(state_);
    return result;
}

// Whatever the caller had in the rule is discarded, and the defaults are filled in even when the
// call is made to fail.
HResult MemoryFirewall::createRule(FirewallRule& rule) {
    // The system's defaults: allow from any address.
    rule = FirewallRule{};
    rule.localAddresses = std::u16string(everything);
    rule.remoteAddresses = std::u16string(everything);
    rule.action = actionAllow;
    return memoryCall(state_, FirewallCall::createRule);
}

// Does not look at rulesGeneration, so the profile objects can be had in either setting.
HResult MemoryFirewall::createManager(std::unique_ptr<FirewallManager>& manager) {
    const HResult result = memoryCall(state_, FirewallCall::createManager);
    if (!failed(result))
        manager = std::make_unique<MemoryManager>(state_);
    return result;
}

// The new object starts enabled, with an empty path and name that the caller fills in before
// adding it.
HResult MemoryFirewall::createAuthorisedApplication(std::unique_ptr<AuthorisedApplication>& application) {
    const HResult result = memoryCall(state_, FirewallCall::createAuthorisedApplication);
    if (!failed(result))
        application = std::make_unique<MemoryApplicationObject>(state_, MemoryApplication{});
    return result;
}

}  // namespace launcher::firewall
