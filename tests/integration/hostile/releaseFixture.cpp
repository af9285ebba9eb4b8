#include "integration/hostile/releaseFixture.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "archive/archiveFile.h"
#include "config/textTable.h"
#include "launcher/patchSelection.h"
#include "launcher/torrentEntry.h"
#include "platform/gamePath.h"
#include "publish/gameFiles.h"
#include "publish/releaseTree.h"
#include "publish/sampleGame.h"

namespace reliability {

namespace {

constexpr std::uint64_t kSampleSize = 1u << 20;

fs::path makeTempFolder(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

struct SampleHolder {
    PublishedSample sample;
    ~SampleHolder() {
        sample.nginx.reset();
        std::error_code ignored;
        if (!sample.root.empty()) fs::remove_all(sample.root, ignored);
    }
};

void publish(PublishedSample& sample) {
    sample.root = makeTempFolder("velmora-hostile");
    if (sample.root.empty()) {
        sample.error = "no temporary folder";
        return;
    }
    publish::SampleOptions options;
    options.versions = 3;
    options.size = kSampleSize;
    options.seed = 11;
    if (!publish::writeSampleGame(sample.root / "build", options, sample.names, sample.error)) return;
    writeFile(sample.launcherFiles() / std::string(publish::kLauncherName), "launcher build 1");
    writeFile(sample.launcherFiles() / std::string(publish::kUpdaterName), "updater build 1");
    for (std::string_view name : publish::kCompanionFiles)
        writeFile(sample.launcherFiles() / std::string(name), "companion " + std::string(name));

    publish::ReleaseOptions release;
    for (const std::string& name : sample.names) release.versions.push_back({name, sample.root / "build" / name});
    release.launcherFiles = sample.launcherFiles();
    publish::ReleaseReport report;
    if (!publish::releaseVersions(sample.tree(), release, report, sample.error)) return;
    for (const auto& version : report.versions) sample.digests.push_back(version.digest);
    sample.nginx = std::make_unique<testsupport::NginxServer>(sample.tree());
    if (!sample.nginx->running()) sample.error = "nginx: " + sample.nginx->errorLog();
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
        textTable().set(key, std::u16string(text, text + std::char_traits<char>::length(text)));
    }
}

// Both archives read completely and hold the same entries, by name and content, in order.
bool sameArchiveContent(const fs::path& left, const fs::path& right) {
    Archive a;
    Archive b;
    if (!readArchive(left, a, true) || !readArchive(right, b, true)) return false;
    if (a.entries.size() != b.entries.size()) return false;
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

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& data) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& root, const fs::path& skip) {
    std::vector<std::pair<std::string, std::string>> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!skip.empty() && it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink())
            files.emplace_back(relative + "@", fs::read_symlink(it->path()).string());
        else if (it->is_regular_file())
            files.emplace_back(relative, readFile(it->path()));
        else if (it->is_directory())
            files.emplace_back(relative + "/", "");
    }
    std::sort(files.begin(), files.end());
    return files;
}

fs::path PublishedSample::fullFolder(int version) const {
    const std::string name = "_" + names.at(static_cast<std::size_t>(version));
    return tree() / "torrents" / name / name;
}

const PublishedSample& publishedSample() {
    static SampleHolder holder;
    static const bool made = (publish(holder.sample), true);
    (void)made;
    return holder.sample;
}

std::optional<Md5Digest> dataDigest(const fs::path& folder) {
    publish::GameFileSet files;
    Md5Digest digest;
    std::string error;
    if (!publish::collectGameFiles(folder, files, error) || !publish::computeDigest(files, folder, digest, error)) {
        ADD_FAILURE() << "digest of " << folder << ": " << error;
        return std::nullopt;
    }
    return digest;
}

Installation::Installation(const PublishedSample& sample, int version, const std::string& updatesAddress)
    : sample_(sample),
      engine_{{}, updatesAddress, updatesAddress + "torrents/", {}, progress_, arguments_, settings_,
              installed_, server_, gameFiles_} {
    setTexts();
    sentinel_ = makeTempFolder("velmora-sentinel");
    root_ = sentinel_ / "install";
    engine_.root = root_;
    // What a stray write would hit first: siblings of the installation and of its folders.
    writeFile(sentinel_ / "outside.txt", "outside");
    writeFile(sentinel_ / "patches" / "keep.txt", "keep");
    writeFile(sentinel_ / "data" / "startup.af", "not the installation's");
    fs::create_directories(root_);
    fs::copy(sample.fullFolder(version), root_, fs::copy_options::recursive);
    fs::copy(sample.launcherFiles(), root_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    outside_ = snapshot(sentinel_, root_);

    // As start-up leaves it after a full download of this version: the torrent's file list,
    // the version file and the server's answer about the installed version.
    const std::string name = sample.names.at(static_cast<std::size_t>(version));
    const std::string torrent = readFile(sample.torrentFile("_" + name));
    std::shared_ptr<const lt::torrent_info> info;
    EXPECT_EQ(launcher::parseTorrentFile(torrent, info), launcher::TorrentFileError::none);
    if (info) {
        for (const std::string& path : launcher::torrentFiles(*info).paths) {
            if (path.empty()) continue;
            gameFiles_.push_back(std::u16string(path.begin(), path.end()));
        }
    }
    EXPECT_TRUE(launcher::parseVersionText(readFile(sample.tree() / name), server_));
    EXPECT_TRUE(installed_.setName(name));
    installed_.digest = server_.digest;
    writeFile(root_ / "kvver.txt", launcher::versionText(installed_));

    previous_ = fs::current_path();
    fs::current_path(root_);
    progress_.setUi(&ui_);
    arguments_.parse("roreravuru.exe /forceupdate");
    options_.returnWhenReady = true;
    engine_.torrentPassInterval = std::chrono::milliseconds(200);
}

Installation::~Installation() {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(sentinel_, ignored);
}

std::optional<std::uint32_t> Installation::runWorker(launcher::UpdateState state, std::chrono::seconds limit) {
    progress_.updateState = state;
    progress_.shutdownRequested = false;
    auto worker = std::make_shared<std::packaged_task<std::uint32_t()>>(
        [this] { return launcher::WorkingThread(engine_, options_); });
    std::future<std::uint32_t> result = worker->get_future();
    std::thread thread([worker] { (*worker)(); });
    if (result.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the worker did not return within " << limit.count() << " s";
        progress_.shutdownRequested = true;
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            thread.detach();  // nothing left to do but report it
            return std::nullopt;
        }
    }
    thread.join();
    return result.get();
}

std::vector<std::string> Installation::messages() const {
    std::vector<std::string> out;
    for (const auto& shown : ui_.shown()) {
        if (shown.kind == launcher::HeadlessUi::Kind::message) out.push_back(shown.text);
    }
    return out;
}

void Installation::expectNothingOutside() const {
    EXPECT_EQ(snapshot(sentinel_, root_), outside_) << "something was written outside the installation";
}

void Installation::expectEachFileOldOrNew(int from, int to) const {
    const fs::path oldFolder = sample_.fullFolder(from);
    const fs::path newFolder = sample_.fullFolder(to);
    std::set<std::string> paths;
    for (const fs::path& folder : {oldFolder, newFolder}) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) paths.insert(entry.path().lexically_relative(folder).generic_string());
        }
    }
    for (const std::string& path : paths) {
        const bool inOld = fs::exists(oldFolder / path);
        const bool inNew = fs::exists(newFolder / path);
        if (!fs::exists(root_ / path)) {
            EXPECT_TRUE(!inOld || !inNew) << path << " is missing";
            continue;
        }
        const std::string content = readFile(root_ / path);
        const bool isOld = inOld && content == readFile(oldFolder / path);
        bool isNew = inNew && content == readFile(newFolder / path);
        if (!isOld && !isNew && inNew && path.ends_with(".af")) {
            // A rebuilt archive need not be byte for byte the published one: compare its entries.
            isNew = sameArchiveContent(root_ / path, newFolder / path);
        }
        EXPECT_TRUE(isOld || isNew) << path << " is neither the old nor the new content";
    }
}

}  // namespace reliability
