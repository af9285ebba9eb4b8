// The port lists of the client's configuration key and of nftables rules.
#include <gtest/gtest.h>

#include "launcher/firewall/linux/nftablesRuleset.h"

namespace launcher::firewall {
namespace {

TEST(PortList, ParsedSortedAndMerged) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;  // as portListText writes it; none: refused
    };
    const Case cases[] = {
        {"", ""},
        {"  ", ""},
        {"7000", "7000"},
        {"7100-7110, 7000", "7000,7100-7110"},
        {"7000,7001,7002-7005", "7000-7005"},
        {"7000-7010,7005-7020", "7000-7020"},
        {"0", std::nullopt},
        {"70000", std::nullopt},
        {"7010-7000", std::nullopt},
        {"7000,", std::nullopt},
        {"seven", std::nullopt},
        {"7000 7001", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<PortList> ports = parsePortList(c.text);
        ASSERT_EQ(ports.has_value(), c.expected.has_value()) << c.text;
        if (ports) {
            EXPECT_EQ(portListText(*ports), *c.expected) << c.text;
        }
    }
}

}  // namespace
}  // namespace launcher::firewall
