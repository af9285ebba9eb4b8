/*
 * Turns the JSON listing of an nftables ruleset into the input chains that block traffic, and
 * builds the JSON commands that open ports in them. parseRuleset collects the input chains,
 * attaches the listed rules to them and keeps only the chains that drop. replaceRulesCommand then
 * compares the rules found there with the wanted ports and answers a command text, or empty text.
 * Port lists are compared by plain equality, so both sides have to be in the form normalisedPorts
 * gives. The functions keep no state and run nothing themselves.
 */
#include "launcher/firewall/linux/nftablesRuleset.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace launcher::firewall {

namespace {

using Json = nlohmann::json;

bool inputFamily(const std::string& family) {
    return family == "ip" || family == "ip6" || family == "inet";
}

// Empty for anything but a whole number from 0 to 65535. The value is checked as 64 bits before
// the cast, so 65536 is refused instead of wrapping to 0; strings and negative numbers fail the
// type check.
std::optional<std::uint16_t> port(const Json& value) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value.get<std::uint64_t>());
}

// A port, a range, or a set of ports and ranges.
bool readPorts(const Json& value, PortList& ports) {
    if (const auto single = port(value)) {
        ports.push_back({*single, *single});
        return true;
    }
    if (!value.is_object())
        return false;
    // The const operator[] requires the key to exist, so contains has to come first.
    if (value.contains("range")) {
        const Json& range = value["range"];
        if (!range.is_array() || range.size() != 2)
            return false;
        const auto first = port(range[0]);
        const auto last = port(range[1]);
        if (!first || !last || *first > *last)
            return false;
        ports.push_back({*first, *last});
        return true;
    }
    if (value.contains("set") && value["set"].is_array()) {
        // Elements go through the same function: 80 and a range of 7000 to 7010 append 80-80 and
        // 7000-7010. One unreadable element refuses the whole set, though ports may by then hold
        // the elements before it; readShape discards its list in that case.
        for (const Json& element : value["set"])
            if (!readPorts(element, ports))
                return false;
        return true;
    }
    return false;
}

// "match the destination port of tcp or udp, accept", nothing else.
void readShape(const Json& expressions, NftRule& rule) {
    // The rule is written only after the last check, so it is never half filled. A third
    // expression, such as a counter, is enough to leave launcherShape false.
    if (!expressions.is_array() || expressions.size() != 2 || !expressions[1].contains("accept"))
        return;
    const Json& match = expressions[0].value("match", Json::object());
    const Json& payload = match.value("left", Json::object()).value("payload", Json::object());
    const std::string protocol = payload.value("protocol", "");
    if (payload.value("field", "") != "dport" || (protocol != "tcp" && protocol != "udp"))
        return;
    const std::string op = match.value("op", "");
    if (op != "==" && op != "in")
        return;
    PortList ports;
    if (!match.contains("right") || !readPorts(match["right"], ports))
        return;
    rule.protocol = protocol;
    // Normalised so that replaceRulesCommand can compare with ==: 7001 and 7000 in the listing
    // become 7000-7001.
    rule.ports = normalisedPorts(std::move(ports));
    rule.launcherShape = true;
}

// A last rule that drops or rejects whatever reaches it, counted or logged on the way.
bool dropsEverything(const Json& expressions) {
    if (!expressions.is_array() || expressions.empty())
        return false;
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        const Json& expression = expressions[i];
        if (!expression.is_object() || expression.size() != 1)
            return false;
        const std::string kind = expression.begin().key();
        const bool last = i + 1 == expressions.size();
        // The verdict must come last, and only counter and log may stand before it, since a match
        // there would make the drop conditional. Counter then drop passes; match then drop does
        // not.
        if (last ? kind != "drop" && kind != "reject" : kind != "counter" && kind != "log")
            return false;
    }
    return true;
}

// A chain while the listing is being read. The policy is known as soon as the chain appears, the
// last rule only when all rules have been seen, so each has its own flag.
struct ListedChain {
    NftChain chain;
    bool dropPolicy = false;
    bool lastRuleDrops = false;
};

// Writes a set even for a single port, a form that readPorts reads back.
Json portsValue(const PortList& ports) {
    Json elements = Json::array();
    for (const PortRange& range : ports) {
        if (range.first == range.last)
            elements.push_back(range.first);
        else
            elements.push_back({{"range", {range.first, range.last}}});
    }
    return {{"set", elements}};
}

Json ruleLocation(const NftChain& chain) {
    return {{"family", chain.family}, {"table", chain.table}, {"chain", chain.name}};
}

}  // namespace

// Sorting by first port makes one pass enough, because a range can then only touch the last merged
// one. 7006, 7000-7005 and 7003 come out as 7000-7006.
PortList normalisedPorts(PortList ports) {
    std::sort(ports.begin(), ports.end(), [](const PortRange& a, const PortRange& b) {
        return a.first < b.first || (a.first == b.first && a.last < b.last);
    });
    PortList merged;
    for (const PortRange& range : ports) {
        // The sum is taken in int, so after a range ending at 65535 it is 65536 and does not wrap
        // to 0. The larger end is kept because a range may lie wholly inside the one before it.
        if (!merged.empty() && static_cast<int>(range.first) <= static_cast<int>(merged.back().last) + 1)
            merged.back().last = std::max(merged.back().last, range.last);
        else
            merged.push_back(range);
    }
    return merged;
}

// No value means malformed text, while an empty list means that no ports are named. One bad item
// refuses the whole text.
std::optional<PortList> parsePortList(std::string_view text) {
    PortList ports;
    const auto number = [](std::string_view digits) -> std::optional<std::uint16_t> {
        while (!digits.empty() && digits.front() == ' ')
            digits.remove_prefix(1);
        while (!digits.empty() && digits.back() == ' ')
            digits.remove_suffix(1);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars stops at the first character that is no digit, so the check of end refuses
        // "70x". Port 0 is refused here, although a listing may contain it.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == 0 ||
            value > 65535)
            return std::nullopt;
        return static_cast<std::uint16_t>(value);
    };
    if (text.find_first_not_of(' ') == std::string_view::npos)
        return ports;
    // For "6881-6889, 7000" the first round takes 6881-6889 and the second takes " 7000", whose
    // blank is stripped by number. A comma at the very end leaves an empty item, which is refused.
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const auto first = number(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : number(item.substr(dash + 1));
        if (!first || !last || *first > *last)
            return std::nullopt;
        ports.push_back({*first, *last});
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return normalisedPorts(std::move(ports));
}

// The ranges 7000-7010 and 7020-7020 give "7000-7010,7020".
std::string portListText(const PortList& ports) {
    std::string text;
    for (const PortRange& range : ports) {
        if (!text.empty())
            text += ',';
        text += std::to_string(range.first);
        if (range.last != range.first)
            text += '-' + std::to_string(range.last);
    }
    return text;
}

// The ruleset is written only after the whole listing has been read, so on false it keeps its
// former content.
bool parseRuleset(std::string_view text, NftRuleset& ruleset) {
    // Without exceptions, bad syntax gives a discarded value. The value calls further down still
    // throw on a wrong type, which the catch turns into false.
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("nftables") ||
        !document["nftables"].is_array())
        return false;
    std::vector<ListedChain> chains;
    try {
        for (const Json& item : document["nftables"]) {
            if (item.contains("chain")) {
                const Json& chain = item["chain"];
                const std::string family = chain.value("family", "");
                if (chain.value("hook", "") != "input" || !inputFamily(family))
                    continue;
                ListedChain listed;
                listed.chain = {family, chain.value("table", ""), chain.value("name", ""), {}};
                listed.dropPolicy = chain.value("policy", "") == "drop";
                chains.push_back(std::move(listed));
            } else if (item.contains("rule")) {
                const Json& rule = item["rule"];
                // A rule counts only if its chain was listed before it; rules of chains that were
                // not kept find no owner and are skipped. All three names are compared because a
                // chain name may repeat in other tables and families.
                const auto owner = std::find_if(chains.begin(), chains.end(), [&](const ListedChain& listed) {
                    return listed.chain.family == rule.value("family", "") &&
                           listed.chain.table == rule.value("table", "") &&
                           listed.chain.name == rule.value("chain", "");
                });
                if (owner == chains.end())
                    continue;
                NftRule parsed;
                parsed.handle = rule.value("handle", std::uint64_t{0});
                parsed.comment = rule.value("comment", "");
                const Json expressions = rule.value("expr", Json::array());
                readShape(expressions, parsed);
                // Overwritten by every rule of the chain, so after the loop it speaks for the last
                // one listed.
                owner->lastRuleDrops = dropsEverything(expressions);
                owner->chain.rules.push_back(std::move(parsed));
            }
        }
    } catch (const Json::exception&) {
        return false;
    }
    ruleset.droppingChains.clear();
    for (ListedChain& listed : chains)
        if (listed.dropPolicy || listed.lastRuleDrops)
            ruleset.droppingChains.push_back(std::move(listed.chain));
    return true;
}

std::string replaceRulesCommand(const NftRuleset& ruleset, std::string_view comment,
                                std::string_view protocol, const PortList& ports) {
    Json commands = Json::array();
    bool changes = false;
    for (const NftChain& chain : ruleset.droppingChains) {
        std::vector<const NftRule*> ours;
        // A rule with this comment but another shape is replaced too. One of the launcher's shape
        // for the other protocol stays, so tcp and udp can be set by separate calls.
        for (const NftRule& rule : chain.rules)
            if (rule.comment == comment && (!rule.launcherShape || rule.protocol == protocol))
                ours.push_back(&rule);
        // The ports passed in must be normalised: 7000 and 7001 as two ranges never equal the
        // 7000-7001 from the listing, and every call would replace the rule again. Two matching
        // rules do not count as in place either; both are deleted and one is inserted.
        const bool inPlace = ours.size() == 1 && ours.front()->launcherShape && ours.front()->ports == ports;
        if (inPlace)
            continue;
        changes = true;
        for (const NftRule* rule : ours) {
            Json location = ruleLocation(chain);
            location["handle"] = rule->handle;
            commands.push_back({{"delete", {{"rule", location}}}});
        }
        Json rule = ruleLocation(chain);
        rule["comment"] = std::string(comment);
        const Json payload = {{"payload", {{"protocol", std::string(protocol)}, {"field", "dport"}}}};
        rule["expr"] =
            Json::array({Json{{"match", {{"op", "=="}, {"left", payload}, {"right", portsValue(ports)}}}},
                         Json{{"accept", nullptr}}});
        // Inserted at the front, because a rule placed after a final drop would never be reached.
        commands.push_back({{"insert", {{"rule", rule}}}});
    }
    if (!changes)
        return {};
    return Json{{"nftables", commands}}.dump();
}

}  // namespace launcher::firewall
