// A sample game in three versions published, served by nginx, installed through the full
// torrent's web seed with plain libtorrent and patched forward with the formats library.
#include <gtest/gtest.h>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "archive/archiveDelta.h"
#include "contract/launcherFiles.h"
#include "contract/torrentNames.h"
#include "archive/archiveFile.h"
#include "archive/fileDelta.h"
#include "archive/tableOfContents.h"
#include "http/httpcurl.h"
#include "platform/gamePath.h"
#include "publish/releaseTree.h"
#include "publish/sampleGame.h"
#include "publish/serverTree.h"
#include "support/fileContent.h"
#include "support/nginxServer.h"
#include "support/sampleSources.h"
#include "support/tempFolder.h"

namespace {
namespace fs = std::filesystem;
using testsupport::readFile;

// Publishes three sample versions in two runs, serves the resulting tree with nginx and checks it
// from the client's side over HTTP. The suite setup fills the shared names, digests and step
// statistics, which the tests then use as the expected values. The installation test goes
// furthest: it downloads the first version's full torrent, applies each step in turn and
// recomputes the digest after every one. The other tests read the version chain, launcher files,
// pages and torrent contents from the same server, so none of them may change the tree.
constexpr uint64_t kSampleSize = 3u << 20;

// Status starts at 0, which is no HTTP status, so an answer that never arrived cannot pass for a
// 200 or a 404.
struct Answer {
    long status = 0;
    std::string body;
};

class ReleaseServedTest : public ::testing::Test {
protected:
    // The order matters: sources, both releases, then the server, which needs a finished tree.
    // digests_ and steps_ are filled in version order because the tests look them up by the index
    // of the name.
    static void SetUpTestSuite() {
        folder_ = new testsupport::TempFolder("velmora-publish");
        const fs::path root = folder_->path();
        std::string error;
        ASSERT_TRUE(testsupport::writeSampleSources(root, {.versions = 3, .size = kSampleSize, .seed = 7},
                                                    names_, error))
            << error;

        // Two versions into a new tree, then the third added to it.
        publish::ReleaseOptions first;
        first.versions = {{names_[0], root / "build" / names_[0]}, {names_[1], root / "build" / names_[1]}};
        first.launcherFiles = root / "launcher";
        first.marker = publish::LauncherMarker::seed;
        publish::ReleaseReport report;
        ASSERT_TRUE(publish::releaseVersions(root / "tree", first, report, error)) << error;
        ASSERT_EQ(report.versions.size(), 2u);
        publish::ReleaseOptions second;
        // No launcher files this time: the tree already has them from the first run.
        second.versions = {{names_[2], root / "build" / names_[2]}};
        publish::ReleaseReport added;
        ASSERT_TRUE(publish::releaseVersions(root / "tree", second, added, error)) << error;
        ASSERT_EQ(added.versions.size(), 1u);
        // The second run was not told about names_[1]; it has to find the newest version in the
        // tree itself and build the step from there.
        EXPECT_EQ(added.versions[0].stepFrom, names_[1]);
        for (const auto& version : report.versions)
            digests_.push_back(version.digest);
        digests_.push_back(added.versions[0].digest);
        // The first version has no predecessor and so no step. Three versions give two entries: 0
        // to 1 from the first report, 1 to 2 from the second.
        steps_ = {report.versions[1].step, added.versions[0].step};

        server_ = new testsupport::NginxServer(root / "tree");
        ASSERT_TRUE(server_->running()) << server_->errorLog();
    }
    static void TearDownTestSuite() {
        // The server goes first because it serves files from inside the folder.
        delete server_;
        delete folder_;
    }

    static Answer get(const std::string& resource) {
        http::HttpSyncRequest request;
        Answer answer;
        // A 404 still counts as a completed request here, so tests can ask for missing resources
        // and check the status. The base address has no scheme and ends with a slash, so resource
        // must not begin with one.
        EXPECT_EQ(request.send(server_->baseAddress() + resource, &answer.status), 0) << resource;
        answer.body = request.body();
        return answer;
    }

    static std::shared_ptr<const lt::torrent_info> torrent(const std::string& name) {
        const Answer answer = get("torrents/" + name + ".torrent");
        EXPECT_EQ(answer.status, 200) << name;
        lt::error_code error;
        // The constructor taking an error code reports a malformed torrent through it instead of
        // throwing, so the failure message can name the torrent.
        auto info = std::make_shared<lt::torrent_info>(answer.body.data(),
                                                       static_cast<int>(answer.body.size()), error);
        EXPECT_FALSE(error) << name << ": " << error.message();
        return info;
    }

    // Downloads every file of the torrent through its web seed alone, root folder stripped.
    static void download(const std::shared_ptr<const lt::torrent_info>& info, const fs::path& savePath) {
        lt::settings_pack pack;
        // Port 0 lets the system choose a free one. With DHT, local discovery and port mapping
        // switched off as well, the session finds no peers, and a completed download proves that
        // the web seed served everything.
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        pack.set_bool(lt::settings_pack::enable_dht, false);
        pack.set_bool(lt::settings_pack::enable_lsd, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        lt::session session(pack);
        lt::add_torrent_params params;
        // The parameters want a non-const torrent_info, so the shared const one is copied.
        params.ti = std::make_shared<lt::torrent_info>(*info);
        params.save_path = savePath.string();
        const lt::file_storage& files = info->files();
        const std::string root = files.name() + "/";
        for (const lt::file_index_t index : files.file_range()) {
            const std::string path = files.file_path(index);
            ASSERT_EQ(path.compare(0, root.size(), root), 0) << path;
            // Paths in the torrent begin with its name: "_9.9.9/data/world.af" is saved as
            // "data/world.af", directly below savePath. Only the place on disk changes; the web
            // seed is still asked for the original path.
            params.renamed_files[index] = path.substr(root.size());
        }
        // The trailing slash makes libtorrent append the torrent name and the file path, so the
        // name occurs twice in the request: torrents/NAME/NAME/data/world.af.
        params.url_seeds = {"http://" + server_->baseAddress() + "torrents/" + files.name() + "/"};
        lt::torrent_handle handle = session.add_torrent(params);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!handle.status().is_seeding) {
            // Without the deadline a file the server lacks would keep this loop waiting for good.
            // ASSERT returns from the enclosing function, which therefore has to be void.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << files.name() << " did not complete";
            ASSERT_FALSE(handle.status().errc) << handle.status().errc.message();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    static std::vector<std::string> pathsOf(const lt::torrent_info& info) {
        std::vector<std::string> paths;
        const lt::file_storage& files = info.files();
        for (const lt::file_index_t index : files.file_range()) {
            // Pad files only align pieces and are not part of the game, so they must not reach the
            // list the digest is built from.
            if (files.pad_file_at(index))
                continue;
            paths.push_back(files.file_path(index).substr(files.name().size() + 1));
        }
        return paths;
    }

    // The caller decides what counts as game data: gameFiles must leave out kv.version, and files
    // lying in the installation but not in the set, such as downloaded patches, have no influence.
    static Md5Digest tocDigest(const std::set<std::string>& gameFiles, const fs::path& installation) {
        std::vector<std::u16string> list;
        for (const std::string& path : gameFiles)
            list.push_back(*platform::utf8ToUtf16(platform::toGamePath(fs::path(path))));
        Md5Digest digest;
        EXPECT_TRUE(BuildTOC(list, installation, &digest));
        return digest;
    }

    // Installs one step's files from patches/F-T the way a single-step update does.
    static void applyStep(const std::vector<std::string>& stepFiles, const fs::path& source,
                          const fs::path& installation, std::set<std::string>& gameFiles) {
        for (const std::string& file : stepFiles) {
            SCOPED_TRACE(file);
            // The suffix alone selects the action, so a game file whose own name ended in one of
            // them would be misread. The suffix lengths are cut off below: 8 characters for
            // ".deleted", 6 for ".delta", so "data/world.af.delta" leads to "data/world.af".
            if (file.ends_with(".deleted")) {
                const std::string path = file.substr(0, file.size() - 8);
                fs::remove(installation / path);
                gameFiles.erase(path);
            } else if (file.ends_with(".delta")) {
                const std::string path = file.substr(0, file.size() - 6);
                // Tested on the name without ".delta": archives have a delta format of their own,
                // applied to the parsed archive and not to its raw bytes.
                if (path.ends_with(".af")) {
                    Archive archive;
                    ASSERT_TRUE(readArchive(installation / path, archive, true));
                    BuiltArchive built;
                    // The same store must go to both calls below, since the built archive is
                    // written out together with it.
                    StoreBuffer& store = StoreBuffer::instance();
                    ASSERT_TRUE(applyArchiveDelta(source / file, archive, store, built, 9));
                    ASSERT_TRUE(writeArchive(installation / path, built, store));
                } else {
                    // The old content is held in memory for the whole call, because the span
                    // points into it and the file is overwritten afterwards.
                    const std::string before = readFile(installation / path);
                    std::vector<uint8_t> after;
                    ASSERT_TRUE(applyFileDelta(
                        source / file,
                        std::span(reinterpret_cast<const uint8_t*>(before.data()), before.size()), after));
                    testsupport::writeFile(installation / path, std::string(after.begin(), after.end()));
                }
                gameFiles.insert(path);
            } else {
                // A new file may be the first in its folder, and copy_file does not create
                // folders. Overwriting is needed because a changed file can also arrive whole, as
                // kv.version does in each step.
                fs::create_directories((installation / file).parent_path());
                fs::copy_file(source / file, installation / file, fs::copy_options::overwrite_existing);
                if (file != "kv.version")
                    gameFiles.insert(file);
            }
        }
    }

    static testsupport::TempFolder* folder_;
    static testsupport::NginxServer* server_;
    static std::vector<std::string> names_;
    // digests_[i] belongs to names_[i].
    static std::vector<Md5Digest> digests_;
    // steps_[i] leads from names_[i] to names_[i + 1], so there is one entry fewer than there are
    // names.
    static std::vector<publish::StepStatistics> steps_;
};

testsupport::TempFolder* ReleaseServedTest::folder_ = nullptr;
testsupport::NginxServer* ReleaseServedTest::server_ = nullptr;
std::vector<std::string> ReleaseServedTest::names_;
std::vector<Md5Digest> ReleaseServedTest::digests_;
std::vector<publish::StepStatistics> ReleaseServedTest::steps_;

TEST_F(ReleaseServedTest, FullTorrentInstallsTheFirstVersionAndStepsReachTheNewest) {
    const fs::path installation = folder_->path() / "installation";
    const auto full = torrent(contract::fullTorrentName(names_[0]));
    download(full, installation);

    std::set<std::string> gameFiles;
    for (const std::string& path : pathsOf(*full))
        if (path != "kv.version")
            gameFiles.insert(path);
    // An empty file has no bytes to request from the web seed, so the client has to create it
    // without a download.
    ASSERT_TRUE(fs::exists(installation / "data/empty.flag")) << "empty files must be created";
    EXPECT_EQ(tocDigest(gameFiles, installation), digests_[0]);

    std::string name;
    Md5Digest digest;
    ASSERT_TRUE(publish::parseVersionText(readFile(installation / "kv.version"), name, digest));
    EXPECT_EQ(name, names_[0]);
    EXPECT_EQ(digest, digests_[0]);

    // Each step works on what the previous one left, so the first digest that differs shows the
    // step at fault; the later ones then fail as a consequence.
    for (size_t step = 1; step < names_.size(); ++step) {
        const std::string stepName = contract::stepTorrentName(names_[step - 1], names_[step]);
        SCOPED_TRACE(stepName);
        const auto info = torrent(stepName);
        // The patches lie inside the installation but never enter gameFiles, so they do not
        // disturb the digest.
        const fs::path patches = installation / "patches" / stepName;
        download(info, patches);
        applyStep(pathsOf(*info), patches, installation, gameFiles);
        EXPECT_EQ(tocDigest(gameFiles, installation), digests_[step]);
        ASSERT_TRUE(publish::parseVersionText(readFile(installation / "kv.version"), name, digest));
        EXPECT_EQ(name, names_[step]);
    }
}

TEST_F(ReleaseServedTest, StepsUseEveryKindOfStepFile) {
    for (const publish::StepStatistics& step : steps_) {
        EXPECT_GT(step.archiveDeltas, 0);
        EXPECT_GT(step.fileDeltas, 0);
        EXPECT_GT(step.wholeFiles, 0);  // new files and the re-encoded movie
        EXPECT_GT(step.deleted, 0);
        EXPECT_GT(step.unchanged, 0);
    }
}

TEST_F(ReleaseServedTest, VersionResourcesFormTheChain) {
    std::string name;
    Md5Digest digest;
    ASSERT_TRUE(publish::parseVersionText(get("latest.version").body, name, digest));
    EXPECT_EQ(name, names_[2]);
    EXPECT_EQ(digest, digests_[2]);
    for (size_t i = 0; i < names_.size(); ++i) {
        const Answer answer = get(names_[i]);
        ASSERT_EQ(answer.status, 200) << names_[i];
        ASSERT_TRUE(publish::parseVersionText(answer.body, name, digest)) << answer.body;
        // A version's resource carries its own digest but the name of its successor. With three
        // versions, i = 0 expects names_[1], and i = 2 expects an empty name because nothing
        // follows yet.
        EXPECT_EQ(name, i + 1 < names_.size() ? names_[i + 1] : "");
        EXPECT_EQ(digest, digests_[i]);
    }
    EXPECT_EQ(get("9.9.9").status, 404);
}

TEST_F(ReleaseServedTest, LauncherFilesCarryTheirChecksums) {
    std::vector<std::string> names = {"roreravuru.exe", "zozuzured.exe"};
    for (std::string_view companion : contract::companionFileNames)
        names.emplace_back(companion);
    for (const std::string& file : names) {
        const Answer content = get(file);
        const Answer checksum = get(file + ".md5");
        ASSERT_EQ(content.status, 200) << file;
        ASSERT_EQ(checksum.status, 200) << file;
        const std::string hex =
            md5Of(std::span(reinterpret_cast<const uint8_t*>(content.body.data()), content.body.size()))
                .toHex();
        ASSERT_GE(checksum.body.size(), 32u);
        EXPECT_EQ(checksum.body.substr(0, 32), hex) << file;
        // An MD5 digest is 16 bytes, so 32 hex digits. The checksum of roreravuru.exe has one more
        // character, the '#' checked after the loop.
        EXPECT_EQ(checksum.body.size(), file == "roreravuru.exe" ? 33u : 32u) << file;
    }
    EXPECT_EQ(get("roreravuru.exe.md5").body.back(), '#');
}

TEST_F(ReleaseServedTest, PagesAndBannersAreServed) {
    for (const char* page : {"custom/all.html", "news.php", "patchnotes.htm"})
        EXPECT_EQ(get(page).status, 200) << page;
    EXPECT_EQ(get("custom/all.html").body.find("/noerror"), std::string::npos);
    struct Picture {
        const char* path;
        uint32_t width, height;
    };
    // A width of 0 means that the dimensions are not checked, just that a PNG is served.
    for (const Picture& picture : {Picture{"pictures/bg_up.png", 0, 0}, Picture{"banners/left.png", 290, 335},
                                   Picture{"banners/news.png", 520, 165}}) {
        const Answer answer = get(picture.path);
        ASSERT_EQ(answer.status, 200) << picture.path;
        // A PNG starts with an 8-byte signature, then the 4-byte length and 4-byte type of its
        // header chunk. Width follows at offset 16 and height at 20, so 24 bytes are needed before
        // be32 may read them.
        ASSERT_GE(answer.body.size(), 24u);
        EXPECT_EQ(answer.body.substr(1, 3), "PNG");
        // Each char becomes uint8_t first, or a byte above 127 could be sign-extended and spoil
        // the upper bits. The bytes 00 00 01 22 give 256 + 34 = 290.
        auto be32 = [&](size_t at) {
            return uint32_t(uint8_t(answer.body[at])) << 24 | uint32_t(uint8_t(answer.body[at + 1])) << 16 |
                   uint32_t(uint8_t(answer.body[at + 2])) << 8 | uint32_t(uint8_t(answer.body[at + 3]));
        };
        if (picture.width != 0) {
            EXPECT_EQ(be32(16), picture.width) << picture.path;
            EXPECT_EQ(be32(20), picture.height) << picture.path;
        }
    }
    for (const char* link : {"banners/left.txt", "banners/news.txt"})
        EXPECT_EQ(get(link).body.rfind("http", 0), 0u) << link;
}

TEST_F(ReleaseServedTest, EveryTorrentFileIsServedWhereItsWebSeedAsks) {
    std::vector<std::string> torrents;
    for (size_t i = 0; i < names_.size(); ++i) {
        torrents.push_back(contract::fullTorrentName(names_[i]));
        if (i > 0)
            torrents.push_back(contract::stepTorrentName(names_[i - 1], names_[i]));
    }
    for (const std::string& name : torrents) {
        const auto info = torrent(name);
        ASSERT_EQ(info->name(), name);
        const lt::file_storage& files = info->files();
        for (const lt::file_index_t index : files.file_range()) {
            // A web seed is never asked for an empty file, so it does not matter whether the
            // server has one.
            if (files.file_size(index) == 0)
                continue;
            const Answer answer = get("torrents/" + name + "/" + files.file_path(index));
            EXPECT_EQ(answer.status, 200) << files.file_path(index);
            EXPECT_EQ(static_cast<int64_t>(answer.body.size()), files.file_size(index))
                << files.file_path(index);
        }
    }
    EXPECT_EQ(get("torrents/_9.9.9.torrent").status, 404);
}

}  // namespace
