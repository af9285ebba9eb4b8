/*
 * Prints the digest of a version folder as one line of upper-case hex, by collecting the game
 * files and then handing that set to computeDigest.
 */
#include <cctype>
#include <cstdio>
#include <string>

#include "publish/gameFiles.h"
#include "publish/commands.h"

namespace publish {

int runDigestCommand(Arguments args) {
    // A lone "--help" prints the usage to stdout and returns 0; a wrong argument count sends it to
    // stderr and returns 2. Failures of the work itself return 1 through fail.
    if (args.size() != 1 || args[0] == "--help") {
        std::fputs(
            "usage: velmora-publish digest DIR\n"
            "  Prints the data identity of a version folder as installed: what the launcher's\n"
            "  table of contents stores and the update server names as the version's digest.\n"
            "  The launcher's own files (launcher, updater, companion files, version files,\n"
            "  .toc, patches/, localupdates/, cache/launcher/) are not game data.\n",
            args.size() == 1 ? stdout : stderr);
        return args.size() == 1 ? 0 : 2;
    }
    GameFileSet files;
    Md5Digest digest;
    std::string error;
    if (!collectGameFiles(std::string(args[0]), files, error) ||
        !computeDigest(files, std::string(args[0]), digest, error)) {
        return fail("digest: " + error);
    }
    std::string hex = digest.toHex();
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::printf("%s\n", hex.c_str());
    return 0;
}

}  // namespace publish
