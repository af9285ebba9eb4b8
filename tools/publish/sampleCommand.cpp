/*
 * Reads the "sample" command line, checks it and hands the numbers to writeSampleGame, then prints
 * the versions made. Usage errors return 2 with the usage text on stderr, while a requested help
 * goes to stdout and returns 0.
 */
#include <cstdio>
#include <string>

#include "publish/commandOptions.h"
#include "publish/sampleGame.h"
#include "publish/commands.h"

namespace publish {

namespace {
const char kUsage[] =
    "usage: velmora-publish sample OUTDIR --versions N --size BYTES [--seed S]\n"
    "  Writes a synthetic game in N versions, one folder per version named by the version\n"
    "  (1.0.0, 1.1.0, ...). BYTES is the first version's game data (suffix K, M or G).\n";
}  // namespace

int runSampleCommand(Arguments args) {
    CommandOptions options;
    std::string error;
    if (!options.parse(args, {"versions", "size", "seed"}, {"help"}, error)) {
        std::fprintf(stderr, "sample: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.has("help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Each check below guards the next through short-circuiting: value() is asked for only after
    // has() has confirmed the option.
    SampleOptions sample;
    uint64_t versions = 0;
    if (options.positional().size() != 1 || !options.has("versions") || !options.has("size") ||
        !parseByteCount(options.value("versions"), versions) || versions < 1 || versions > 1000 ||
        !parseByteCount(options.value("size"), sample.size) ||
        (options.has("seed") && !parseByteCount(options.value("seed"), sample.seed))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Safe to narrow, since the test above has limited the count to 1 through 1000.
    sample.versions = static_cast<int>(versions);
    std::vector<std::string> names;
    if (!writeSampleGame(options.positional()[0], sample, names, error)) {
        return fail("sample: " + error);
    }
    // Reached only when every version was written, so stdout lists complete folders only.
    for (const std::string& name : names)
        std::printf("%s\n", name.c_str());
    return 0;
}

}  // namespace publish
