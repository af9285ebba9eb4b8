#pragma once
// What the launcher reads from and writes to nftables: the input chains of the ruleset, whether
// each drops what no rule accepts, and the accept rules the launcher adds to them, one per
// program and protocol, each carrying the program's path as its comment.
//
// An accept verdict ends only its own chain: a packet goes on to every other base chain of the
// hook. So a program's rule must sit in each chain that would drop its traffic; a table of the
// launcher's own could not open anything.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::firewall {

struct PortRange {
    std::uint16_t first;
    std::uint16_t last;
    friend bool operator==(const PortRange&, const PortRange&) = default;
};
// Sorted, with overlapping and adjacent ranges merged.
using PortList = std::vector<PortRange>;

[[nodiscard]] PortList normalisedPorts(PortList ports);
// "6881-6889, 7000": ports and ranges separated by commas, blanks allowed. Empty text: no ports.
[[nodiscard]] std::optional<PortList> parsePortList(std::string_view text);
// The same form, for logs and rule listings.
[[nodiscard]] std::string portListText(const PortList& ports);

struct NftRule {
    std::uint64_t handle = 0;
    std::string comment;
    // "tcp" or "udp" for a rule of the launcher's shape (one destination-port match, accept).
    std::string protocol;
    PortList ports;
    bool launcherShape = false;
};

struct NftChain {
    std::string family;
    std::string table;
    std::string name;
    std::vector<NftRule> rules;
};

// The input chains (families ip, ip6, inet) that drop or reject by policy or by an
// unconditional last rule: the firewall is on exactly when there is one.
struct NftRuleset {
    std::vector<NftChain> droppingChains;
};

// From the JSON listing of the whole ruleset. False when the text is not such a listing.
[[nodiscard]] bool parseRuleset(std::string_view json, NftRuleset& ruleset);

// One transaction that gives every dropping chain exactly one rule accepting `ports` of
// `protocol` for the program `comment`, at the chain's start, removing earlier ones. Empty when
// there is nothing to change.
[[nodiscard]] std::string replaceRulesCommand(const NftRuleset& ruleset, std::string_view comment,
                                              std::string_view protocol, const PortList& ports);

}  // namespace launcher::firewall
