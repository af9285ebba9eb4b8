/*
 * Turns the command line of a release into ReleaseOptions, runs releaseVersions and prints its
 * report. The options are checked one after another before anything is built, and a mistake in
 * them returns 2, while a key that cannot be loaded or a failed release ends in fail. Notes go to
 * the error stream whether or not the release succeeded; the lines for the published versions go
 * to standard output after a success.
 */
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "publish/commandOptions.h"
#include "publish/releaseTree.h"
#include "publish/commands.h"

namespace publish {
namespace fs = std::filesystem;

namespace {

// Goes to standard output for --help and to the error stream after a parse error or a missing
// TREE. The option names are repeated in the parse call of runReleaseCommand, and the two must
// stay in step.
const char kUsage[] =
    "usage: velmora-publish release TREE [VERSION ...] [options]\n"
    "  Publishes versions into the update-server tree TREE (created when missing). Each VERSION\n"
    "  is a version folder named by its version, or NAME=FOLDER; oldest first. A tree that\n"
    "  already holds versions gets each new one as its newest: its full torrent and the step\n"
    "  from the previous newest version are built, nothing else is touched.\n"
    "options:\n"
    "  --launcher-files DIR  roreravuru.exe, zozuzured.exe and the companion files vezadaru.dll,\n"
    "                        vezadaru.x86, pcnsl.exe, vodaza.exe, kvadv.dll, published with their\n"
    "                        .md5 (required for a new tree; later releases keep the tree's)\n"
    "  --marker none|@|#     end roreravuru.exe.md5 with @ (servers closed) or # (players seed)\n"
    "  --error-window on|off off writes /noerror into custom/all.html\n"
    "  --banner-link URL     the link of both banners (new trees; default a placeholder)\n"
    "  --site DIR            the studio's own custom/, pictures/, banners/, news.php and\n"
    "                        patchnotes.htm, copied over the generated ones\n"
    "  --tracker URL         a tracker announced in every new torrent (repeatable)\n"
    "  --mirror URL          the update base of another host serving a copy of TREE, http:// or\n"
    "                        https://; every new torrent names it as a web seed (repeatable)\n"
    "  --piece-size BYTES    torrent piece size (default: chosen by size)\n"
    "  --signing-key FILE    the studio's private key (velmora-publish keygen): NAME.sig beside\n"
    "                        every launcher file, latest.version and update information, also\n"
    "                        for what the tree already holds; required once a tree is signed\n"
    "Everything is built beside TREE and moved in at the end, latest.version last; a failure\n"
    "leaves TREE unchanged.\n";

// Splits at the first '=' unless the whole argument is an existing folder, so a folder with '=' in
// its name can still be given directly. "1.2=/builds/new" gives the name 1.2 and the folder
// /builds/new.
VersionInput versionInput(const std::string& arg) {
    std::error_code code;
    const size_t equals = arg.find('=');
    if (equals != std::string::npos && !fs::is_directory(arg, code))
        return {arg.substr(0, equals), arg.substr(equals + 1)};
    // A trailing slash leaves a path without a file name, and the version name would be empty.
    // "builds/1.2/" therefore goes through its parent path, "builds/1.2", to give 1.2. The folder
    // itself is passed on as typed.
    fs::path folder = fs::path(arg).lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    return {folder.filename().string(), fs::path(arg)};
}

std::string upperHex(const Md5Digest& digest) {
    std::string hex = digest.toHex();
    // std::toupper is undefined for negative values other than EOF, hence the step through
    // unsigned char.
    for (char& c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

}  // namespace

int runReleaseCommand(Arguments args) {
    CommandOptions options;
    std::string error;
    if (!options.parse(args,
                       {"launcher-files", "marker", "error-window", "banner-link", "site", "tracker",
                        "mirror", "piece-size", "signing-key"},
                       {"help"}, error)) {
        std::fprintf(stderr, "release: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.has("help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.positional().empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    ReleaseOptions release;
    // The first positional argument is the tree, so versions start at index 1. Their order is kept
    // because releaseVersions builds each step from the version before it. There may be none, for
    // example when only the marker of an existing tree changes.
    for (size_t i = 1; i < options.positional().size(); ++i)
        release.versions.push_back(versionInput(options.positional()[i]));
    release.launcherFiles = options.value("launcher-files");
    // Without the option release.marker stays unset, which makes releaseVersions keep the marker
    // the tree already has. An explicit "none" sets it and so takes an existing marker away.
    if (options.has("marker")) {
        LauncherMarker marker;
        if (!parseLauncherMarker(options.value("marker"), marker)) {
            std::fprintf(stderr, "release: --marker takes none, @ or #\n");
            return 2;
        }
        release.marker = marker;
    }
    if (options.has("error-window")) {
        const std::string value = options.value("error-window");
        if (value != "on" && value != "off") {
            std::fprintf(stderr, "release: --error-window takes on or off\n");
            return 2;
        }
        // The sense is inverted here: "off" sets the flag, "on" clears it.
        release.site.noErrorWindow = value == "off";
    }
    // Assigned only when given, because an empty value would overwrite the default link.
    if (options.has("banner-link"))
        release.site.bannerLink = options.value("banner-link");
    release.site.studioFiles = options.value("site");
    release.torrent.trackers = options.values("tracker");
    release.torrent.mirrors = options.values("mirror");
    for (const std::string& mirror : release.torrent.mirrors) {
        // The launcher's HTTP seeding only speaks these; anything else would be a dead seed.
        if (!mirror.starts_with("http://") && !mirror.starts_with("https://")) {
            std::fprintf(stderr, "release: --mirror takes an http:// or https:// address: %s\n",
                         mirror.c_str());
            return 2;
        }
    }
    if (options.has("piece-size")) {
        uint64_t size = 0;
        // libtorrent wants a power of two of at least 16 KiB.
        if (!parseByteCount(options.value("piece-size"), size) || size < 16384 || size > (1u << 30) ||
            (size & (size - 1)) != 0) {
            std::fprintf(stderr, "release: --piece-size must be a power of two from 16K to 1G\n");
            return 2;
        }
        release.torrent.pieceSize = static_cast<int>(size);
    }

    // release holds just a pointer to the key, so the key is declared out here, where it outlives
    // the call of releaseVersions.
    std::optional<signature::SigningKey> signingKey;
    if (options.has("signing-key")) {
        signingKey = signature::SigningKey::load(options.value("signing-key"), error);
        if (!signingKey)
            return fail("release: " + error);
        release.signingKey = &*signingKey;
    }

    // The steady clock does not jump when the system time is set, so the duration cannot come out
    // negative.
    const auto start = std::chrono::steady_clock::now();
    ReleaseReport report;
    const bool ok = releaseVersions(options.positional()[0], release, report, error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Printed before the result is tested, because notes gathered while the inputs were checked
    // may help to explain a later failure.
    for (const std::string& note : report.notes)
        std::fprintf(stderr, "note: %s\n", note.c_str());
    if (!ok) {
        return fail("release: " + error);
    }
    uint64_t total = 0;
    for (const PublishedVersion& version : report.versions) {
        total += version.gameBytes;
        // Sizes are shown in millions of bytes, not in units of 1024 * 1024: 2500000 bytes print
        // as 2.5 MB.
        std::printf("%s %s  %.1f MB of game data", version.name.c_str(), upperHex(version.digest).c_str(),
                    version.gameBytes / 1e6);
        // stepFrom is empty for the first version of a new tree, which has no predecessor and so
        // no step to report.
        if (!version.stepFrom.empty()) {
            const StepStatistics& s = version.step;
            std::printf(
                "; step from %s: %d archive deltas, %d file deltas, %d whole files, %d deleted, "
                "%d unchanged, %.2f MB",
                version.stepFrom.c_str(), s.archiveDeltas, s.fileDeltas, s.wholeFiles, s.deleted, s.unchanged,
                s.bytes / 1e6);
        }
        // The line ends here because the step part above is optional.
        std::printf("\n");
    }
    // A release without versions has a total of 0 and prints no rate; the test of seconds keeps
    // the division from meeting a zero. 500 MB in 4 s prints 125.0 MB/s.
    if (total > 0 && seconds > 0)
        std::printf("published %.1f MB of game data in %.1f s (%.1f MB/s)\n", total / 1e6, seconds,
                    total / 1e6 / seconds);
    return 0;
}

}  // namespace publish
