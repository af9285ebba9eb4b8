/*
 * Builds game versions in memory, writes them out as real files and archives, derives the step or
 * full download from them, and checks an installed folder against the version it should hold. A
 * test describes GameVersion values, gets the target's record from versionRecord, passes it to
 * writeStep or writeFull, and calls expectInstalled once the engine has run. Archive building goes
 * through the shared StoreBuffer, so archives are built one after another. Paths use '/' in the
 * maps and on disk, but '\' in the lists handed to the engine. EngineFixture supplies the folder,
 * state and context that the engine works on.
 */
#pragma once
// Game versions written as real installations (archives and loose files), the step files
// between two of them as a release would publish them, and the engine context over a folder:
// what the patch selection, installation and worker tests build on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archiveFile.h"
#include "archive/deltaMaker.h"
#include "archive/storeBuffer.h"
#include "archive/tableOfContents.h"
#include "config/textTable.h"
#include "engineTestSupport.h"
#include "engine/clientVersionInfo.h"
#include "engine/patchSelection.h"
#include "support/engineState.h"

namespace enginetest {

using Entries = std::vector<std::pair<std::string, std::string>>;

// One version of a game: loose files and archives (paths with '/'), by content.
struct GameVersion {
    std::string name;
    // Keyed by path, so a path occurs once and iteration is sorted, which keeps the lists built
    // from it repeatable.
    std::map<std::string, std::string> loose;
    // Entries stay in a vector because their order counts: writeStep compares them in order and
    // expectInstalled checks them index by index.
    std::map<std::string, Entries> archives;

    // Archives come first, then loose files, each group in path order. kv.version is not added, so
    // the digest stored in that file does not depend on the file itself.
    std::vector<std::u16string> gameFiles() const {
        std::vector<std::u16string> out;
        for (const auto& [path, content] : archives)
            out.push_back(gamePath(path));
        for (const auto& [path, content] : loose)
            out.push_back(gamePath(path));
        return out;
    }
    // Widens one char at a time, so paths must be ASCII. "data/maps/a.bin" becomes
    // "data\maps\a.bin".
    static std::u16string gamePath(const std::string& path) {
        std::u16string out(path.begin(), path.end());
        for (char16_t& c : out) {
            if (c == u'/')
                c = u'\\';
        }
        return out;
    }
};

// Joins the three parts of an archive in memory: header, entry data, table of contents. With h
// header bytes and d data bytes the table starts at offset h + d.
inline std::vector<std::uint8_t> archiveBytes(const Entries& entries, int kind = 2) {
    StoreBuffer& store = StoreBuffer::instance();
    // The store is a single shared instance; data left by an earlier build would otherwise end up
    // in this archive.
    store.reset();
    TocBuilder toc;
    for (const auto& [name, content] : entries) {
        EXPECT_TRUE(addFile(toc, store, kind, bytesOf(content), name, 9));
    }
    BuiltArchive built;
    EXPECT_TRUE(finishArchive(built, store, 0, toc, 9));
    // Has to be read before the reset at the end, which clears the store for the next archive.
    const auto data = store.contents();
    std::vector<std::uint8_t> out(built.headerBytes.size() + data.size() + built.tocBlock.size());
    std::memcpy(out.data(), built.headerBytes.data(), built.headerBytes.size());
    // An archive without entries has no data, and memcpy must not get a null pointer even for zero
    // bytes.
    if (!data.empty())
        std::memcpy(out.data() + built.headerBytes.size(), data.data(), data.size());
    std::memcpy(out.data() + built.headerBytes.size() + data.size(), built.tocBlock.data(),
                built.tocBlock.size());
    store.reset();
    return out;
}

// Uses the launcher's own versionText instead of a literal, so the tests follow its format.
inline std::string versionFileText(const std::string& name, const Md5Digest& digest) {
    launcher::ClientVersionInfo record;
    EXPECT_TRUE(record.setName(name));
    record.digest = digest;
    return launcher::versionText(record);
}

// Writes the version's files below `folder` and answers its data digest.
inline Md5Digest writeVersion(const GameVersion& version, const fs::path& folder) {
    for (const auto& [path, entries] : version.archives)
        writeBytes(folder / path, archiveBytes(entries));
    for (const auto& [path, content] : version.loose)
        writeFile(folder / path, content);
    // The digest is taken from the files on disk, so this has to follow the writes above. The
    // image is only a by-product here and is dropped.
    std::vector<std::uint8_t> image;
    Md5Digest digest;
    EXPECT_TRUE(buildTocImage(version.gameFiles(), folder, image, digest));
    return digest;
}

// Gets the digest by writing a full copy, for "V2" into "reference-V2" below `scratch`. Keep
// `scratch` outside the folder given to writeFull, which would list the copy as part of the
// torrent.
inline launcher::ClientVersionInfo versionRecord(const GameVersion& version, const fs::path& scratch) {
    launcher::ClientVersionInfo record;
    EXPECT_TRUE(record.setName(version.name));
    record.digest = writeVersion(version, scratch / ("reference-" + version.name));
    return record;
}

// The step files from `from` to `to` below `out`: deltas for changed files (however large),
// whole files for new ones (and for names in `whole`), "path.deleted" for removed ones, and
// "kv.version". Answers the torrent's file list as the engine reads it.
inline launcher::TorrentFiles writeStep(const GameVersion& from, const GameVersion& to,
                                        const launcher::ClientVersionInfo& toRecord, const fs::path& out,
                                        const std::vector<std::string>& whole = {}) {
    // Collecting in a sorted map first gives the torrent list a fixed order. If a changes, b
    // stays, c goes and d is new, the map holds "a.delta", "c.deleted", "d" and "kv.version".
    std::map<std::string, std::string> files;  // path -> content
    const DeltaOptions options;
    for (const auto& [path, entries] : to.archives) {
        const auto old = from.archives.find(path);
        const std::vector<std::uint8_t> newBytes = archiveBytes(entries);
        // Tested before the comparison below, so a name in `whole` is published complete even if
        // its content did not change.
        if (old == from.archives.end() || std::find(whole.begin(), whole.end(), path) != whole.end()) {
            files[path] = std::string(newBytes.begin(), newBytes.end());
            continue;
        }
        if (old->second == entries)
            continue;
        // An archive delta is made from two parsed archives, so both versions are built and read
        // back first.
        Archive older, newer;
        EXPECT_TRUE(readArchive(archiveBytes(old->second), older, true));
        EXPECT_TRUE(readArchive(newBytes, newer, true));
        std::vector<std::uint8_t> delta;
        EXPECT_TRUE(makeArchiveDelta(older, newer, options, delta));
        files[path + ".delta"] = std::string(delta.begin(), delta.end());
    }
    // Same order of decisions as for archives, but the delta is made over the raw bytes.
    for (const auto& [path, content] : to.loose) {
        const auto old = from.loose.find(path);
        if (old == from.loose.end() || std::find(whole.begin(), whole.end(), path) != whole.end()) {
            files[path] = content;
            continue;
        }
        if (old->second == content)
            continue;
        std::vector<std::uint8_t> delta;
        EXPECT_TRUE(makeFileDelta(bytesOf(old->second), bytesOf(content), options, delta));
        files[path + ".delta"] = std::string(delta.begin(), delta.end());
    }
    // Archives and loose files are matched separately, so a path must stay in the same map in both
    // versions; otherwise it would be published whole and as deleted at once.
    for (const auto& [path, entries] : from.archives) {
        if (!to.archives.contains(path))
            files[path + ".deleted"] = "";
    }
    for (const auto& [path, content] : from.loose) {
        if (!to.loose.contains(path))
            files[path + ".deleted"] = "";
    }
    // Added in every case, so even a step between equal versions has one file.
    files["kv.version"] = versionFileText(to.name, toRecord.digest);

    launcher::TorrentFiles list;
    for (const auto& [path, content] : files) {
        writeFile(out / path, content);
        // The file is written under its '/' path, while the list carries the '\' form. paths and
        // sizes are parallel: the same index means the same file.
        std::string gamePath = path;
        std::replace(gamePath.begin(), gamePath.end(), '/', '\\');
        list.paths.push_back(gamePath);
        list.sizes.push_back(content.size());
    }
    return list;
}

// The full-version torrent's files of `version` below `out` (kv.version included).
inline launcher::TorrentFiles writeFull(const GameVersion& version, const launcher::ClientVersionInfo& record,
                                        const fs::path& out) {
    // The digest returned here is ignored; `record` must therefore belong to the same version, or
    // kv.version would contradict the files.
    writeVersion(version, out);
    writeFile(out / "kv.version", versionFileText(version.name, record.digest));
    launcher::TorrentFiles list;
    // Every regular file found goes into the list, so `out` must hold nothing else beforehand.
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file())
            continue;
        std::string path = fs::relative(entry.path(), out).generic_string();
        std::replace(path.begin(), path.end(), '/', '\\');
        list.paths.push_back(path);
        list.sizes.push_back(entry.file_size());
    }
    // Directory iteration has no defined order. Sorting the paths alone breaks their pairing with
    // the sizes, so the loop below reads each size again.
    std::sort(list.paths.begin(), list.paths.end());
    for (std::size_t i = 0; i < list.paths.size(); ++i) {
        std::string native = list.paths[i];
        std::replace(native.begin(), native.end(), '\\', '/');
        list.sizes[i] = fs::file_size(out / native);
    }
    return list;
}

// Every game file of `version` in `folder` holds exactly the version's content, and nothing of
// another version is left over among `otherPaths`.
inline void expectInstalled(const GameVersion& version, const fs::path& folder,
                            const std::vector<std::string>& otherPaths = {}) {
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for fatal
    // failures.
    for (const auto& [path, entries] : version.archives) {
        // Archives are compared by entry names, order and contents, not as raw bytes, so a patched
        // archive may be laid out differently from a newly built one.
        Archive archive;
        ASSERT_TRUE(readArchive(folder / path, archive, true)) << path;
        ASSERT_EQ(archive.entries.size(), entries.size()) << path;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::vector<std::uint8_t> content;
            ASSERT_TRUE(readEntry(archive, archive.entries[i], content));
            EXPECT_EQ(archive.entries[i].name, entries[i].first) << path;
            EXPECT_EQ(std::string(content.begin(), content.end()), entries[i].second) << path;
        }
    }
    for (const auto& [path, content] : version.loose)
        EXPECT_EQ(readFile(folder / path), content) << path;
    for (const std::string& path : otherPaths) {
        // Paths the version has itself are skipped, so a test can pass all paths of the old
        // version without sorting out the shared ones.
        if (!version.loose.contains(path) && !version.archives.contains(path)) {
            EXPECT_FALSE(fs::exists(folder / path)) << path;
        }
    }
}

// An installation folder with the engine context over it, made current while it lives.
class EngineFixture {
public:
    EngineFixture() {
        folder_.enter();
        state_.arguments.parse("roreravuru.exe");
        // Each key gets its own text, so a test can tell from messages() which one was shown. The
        // table is not a member, so the entries outlast the fixture.
        for (const auto& [key, text] : std::vector<std::pair<const char*, std::u16string>>{
                 {"error_apply_patch_file", u"Cannot apply"},
                 {"error_copy_file", u"Cannot copy"},
                 {"error_open_patching_file_for_writing", u"Close the game: <filename> is in use"},
                 {"error_install_patches_info_version", u"Journal unusable"},
                 {"error_afterupdate_checkdata", u"Data differs"},
                 {"error_write_error", u"Cannot write"},
                 {"error_connect", u"No connection"},
                 {"error_wrong_update_info", u"Wrong update info"},
                 {"unknown_error", u"Unknown error"},
                 {"status_installing_patches", u"Installing <ver>"},
                 {"status_downloading_patches", u"Downloading <ver>"},
             }) {
            textTable().set(key, text);
        }
    }

    const fs::path& root() const { return folder_.path(); }
    launcher::EngineContext& engine() { return engine_; }
    launcher::ProgressState& progress() { return state_.progress; }
    launcher::HeadlessUi& ui() { return state_.ui; }
    std::vector<std::u16string>& gameFiles() { return state_.gameFiles; }
    launcher::ClientVersionInfo& installed() { return state_.installed; }
    launcher::ClientVersionInfo& server() { return state_.server; }
    LauncherSettings& settings() { return state_.settings; }
    launcher::LaunchArguments& arguments() { return state_.arguments; }

    // The texts of every message shown so far (UTF-8).
    std::vector<std::string> messages() const { return state_.messages(); }

private:
    // Keep this order: engine_ is initialized from state_ and the folder's path, and is destroyed
    // before both.
    TempFolder folder_{"velmora-engine"};
    testsupport::EngineState state_;
    launcher::EngineContext engine_{state_.context(folder_.path(), {}, {})};
};

}  // namespace enginetest
