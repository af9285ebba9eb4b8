// kvcd pack | unpack: the checksummed container.
#include <string>

#include "archive/kvcdContainer.h"
#include "publish/commands.h"

namespace publish {

// Both directions hold the input and the result in memory and write OUT as the last step, so an
// unreadable input or a failed conversion leaves an existing OUT as it was.
int runKvcdCommand(Arguments arguments) {
    static constexpr std::string_view kOptions[] = {"align"};
    ParsedArguments parsed;
    std::string error;
    if (!parsed.parse(arguments, kOptions, error))
        return fail(error);
    const auto& args = parsed.positional();
    if (args.size() != 3 || (args[0] != "pack" && args[0] != "unpack")) {
        return fail("usage: kvcd pack IN OUT [--align N] | kvcd unpack IN OUT");
    }
    std::vector<uint8_t> input, output;
    if (!readFileBytes(std::filesystem::path(args[1]), input))
        return fail("cannot read " + std::string(args[1]));
    if (args[0] == "pack") {
        uint64_t alignment = 1;
        // A power of two has one set bit, so subtracting one and masking leaves zero: 16 & 15 is 0
        // and passes, 12 & 11 is 8 and is refused.
        if (!parsed.number("align", 0, 1u << 30, 1, alignment) || (alignment & (alignment - 1)) != 0) {
            return fail("--align must be a power of two");
        }
        if (!packContainer(output, input, static_cast<uint32_t>(alignment)))
            return fail("cannot pack " + std::string(args[1]));
    } else {
        // unpackContainer takes no alignment, so the option is refused here instead of being
        // silently ignored.
        if (parsed.option("align"))
            return fail("--align applies to kvcd pack only");
        if (!unpackContainer(input, output))
            return fail(std::string(args[1]) + " is not a valid KVCD container");
    }
    if (!writeFileBytes(std::filesystem::path(args[2]), output))
        return fail("cannot write " + std::string(args[2]));
    return 0;
}

}  // namespace publish
