#pragma once
// FirewallHelper: whether the launcher and the game client of an installation may accept
// incoming TCP and UDP traffic, and the rules that let them. It prefers the rules generation of
// the firewall and falls back to the profile generation only where the first is not there.
// One helper serves one check and at most one set.
#include <string>
#include <string_view>

#include "launcher/firewall/firewallApi.h"

namespace launcher::firewall {

// What checkRules and setRules answer besides the failures of the calls they make.
namespace checkResults {
inline constexpr HResult rulesSet = 0;
inline constexpr HResult missing = 1;
inline constexpr HResult alreadySet = resultCode(0x10000001);
inline constexpr HResult turnedOff = resultCode(0x10000002);
}  // namespace checkResults

// The name and description of every rule and authorised application the launcher adds.
inline constexpr std::u16string_view ruleName = u"Velmora";
inline constexpr std::u16string_view launcherProgram = u"roreravuru.exe";
inline constexpr std::u16string_view clientProgram = u"vodaza.exe";

class FirewallHelper {
public:
    // `folder` ends in a path separator; the programs' paths are the folder and their names.
    FirewallHelper(FirewallSystem& system, std::u16string folder);
    FirewallHelper(const FirewallHelper&) = delete;
    FirewallHelper& operator=(const FirewallHelper&) = delete;
    ~FirewallHelper();

    // missing, alreadySet, turnedOff, fail without a firewall interface, or a call's failure.
    [[nodiscard]] HResult checkRules();
    // rulesSet, fail without a firewall interface, or a call's failure (accessDenied: the
    // launcher lacks the rights).
    [[nodiscard]] HResult setRules();

    [[nodiscard]] std::u16string launcherPath() const { return folder_ + std::u16string(launcherProgram); }
    [[nodiscard]] std::u16string clientPath() const { return folder_ + std::u16string(clientProgram); }

private:
    [[nodiscard]] HResult WFInitializePolicy();
    [[nodiscard]] HResult WFInitializeProfile();
    [[nodiscard]] HResult WFCheckRulesPolicy();
    [[nodiscard]] HResult WFCheckRulesProfile();
    [[nodiscard]] HResult WFIsOn(bool& on);
    [[nodiscard]] HResult WFAppIsEnabled(std::u16string_view path, bool& enabled);
    [[nodiscard]] HResult WFSetRulesPolicy();
    [[nodiscard]] HResult WFSetRulesProfile();
    [[nodiscard]] HResult WFCreateRulePolicy(RuleCollection& rules, std::u16string_view path,
                                             std::int32_t protocol, std::int32_t profiles);
    [[nodiscard]] HResult WFAddAppProfile(std::u16string_view path);

    FirewallSystem& system_;
    std::unique_ptr<RulesPolicy> policy_;
    std::unique_ptr<FirewallProfile> profile_;
    std::u16string folder_;
};

// The log line that lists one rule: each field followed by "| ", unreadable fields left out.
[[nodiscard]] std::string ruleListing(const FirewallRule& rule);

}  // namespace launcher::firewall
