// velmora-publish: builds and inspects the update server's files. Each command group is one entry
// of the table below.
#include <cstdio>
#include <string_view>
#include <vector>

#include "publish/commands.h"

namespace {

using publish::Command;

// main dispatches from this table and printHelp lists it in the same order, so one new entry gives
// a command both its help and its call. A usage text that runs over two lines indents the second
// one itself, because printHelp indents the first line only.
constexpr Command kCommands[] = {
    {"af",
     "af list FILE | af verify FILE | af extract FILE DIR\n"
     "  af pack DIR FILE [--kind 0|2|3] [--level N] [--data-kind 0|2|3]",
     publish::runAfCommand},
    {"toc", "toc dump FILE", publish::runTocCommand},
    {"kvcd", "kvcd pack IN OUT [--align N] | kvcd unpack IN OUT", publish::runKvcdCommand},
    {"delta", "delta make OLD NEW OUT [--kind 2|3] | delta apply DELTA SOURCE OUT [--level N]",
     publish::runDeltaCommand},
    {"brand",
     "brand LAUNCHER OUT --config FILE [--texts FILE] [--skin DIR] [--public-key FILE] [--next-public-key "
     "FILE]",
     publish::runBrandCommand},
    {"sample", "sample OUTDIR --versions N --size BYTES [--seed S]", publish::runSampleCommand},
    {"release", "release TREE [VERSION ...] [options]  (release --help)", publish::runReleaseCommand},
    {"digest", "digest DIR", publish::runDigestCommand},
    {"keygen", "keygen KEYFILE  (private key in KEYFILE, public key in KEYFILE.pub)",
     publish::runKeygenCommand},
};

void printHelp() {
    std::printf("usage: velmora-publish COMMAND ...\n");
    for (const Command& command : kCommands) {
        // A string_view need not end in a zero, so its length is passed as the precision, which
        // printf expects as an int.
        std::printf("  %.*s\n", static_cast<int>(command.usage.size()), command.usage.data());
    }
}

}  // namespace

// The views point into argv, which lasts as long as the process, so commands may keep them without
// copying.
int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        printHelp();
        return publish::fail("no command given");
    }
    // Help that was asked for counts as success, while the same text after an empty command line
    // ends in fail.
    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
        printHelp();
        return 0;
    }
    for (const Command& command : kCommands) {
        if (command.name == arguments[0]) {
            // The command's own name is cut off: for "kvcd pack IN OUT", runKvcdCommand receives
            // pack, IN and OUT.
            return command.run(std::span<const std::string_view>(arguments).subspan(1));
        }
    }
    return publish::fail("unknown command " + std::string(arguments[0]) + " (see --help)");
}
