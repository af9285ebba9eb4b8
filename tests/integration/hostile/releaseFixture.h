#pragma once
// What the hostile-server and fault tests share: a sample game in three versions published into
// one tree and served by nginx (made once per test program), and an installation of one of its
// versions inside a sentinel folder, with the engine context over it. Everything the sentinel
// folder holds besides the installation must stay as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/md5.h"
#include "engine/engineContext.h"
#include "launcher/headless/headlessUi.h"
#include "engine/progressState.h"
#include "engine/updateState.h"
#include "engine/workingThread.h"
#include "support/engineState.h"
#include "support/fileContent.h"
#include "support/nginxServer.h"
#include "support/tempFolder.h"

namespace reliability {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

struct PublishedSample {
    std::string error;  // empty when the sample was published and is served
    fs::path root;
    std::vector<std::string> names;
    std::vector<Md5Digest> digests;
    std::unique_ptr<testsupport::NginxServer> nginx;

    fs::path tree() const { return root / "tree"; }
    fs::path launcherFiles() const { return root / "launcher"; }
    // The full version as the web seed holds it (kv.version included).
    fs::path fullFolder(int version) const;
    fs::path torrentFile(const std::string& name) const { return tree() / "torrents" / (name + ".torrent"); }
};

// Published on first use, removed at exit.
const PublishedSample& publishedSample();

// The data identity of an installation folder, as "velmora-publish digest" prints it.
std::optional<Md5Digest> dataDigest(const fs::path& folder);

// An installation of `version` of the published sample in a sentinel folder, made current while
// it lives; `updatesAddress` is the update server the engine asks ("127.0.0.1:PORT/"), the
// torrents address the same server's "torrents/".
class Installation {
public:
    Installation(const PublishedSample& sample, int version, const std::string& updatesAddress);
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    const fs::path& root() const { return root_; }
    launcher::EngineContext& engine() { return engine_; }
    launcher::ProgressState& progress() { return state_.progress; }
    launcher::HeadlessUi& ui() { return state_.ui; }
    launcher::WorkerOptions& options() { return options_; }

    // Runs the worker from `state` until it returns (nullopt when it did not within `limit`
    // and the shutdown request did not end it either).
    std::optional<std::uint32_t> runWorker(launcher::UpdateState state,
                                           std::chrono::seconds limit = std::chrono::seconds(90));

    // Messages shown since the installation was made (UTF-8).
    std::vector<std::string> messages() const { return state_.messages(); }
    // The sentinel folder holds exactly what it held at the start, besides the installation.
    void expectNothingOutside() const;
    // Each of the version's files holds the content of `from` or `to` (absent only where one of
    // them lacks the file).
    void expectEachFileOldOrNew(int from, int to) const;

private:
    const PublishedSample& sample_;
    testsupport::TempFolder sentinel_{"velmora-sentinel"};
    fs::path root_;
    fs::path previous_;
    std::vector<std::pair<std::string, std::string>> outside_;

    testsupport::EngineState state_;
    launcher::EngineContext engine_;
    launcher::WorkerOptions options_;
};

// The texts the tests expect, set into the TextTable.
inline constexpr const char* kErrorConnect = "No connection";
inline constexpr const char* kWrongUpdateInfo = "Wrong update info";
inline constexpr const char* kJournalUnusable = "Journal unusable";
inline constexpr const char* kDataDiffers = "Data differs";
inline constexpr const char* kWriteError = "Cannot write";
inline constexpr const char* kApplyPatch = "Cannot apply";
inline constexpr const char* kCopyFile = "Cannot copy";
inline constexpr const char* kInUse = "In use:";
inline constexpr const char* kUnknown = "Unknown error";

}  // namespace reliability
