/*
 * Publishes a three-version sample game once per test program, serves it with nginx, and sets up
 * folders in which the update worker can run against it. An installation copies one version into a
 * sentinel folder, fills the engine state as if that version had just been downloaded, and becomes
 * the process's current folder. A test then runs the worker on its own thread and compares the
 * result with the published versions and with a snapshot taken before the run. Publishing errors
 * are kept in the sample's error string, so check it before using the sample.
 */
#include "integration/hostile/releaseFixture.h"

#include <set>
#include <thread>

#include "archive/archiveFile.h"
#include "config/textTable.h"
#include "engine/patchSelection.h"
#include "engine/torrent/torrentEntry.h"
#include "platform/gamePath.h"
#include "publish/gameFiles.h"
#include "publish/releaseTree.h"
#include "publish/sampleGame.h"
#include "support/sampleSources.h"
#include "support/treeSnapshot.h"

namespace reliability {

namespace {

constexpr std::uint64_t kSampleSize = 1u << 20;

using testsupport::snapshot;

// Members are destroyed in reverse order, so the sample and its server go before the folder that
// the server reads from. Keep the folder declared first.
struct SampleHolder {
    testsupport::TempFolder folder{"velmora-hostile"};
    PublishedSample sample;
    ~SampleHolder() { sample.nginx.reset(); }
};

// Stops at the first step that fails and leaves the reason in `sample.error`; names and digests
// filled by earlier steps stay as they are.
void publish(PublishedSample& sample, const fs::path& root) {
    sample.root = root;
    if (!testsupport::writeSampleSources(sample.root, {.versions = 3, .size = kSampleSize, .seed = 11},
                                         sample.names, sample.error))
        return;

    publish::ReleaseOptions release;
    for (const std::string& name : sample.names)
        release.versions.push_back({name, sample.root / "build" / name});
    release.launcherFiles = sample.launcherFiles();
    publish::ReleaseReport report;
    if (!publish::releaseVersions(sample.tree(), release, report, sample.error))
        return;
    for (const auto& version : report.versions)
        sample.digests.push_back(version.digest);
    sample.nginx = std::make_unique<testsupport::NginxServer>(sample.tree());
    if (!sample.nginx->running())
        sample.error = "nginx: " + sample.nginx->errorLog();
}

void setTexts() {
    for (const auto& [key, text] : std::vector<std::pair<const char*, const char*>>{
             {"error_connect", kErrorConnect},
             {"error_wrong_update_info", kWrongUpdateInfo},
             {"error_install_patches_info_version", kJournalUnusable},
             {"error_afterupdate_checkdata", kDataDiffers},
             {"error_write_error", kWriteError},
             {"error_apply_patch_file", kApplyPatch},
             {"error_copy_file", kCopyFile},
             {"error_open_patching_file_for_writing", "In use: <filename>"},
             {"unknown_error", kUnknown},
         }) {
        // Widens the text one char to one char16_t, which is right for ASCII texts only; a UTF-8
        // sequence would come out as several wrong characters.
        textTable().set(key, std::u16string(text, text + std::char_traits<char>::length(text)));
    }
}

// Both archives read completely and hold the same entries, by name and content, in order.
bool sameArchiveContent(const fs::path& left, const fs::path& right) {
    Archive a;
    Archive b;
    if (!readArchive(left, a, true) || !readArchive(right, b, true))
        return false;
    if (a.entries.size() != b.entries.size())
        return false;
    // The size check above keeps the index valid in both archives. Entries are compared by
    // position, so the same entries in another order count as different.
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        std::vector<std::uint8_t> x;
        std::vector<std::uint8_t> y;
        if (a.entries[i].name != b.entries[i].name || !readEntry(a, a.entries[i], x) ||
            !readEntry(b, b.entries[i], y) || x != y)
            return false;
    }
    return true;
}

}  // namespace

// The underscored name appears twice: version "X" lies in torrents/_X/_X. An index outside the
// names makes `at` throw.
fs::path PublishedSample::fullFolder(int version) const {
    const std::string name = "_" + names.at(static_cast<std::size_t>(version));
    return tree() / "torrents" / name / name;
}

const PublishedSample& publishedSample() {
    static SampleHolder holder;
    // The comma expression runs the publishing inside a static initializer, so it happens once,
    // after the holder exists. A failed attempt is not repeated; later callers see the same error.
    static const bool made = (publish(holder.sample, holder.folder.path()), true);
    (void)made;
    return holder.sample;
}

std::optional<Md5Digest> dataDigest(const fs::path& folder) {
    publish::GameFileSet files;
    Md5Digest digest;
    std::string error;
    if (!publish::collectGameFiles(folder, files, error) ||
        !publish::computeDigest(files, folder, digest, error)) {
        ADD_FAILURE() << "digest of " << folder << ": " << error;
        return std::nullopt;
    }
    return digest;
}

// Members are initialised in the order the class declares them: the root needs the sentinel
// folder, and the engine context needs both the state and the root.
Installation::Installation(const PublishedSample& sample, int version, const std::string& updatesAddress)
    : sample_(sample),
      root_(sentinel_.path() / "install"),
      engine_(state_.context(root_, updatesAddress, updatesAddress + "torrents/")) {
    setTexts();
    // What a stray write would hit first: siblings of the installation and of its folders.
    writeFile(sentinel_.path() / "outside.txt", "outside");
    writeFile(sentinel_.path() / "patches" / "keep.txt", "keep");
    writeFile(sentinel_.path() / "data" / "startup.af", "not the installation's");
    fs::create_directories(root_);
    fs::copy(sample.fullFolder(version), root_, fs::copy_options::recursive);
    fs::copy(sample.launcherFiles(), root_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Taken after the decoy files are written and before any worker can run, so later differences
    // come from the test itself.
    outside_ = snapshot(sentinel_.path(), root_);

    // As start-up leaves it after a full download of this version: the torrent's file list,
    // the version file and the server's answer about the installed version.
    const std::string name = sample.names.at(static_cast<std::size_t>(version));
    const std::string torrent = readFile(sample.torrentFile("_" + name));
    std::shared_ptr<const lt::torrent_info> info;
    EXPECT_EQ(launcher::parseTorrentFile(torrent, info), launcher::TorrentFileError::none);
    // The expectation above does not end the constructor, so a torrent that failed to parse must
    // be kept from being dereferenced here.
    if (info) {
        for (const std::string& path : launcher::torrentFiles(*info).paths) {
            if (path.empty())
                continue;
            state_.gameFiles.push_back(std::u16string(path.begin(), path.end()));
        }
    }
    EXPECT_TRUE(launcher::parseVersionText(readFile(sample.tree() / name), state_.server));
    EXPECT_TRUE(state_.installed.setName(name));
    // The digest has to be in place before the next line writes it into the version file.
    state_.installed.digest = state_.server.digest;
    writeFile(root_ / "kvver.txt", launcher::versionText(state_.installed));

    previous_ = fs::current_path();
    fs::current_path(root_);
    state_.arguments.parse("roreravuru.exe /forceupdate");
    options_.returnWhenReady = true;
    engine_.torrentPassInterval = std::chrono::milliseconds(200);
}

// Runs before the members are destroyed, so the process has left the sentinel folder by the time
// that folder is removed.
Installation::~Installation() {
    fs::current_path(previous_);
}

// On a timeout the test is marked failed, shutdown is requested and another 30 s are allowed, so
// the default limit can take 120 s. A worker that ends in that extra time still has its result
// returned.
std::optional<std::uint32_t> Installation::runWorker(launcher::UpdateState state,
                                                     std::chrono::seconds limit) {
    state_.progress.updateState = state;
    state_.progress.shutdownRequested = false;
    // Shared with the thread, so the task object outlives this function when the thread is
    // detached.
    auto worker = std::make_shared<std::packaged_task<std::uint32_t()>>(
        [this] { return launcher::WorkingThread(engine_, options_); });
    std::future<std::uint32_t> result = worker->get_future();
    std::thread thread([worker] { (*worker)(); });
    if (result.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the worker did not return within " << limit.count() << " s";
        state_.progress.shutdownRequested = true;
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            thread.detach();  // nothing left to do but report it
            return std::nullopt;
        }
    }
    // Destroying a joinable thread would terminate the program, so each path joins or detaches.
    // `get` then rethrows whatever the worker threw.
    thread.join();
    return result.get();
}

void Installation::expectNothingOutside() const {
    EXPECT_EQ(snapshot(sentinel_.path(), root_), outside_)
        << "something was written outside the installation";
}

// Walks the union of both versions' relative paths; files in the installation that belong to
// neither version are not looked at.
void Installation::expectEachFileOldOrNew(int from, int to) const {
    const fs::path oldFolder = sample_.fullFolder(from);
    const fs::path newFolder = sample_.fullFolder(to);
    std::set<std::string> paths;
    for (const fs::path& folder : {oldFolder, newFolder}) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                paths.insert(entry.path().lexically_relative(folder).generic_string());
        }
    }
    for (const std::string& path : paths) {
        const bool inOld = fs::exists(oldFolder / path);
        const bool inNew = fs::exists(newFolder / path);
        if (!fs::exists(root_ / path)) {
            // A missing file passes if at least one version lacks it; one that both versions have
            // must be there.
            EXPECT_TRUE(!inOld || !inNew) << path << " is missing";
            continue;
        }
        const std::string content = readFile(root_ / path);
        const bool isOld = inOld && content == readFile(oldFolder / path);
        bool isNew = inNew && content == readFile(newFolder / path);
        // Only the new version gets this second comparison: an archive left from the old version
        // must still match it byte for byte.
        if (!isOld && !isNew && inNew && path.ends_with(".af")) {
            // A rebuilt archive need not be byte for byte the published one: compare its entries.
            isNew = sameArchiveContent(root_ / path, newFolder / path);
        }
        EXPECT_TRUE(isOld || isNew) << path << " is neither the old nor the new content";
    }
}

}  // namespace reliability
