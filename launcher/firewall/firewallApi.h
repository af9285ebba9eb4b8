#pragma once
// The firewall as the launcher's rule logic sees it: the rules generation (a policy with current
// profiles and a collection of rules) and the older profile generation (a current profile with
// authorised applications). Every call answers a result code; a negative one is a failure that
// the caller logs and passes on. A backend implements what its system has (nftables on Linux,
// an in-memory firewall for tests); a generation the system lacks answers classNotRegistered
// when it is created.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::firewall {

using HResult = std::int32_t;

[[nodiscard]] constexpr HResult resultCode(std::uint32_t bits) {
    return static_cast<HResult>(bits);
}
[[nodiscard]] constexpr bool failed(HResult result) {
    return result < 0;
}

namespace results {
inline constexpr HResult ok = 0;
inline constexpr HResult fail = resultCode(0x80004005);
inline constexpr HResult invalidArgument = resultCode(0x80070057);
inline constexpr HResult accessDenied = resultCode(0x80070005);
inline constexpr HResult outOfMemory = resultCode(0x8007000E);
inline constexpr HResult classNotRegistered = resultCode(0x80040154);
// What looking up an application that is not in the collection answers.
inline constexpr HResult notFound = resultCode(0x80070002);
}  // namespace results

namespace profileTypes {
inline constexpr std::int32_t domain = 1;
inline constexpr std::int32_t privateNetwork = 2;
inline constexpr std::int32_t publicNetwork = 4;
}  // namespace profileTypes

namespace protocols {
inline constexpr std::int32_t icmp = 1;
inline constexpr std::int32_t tcp = 6;
inline constexpr std::int32_t udp = 17;
inline constexpr std::int32_t any = 256;
}  // namespace protocols

inline constexpr std::int32_t directionIn = 1;
inline constexpr std::int32_t directionOut = 2;
inline constexpr std::int32_t actionBlock = 0;
inline constexpr std::int32_t actionAllow = 1;
// Ports and addresses that are not limited.
inline constexpr std::u16string_view everything = u"*";

// One rule of the rules generation. Reading a rule from the system fills what could be read; a
// field whose read failed stays empty. A new rule carries the system's defaults.
struct FirewallRule {
    std::optional<std::u16string> applicationName;
    std::optional<std::u16string> name;
    std::optional<std::u16string> description;
    std::optional<std::int32_t> protocol;
    std::optional<std::u16string> localPorts;
    std::optional<std::u16string> remotePorts;
    std::optional<std::u16string> localAddresses;
    std::optional<std::u16string> remoteAddresses;
    std::optional<std::u16string> icmpTypes;
    std::optional<std::int32_t> direction;
    std::optional<std::int32_t> profiles;
    std::optional<bool> enabled;
    std::optional<std::int32_t> action;
    std::optional<std::vector<std::u16string>> interfaces;
    std::optional<std::u16string> interfaceTypes;
    std::optional<std::u16string> grouping;
    std::optional<bool> edgeTraversal;
};

// An entry of a rule collection: a rule, or an object that is not one (skipped by readers).
using RuleItem = std::optional<FirewallRule>;

class RuleCollection {
public:
    virtual ~RuleCollection() = default;
    [[nodiscard]] virtual HResult count(std::int32_t& count) = 0;
    [[nodiscard]] virtual HResult enumerate(std::vector<RuleItem>& items) = 0;
    [[nodiscard]] virtual HResult add(const FirewallRule& rule) = 0;
};

class RulesPolicy {
public:
    virtual ~RulesPolicy() = default;
    // The bit mask of the profile types in force (profileTypes).
    [[nodiscard]] virtual HResult currentProfileTypes(std::int32_t& mask) = 0;
    [[nodiscard]] virtual HResult firewallEnabled(std::int32_t profileType, bool& enabled) = 0;
    // The policy's collection; it lives as long as the policy.
    [[nodiscard]] virtual HResult rules(RuleCollection*& collection) = 0;
};

class AuthorisedApplication {
public:
    virtual ~AuthorisedApplication() = default;
    [[nodiscard]] virtual HResult setProcessImageFileName(std::u16string_view path) = 0;
    [[nodiscard]] virtual HResult setName(std::u16string_view name) = 0;
    [[nodiscard]] virtual HResult enabled(bool& enabled) = 0;
};

class AuthorisedApplications {
public:
    virtual ~AuthorisedApplications() = default;
    // A failure means the path is not in the collection.
    [[nodiscard]] virtual HResult item(std::u16string_view imagePath,
                                       std::unique_ptr<AuthorisedApplication>& application) = 0;
    [[nodiscard]] virtual HResult add(AuthorisedApplication& application) = 0;
};

class FirewallProfile {
public:
    virtual ~FirewallProfile() = default;
    [[nodiscard]] virtual HResult firewallEnabled(bool& enabled) = 0;
    // The profile's collection; it lives as long as the profile.
    [[nodiscard]] virtual HResult authorisedApplications(AuthorisedApplications*& applications) = 0;
};

class ProfilePolicy {
public:
    virtual ~ProfilePolicy() = default;
    [[nodiscard]] virtual HResult currentProfile(std::unique_ptr<FirewallProfile>& profile) = 0;
};

class FirewallManager {
public:
    virtual ~FirewallManager() = default;
    [[nodiscard]] virtual HResult localPolicy(std::unique_ptr<ProfilePolicy>& policy) = 0;
};

// The system's firewall: where the objects of both generations come from.
class FirewallSystem {
public:
    FirewallSystem() = default;
    FirewallSystem(const FirewallSystem&) = delete;
    FirewallSystem& operator=(const FirewallSystem&) = delete;
    virtual ~FirewallSystem() = default;

    [[nodiscard]] virtual HResult createRulesPolicy(std::unique_ptr<RulesPolicy>& policy) = 0;
    // A new rule with the system's defaults, to be filled and added to a collection.
    [[nodiscard]] virtual HResult createRule(FirewallRule& rule) = 0;
    [[nodiscard]] virtual HResult createManager(std::unique_ptr<FirewallManager>& manager) = 0;
    [[nodiscard]] virtual HResult createAuthorisedApplication(
        std::unique_ptr<AuthorisedApplication>& application) = 0;
};

}  // namespace launcher::firewall
