// The update engine end to end, on loopback: velmora-publish writes a sample game in four
// versions V0..V3 and releases them into one tree, nginx serves it, and the update worker (the
// code roreravuru.exe /forceupdate runs) brings an installation of V0 up to V3 by patches, then
// downloads V3 whole into an empty folder, from the same server in the same run; afterwards the
// full data check of that installation is timed against md5sum over the same files.
//   VELMORA_BENCH_ENGINE_SIZE   size of each version (default 1G; K, M, G suffixes)
//   VELMORA_BENCH_RUNS          rounds of each measurement (default 2)
//   VELMORA_BENCH_ENGINE_KEEP   when set, the work folder (tree, access log, installations) stays
//   VELMORA_BENCH_ENGINE_TREE   a folder for the released sample, made on the first run and reused
//                               by later ones (of the same size)
// Every measured run is a child process: wall time, CPU seconds (user + system) and peak
// resident memory come from wait4; the bytes are the body bytes nginx's access log records
// for the requests of that run.
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/archiveFile.h"
#include "archive/compression.h"
#include "archive/md5.h"
#include "archive/stageClock.h"
#include "archive/tableOfContents.h"
#include "config/launcherSettings.h"
#include "config/textTable.h"
#include "engine/clientVersionInfo.h"
#include "engine/dataCheck.h"
#include "engine/engineContext.h"
#include "launcher/headless/headlessUi.h"
#include "engine/launchArguments.h"
#include "engine/progressState.h"
#include "engine/workingThread.h"
#include "support/benchEnv.h"
#include "support/benchRun.h"
#include "support/nginxServer.h"
#include "support/scratchFolder.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a command line through the shell with its output kept in `log`; true when it succeeded.
bool runLogged(const std::string& command, const fs::path& log) {
    std::fflush(stdout);
    const std::string line = command + " > '" + log.string() + "' 2>&1";
    const int status = std::system(line.c_str());
    if (status == 0)
        return true;
    const std::string how = status == -1          ? "could not start"
                            : WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                                  : "exit code " + std::to_string(WEXITSTATUS(status));
    std::fprintf(stderr, "engine_bench: failed (%s): %s\n%s\n", how.c_str(), command.c_str(),
                 readText(log).c_str());
    return false;
}

// Version folder names in version order ("1.10.0" after "1.9.0").
std::vector<std::string> versionFolders(const fs::path& games) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(games)) {
        if (entry.is_directory())
            names.push_back(entry.path().filename().string());
    }
    const auto parts = [](const std::string& name) {
        std::vector<long> out;
        std::istringstream in(name);
        for (std::string part; std::getline(in, part, '.');)
            out.push_back(std::atol(part.c_str()));
        return out;
    };
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return parts(a) < parts(b); });
    return names;
}

// What nginx sent for a group of requests, from its "combined" access log lines.
struct Traffic {
    long requests = 0;
    uint64_t torrentData = 0;   // the torrents' files, fetched by the web seed
    uint64_t torrentFiles = 0;  // the .torrent files
    uint64_t other = 0;         // update information, checksums, launcher files
    long failed = 0;            // answers other than 200 and 206

    uint64_t total() const { return torrentData + torrentFiles + other; }
};

// The lines appended to the access log since `offset` (which moves past them).
// Line: ADDR - USER [TIME] "METHOD PATH PROTOCOL" STATUS BYTES "REFERER" "AGENT"
Traffic trafficSince(const fs::path& log, std::uintmax_t& offset) {
    Traffic traffic;
    std::ifstream in(log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    for (std::string line; std::getline(in, line);) {
        offset += line.size() + 1;
        const auto open = line.find('"');
        const auto close = open == std::string::npos ? std::string::npos : line.find('"', open + 1);
        if (close == std::string::npos)
            continue;
        std::istringstream request(line.substr(open + 1, close - open - 1));
        std::string method, path;
        request >> method >> path;
        path = path.substr(0, path.find('?'));  // the launcher adds a number against caches
        std::istringstream answer(line.substr(close + 1));
        int status = 0;
        uint64_t bytes = 0;
        answer >> status >> bytes;
        ++traffic.requests;
        if (status != 200 && status != 206)
            ++traffic.failed;
        if (path.starts_with("/torrents/") && path.ends_with(".torrent"))
            traffic.torrentFiles += bytes;
        else if (path.starts_with("/torrents/"))
            traffic.torrentData += bytes;
        else
            traffic.other += bytes;
    }
    return traffic;
}

// The forced mode's headless answers, plus a clock on the status line: each new status text
// starts a phase (gathering, downloading, installing, ...), whose lengths the run writes out.
class PhaseClock final : public launcher::LauncherUi {
public:
    explicit PhaseClock(const launcher::ProgressState& progress) : progress_(progress) {}

    void showMessage(std::u16string_view text, launcher::MessageIcon icon,
                     std::u16string_view caption) override {
        headless_.showMessage(text, icon, caption);
    }
    launcher::Answer ask(std::string_view key, std::u16string_view text,
                         launcher::QuestionButtons buttons) override {
        return headless_.ask(key, text, buttons);
    }
    void showFatal(std::string_view text) override { headless_.showFatal(text); }
    void requestClose() override { headless_.requestClose(); }
    void postUpdateError(std::u16string text) override { headless_.postUpdateError(std::move(text)); }
    void repaint(uint32_t flags) override {
        if ((flags & launcher::repaintStatus) == 0)
            return;
        const std::u16string text = progress_.statusText();
        const std::lock_guard lock(mutex_);
        if (!phases_.empty() && phases_.back().first == text)
            return;
        phases_.emplace_back(text, std::chrono::steady_clock::now());
    }

    // "name 1.23 s, name 4.56 s" from the first status text to `end`.
    std::string phases(std::chrono::steady_clock::time_point end) const {
        const std::lock_guard lock(mutex_);
        std::string out;
        for (std::size_t i = 0; i < phases_.size(); ++i) {
            const auto until = i + 1 < phases_.size() ? phases_[i + 1].second : end;
            const std::string name(phases_[i].first.begin(), phases_[i].first.end());  // ASCII texts below
            char part[96];
            std::snprintf(part, sizeof part, "%s%s %.2f s", out.empty() ? "" : ", ",
                          name.empty() ? "ready" : name.c_str(),
                          std::chrono::duration<double>(until - phases_[i].second).count());
            out += part;
        }
        return out;
    }
    std::vector<launcher::HeadlessUi::Shown> shown() const { return headless_.shown(); }

private:
    const launcher::ProgressState& progress_;
    launcher::HeadlessUi headless_{launcher::HeadlessAnswers::forcedMode(), nullptr};
    mutable std::mutex mutex_;
    std::vector<std::pair<std::u16string, std::chrono::steady_clock::time_point>> phases_;
};

// One installation folder with the engine context the launcher's start-up would hand the
// worker. It lives in the measured child, which makes the folder current.
class Installation {
public:
    Installation(const fs::path& root, const std::string& server) : root_(root) {
        progress_.setUi(&ui_);
        arguments_.parse("roreravuru.exe /forceupdate");
        engine_.updates.baseAddress = server;
        engine_.torrentsAddress = server + "torrents/";
        for (const auto& [key, text] : std::vector<std::pair<const char*, std::u16string>>{
                 {"status_gathering_update_info", u"gathering"},
                 {"status_downloading_patches", u"downloading patches"},
                 {"status_installing_patches", u"installing"},
                 {"status_downloading_full_version", u"downloading and hashing"},
                 {"status_checking_data", u"checking"}}) {
            textTable().set(key, text);
        }
        // Failures are shown by key, so a failed run says which one.
        for (const char* key : {"error_afterupdate_checkdata", "error_apply_patch_file", "error_connect",
                                "error_copy_file", "error_install_dir_write_permission_error",
                                "error_install_patches", "error_install_patches_info_version",
                                "error_not_enought_free_disk_space", "error_open_patching_file_for_writing",
                                "error_write_error", "error_wrong_update_info", "unknown_error"}) {
            textTable().set(key, std::u16string(key, key + std::char_traits<char>::length(key)));
        }
    }

    // Runs the worker from `state` until the installation is ready, as the forced mode does.
    bool run(launcher::UpdateState state, const launcher::ClientVersionInfo& installed,
             const launcher::ClientVersionInfo& server) {
        std::error_code error;
        fs::current_path(root_, error);
        if (error)
            return false;
        installed_ = installed;
        server_ = server;
        if (!launcher::writeVersionFile(installed_, (root_ / launcher::versionFileName).string()))
            return false;
        progress_.updateState = state;
        launcher::WorkerOptions options;
        options.returnWhenReady = true;
        launcher::WorkerReport report;
        const std::uint32_t result = launcher::WorkingThread(engine_, options, &report);
        const auto end = std::chrono::steady_clock::now();
        for (const auto& shown : ui_.shown())
            std::fprintf(stderr, "  launcher said: %s\n", shown.text.c_str());
        std::ofstream(root_.parent_path() / (root_.filename().string() + ".phases")) << ui_.phases(end);
        std::ofstream stages(root_.parent_path() / (root_.filename().string() + ".stages"));
        for (std::size_t i = 0; i < static_cast<std::size_t>(ArchiveStage::count); ++i)
            stages << stageCpuSeconds(static_cast<ArchiveStage>(i)) << ' ';
        return result == launcher::workerResultEnded && report.reachedReady && !report.updaterStarted &&
               installed_.nameView() == target_;
    }

    void expect(std::string target) { target_ = std::move(target); }

    // The data check (full or quick) of the version recorded in "kvver.txt".
    bool checkData(bool full = true) {
        std::error_code error;
        fs::current_path(root_, error);
        launcher::ClientVersionInfo recorded;
        if (error || !launcher::readVersionFile(recorded, (root_ / launcher::versionFileName).string()))
            return false;
        launcher::DataCheckContext context{root_, recorded.digest, progress_, gameFiles_};
        return launcher::checkData(full, context);
    }

private:
    fs::path root_;
    std::string target_;
    launcher::ProgressState progress_;
    PhaseClock ui_{progress_};
    launcher::LaunchArguments arguments_;
    LauncherSettings settings_;
    launcher::ClientVersionInfo installed_;
    launcher::ClientVersionInfo server_;
    std::vector<std::u16string> gameFiles_;
    launcher::EngineContext engine_{root_,     {},         {},      progress_, arguments_,
                                    settings_, installed_, server_, gameFiles_};
};

struct Measured {
    benchsupport::ChildRun run;
    Traffic traffic;
    std::string phases;  // the status line's phases and their lengths
    std::string stages;  // CPU seconds per archive stage, in ArchiveStage order
};

// "cpu by stage: read 1.2 s (10%), ..., other 0.5 s (4%)" of a run's CPU seconds.
std::string stageShares(const std::string& stages, double cpuSeconds) {
    std::istringstream in(stages);
    std::string out;
    double counted = 0;
    const auto part = [&](const char* name, double seconds) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%s %.2f s (%.0f%%)", out.empty() ? "" : ", ", name, seconds,
                      cpuSeconds > 0 ? 100.0 * seconds / cpuSeconds : 0.0);
        out += text;
    };
    for (std::size_t i = 0; i < static_cast<std::size_t>(ArchiveStage::count); ++i) {
        double seconds = 0;
        in >> seconds;
        counted += seconds;
        part(stageName(static_cast<ArchiveStage>(i)), seconds);
    }
    part("other", std::max(0.0, cpuSeconds - counted));
    return out;
}

void printUpdate(const char* label, const Measured& m) {
    std::printf(
        "  %-26s %s %8.2f s  cpu %7.2f s  peak %7.1f MiB  %6ld requests  %10.1f MB sent"
        " (data %.1f MB, .torrent %.1f kB, other %.1f kB)%s\n",
        label, m.run.ok ? "  " : "!!", m.run.seconds, m.run.cpuSeconds, double(m.run.peakKiB) / 1024.0,
        m.traffic.requests, double(m.traffic.total()) / 1e6, double(m.traffic.torrentData) / 1e6,
        double(m.traffic.torrentFiles) / 1e3, double(m.traffic.other) / 1e3,
        m.traffic.failed > 0 ? " (some answers not 200/206)" : "");
    if (!m.phases.empty())
        std::printf("  %-26s    %s\n", "", m.phases.c_str());
    if (!m.stages.empty())
        std::printf("  %-26s    cpu by stage: %s\n", "", stageShares(m.stages, m.run.cpuSeconds).c_str());
}

uint64_t sizeOfFiles(const std::vector<fs::path>& files) {
    uint64_t total = 0;
    for (const fs::path& file : files)
        total += fs::file_size(file);
    return total;
}

// What the full check cannot go below: every file's MD5, every block and entry inflated and every
// entry's MD5, each timed on one core over data already in memory.
struct CheckLimit {
    double fileMd5 = 0;
    double decode = 0;
    double entryMd5 = 0;
    bool ok = false;
};

CheckLimit measureCheckLimitHere(const std::vector<fs::path>& files) {
    CheckLimit limit;
    using Clock = std::chrono::steady_clock;
    const auto timed = [](double& total, const auto& work) {
        const auto start = Clock::now();
        const bool done = work();
        total += std::chrono::duration<double>(Clock::now() - start).count();
        return done;
    };
    for (const fs::path& file : files) {
        auto bytes = platform::readWholeFile(file);
        if (!bytes)
            return limit;
        Md5Digest digest;
        (void)timed(limit.fileMd5, [&] {
            digest = md5Of(*bytes);
            return true;
        });
        if (file.extension() != ".af")
            continue;
        Archive archive;
        if (!readArchive(*bytes, archive, true))
            return limit;
        const uint32_t dataKind = archive.header.dataKind & 0xFF;
        if (dataKind != kKindStored) {
            std::vector<uint8_t> block(archive.header.dataRawSize);
            const auto stored =
                std::span<const uint8_t>(*bytes).subspan(kArchiveHeaderSize, archive.header.dataStoredSize);
            if (!timed(limit.decode, [&] { return decompressBlock(dataKind, stored, block); }))
                return limit;
        }
        std::vector<uint8_t> content;
        for (const ArchiveEntry& entry : archive.entries) {
            std::span<const uint8_t> raw = archive.storedBytes(entry);
            if (entry.kind() != kKindStored) {
                content.resize(entry.rawSize);
                if (!timed(limit.decode, [&] { return decompressBlock(entry.kind(), raw, content); }))
                    return limit;
                raw = content;
            }
            (void)timed(limit.entryMd5, [&] {
                digest = md5Of(raw);
                return true;
            });
        }
    }
    limit.ok = true;
    return limit;
}

// The same in a child process, so the files it reads do not stay in the memory of this one,
// which the children forked after it would count as theirs.
CheckLimit measureCheckLimit(const std::vector<fs::path>& files) {
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    const benchsupport::ChildRun run = benchsupport::runInChild([&] {
        const CheckLimit limit = measureCheckLimitHere(files);
        return ::write(ends[1], &limit, sizeof limit) == static_cast<ssize_t>(sizeof limit) && limit.ok;
    });
    CheckLimit limit;
    const bool read = run.ok && ::read(ends[0], &limit, sizeof limit) == static_cast<ssize_t>(sizeof limit);
    ::close(ends[0]);
    ::close(ends[1]);
    return read ? limit : CheckLimit{};
}

// The quick check at start of an installation of 10,000 small loose files, in memory already (the
// warm case of every start after the first): one run to warm, then the median of several.
bool quickCheckOfManyFiles(const fs::path& root, const fs::path& installed, const std::string& server,
                           int runs) {
    constexpr int kFiles = 10000;
    // The two archives every table of contents starts with, from the full download.
    std::vector<std::u16string> names = {u"data/startup.af", u"data/pcache.af"};
    fs::create_directories(root / "data");
    for (const char* name : {"data/startup.af", "data/pcache.af"}) {
        std::error_code error;
        fs::copy_file(installed / name, root / name, error);
        if (error) {
            std::printf("\nquick check of %d files: %s is missing\n", kFiles, name);
            return false;
        }
    }
    names.reserve(kFiles + names.size());
    for (int i = 0; i < kFiles - 2; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "data/set%03d/file%05d.bin", i / 100, i);
        const fs::path path = root / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            << "content of " << name << std::string(std::size_t(i % 4096), 'x');
        names.emplace_back(name, name + std::strlen(name));
    }
    Md5Digest digest;
    if (!BuildTOC(names, root, &digest)) {
        std::printf("\nquick check of %d files: the table of contents could not be built\n", kFiles);
        return false;
    }
    std::printf("\nquick check at start of an installation of %d files (warm cache)\n", kFiles);
    launcher::ClientVersionInfo version;
    (void)version.setName("1.0.0");
    version.digest = digest;
    if (!launcher::writeVersionFile(version, (root / launcher::versionFileName).string()))
        return false;
    std::vector<double> seconds;
    bool ok = true;
    for (int round = 0; round <= std::max(runs, 5); ++round) {
        Installation installation(root, server);
        const auto start = std::chrono::steady_clock::now();
        ok = installation.checkData(false) && ok;
        if (round > 0)
            seconds.push_back(benchsupport::secondsSince(start));
    }
    std::printf("  %s median %.1f ms of %zu runs (aim: under 50 ms)\n", ok ? "  " : "!!",
                benchsupport::median(seconds) * 1e3, seconds.size());
    return ok;
}

}  // namespace

int main() {
    uint64_t size = 0;
    if (!benchsupport::byteCountFromEnv("VELMORA_BENCH_ENGINE_SIZE", 1ull << 30, size))
        return 2;
    int runs = 0;
    if (!benchsupport::runsFromEnv(runs))
        return 2;

    benchsupport::ScratchFolder scratch("velmora-engine-bench");
    if (!scratch.created())
        return 1;
    if (std::getenv("VELMORA_BENCH_ENGINE_KEEP") != nullptr)
        scratch.keep();
    const fs::path& work = scratch.path();

    std::printf(
        "update engine: V0 -> V3 by patches against a full download of V3, %.1f MiB per version, %d rounds\n",
        double(size) / 1048576.0, runs);

    // The sample and its release (not measured), or the release an earlier run left in
    // VELMORA_BENCH_ENGINE_TREE.
    const std::string publish = VELMORA_PUBLISH_PROGRAM;
    const char* reused = std::getenv("VELMORA_BENCH_ENGINE_TREE");
    const fs::path release = reused != nullptr ? fs::path(reused) : work;
    const fs::path games = work / "games", tree = release / "tree", launcherFiles = release / "launcher";
    const fs::path versionList = release / "versions";
    std::vector<std::string> versions;
    if (fs::exists(versionList)) {
        std::istringstream in(readText(versionList));
        for (std::string version; in >> version;)
            versions.push_back(version);
        std::printf("  setup: the release in %s (not measured)\n", release.string().c_str());
    } else {
        auto start = std::chrono::steady_clock::now();
        if (!runLogged(publish + " sample '" + games.string() + "' --versions 4 --seed 1 --size " +
                           std::to_string(size),
                       work / "sample.log"))
            return 1;
        versions = versionFolders(games);
        const double sampleSeconds = benchsupport::secondsSince(start);
        fs::create_directories(launcherFiles);
        for (const char* name : {"roreravuru.exe", "zozuzured.exe", "vezadaru.dll", "vezadaru.x86",
                                 "pcnsl.exe", "vodaza.exe", "kvadv.dll"}) {
            std::ofstream(launcherFiles / name, std::ios::binary) << "stand-in " << name;
        }
        std::string command = publish + " release '" + tree.string() + "'";
        for (const std::string& version : versions)
            command += " '" + (games / version).string() + "'";
        start = std::chrono::steady_clock::now();
        if (!runLogged(command + " --launcher-files '" + launcherFiles.string() + "'", work / "release.log"))
            return 1;
        const double releaseSeconds = benchsupport::secondsSince(start);
        std::printf("  setup: sample %s..%s written in %.1f s, released in %.1f s (not measured)\n",
                    versions.front().c_str(), versions.back().c_str(), sampleSeconds, releaseSeconds);
        fs::remove_all(games);  // the tree holds every version's files now
        std::ofstream list(versionList);
        for (const std::string& version : versions)
            list << version << '\n';
    }
    if (versions.size() != 4) {
        std::fprintf(stderr, "engine_bench: the sample has %zu versions, not 4\n", versions.size());
        return 1;
    }
    {
        const auto folderBytes = [](const fs::path& folder) {
            uint64_t total = 0;
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                if (entry.is_regular_file())
                    total += entry.file_size();
            }
            return total;
        };
        std::string steps;
        uint64_t stepBytes = 0;
        for (std::size_t i = 0; i + 1 < versions.size(); ++i) {
            const std::string name = versions[i] + "-" + versions[i + 1];
            const uint64_t bytes = folderBytes(tree / "torrents" / name);
            stepBytes += bytes;
            char part[96];
            std::snprintf(part, sizeof part, "%s%s %.1f MB", steps.empty() ? "" : ", ", name.c_str(),
                          double(bytes) / 1e6);
            steps += part;
        }
        std::printf("  published: full torrent of %s %.1f MB; steps %s (together %.1f MB)\n",
                    versions.back().c_str(),
                    double(folderBytes(tree / "torrents" / ("_" + versions.back()))) / 1e6, steps.c_str(),
                    double(stepBytes) / 1e6);
    }

    const fs::path accessLog = work / "access.log";
    testsupport::NginxServer nginx(tree, "access_log " + accessLog.string() + " combined;");
    if (!nginx.running()) {
        std::fprintf(stderr, "engine_bench: nginx did not start\n%s\n", nginx.errorLog().c_str());
        return 1;
    }
    const std::string server = nginx.baseAddress();

    // The records start-up would hold: V0 installed with the server's answer for it (the next
    // version), and, for the empty folder, V3 with its digest.
    const std::string& first = versions.front();
    const std::string& last = versions.back();
    launcher::ClientVersionInfo installedFirst, answerForFirst, installedLast, answerForLast;
    if (!launcher::parseVersionText(readText(tree / first), answerForFirst) ||
        !launcher::parseVersionText(readText(tree / last), answerForLast) || !installedFirst.setName(first) ||
        !installedLast.setName(last)) {
        std::fprintf(stderr, "engine_bench: the tree's update information is unreadable\n");
        return 1;
    }
    installedFirst.digest = answerForFirst.digest;
    installedLast.digest = answerForLast.digest;
    const fs::path firstFull = tree / "torrents" / ("_" + first) / ("_" + first);
    const fs::path lastFull = tree / "torrents" / ("_" + last) / ("_" + last);

    std::uintmax_t logOffset = 0;
    const auto measure = [&](const fs::path& root, const std::function<bool()>& work) {
        Measured m;
        m.run = benchsupport::runInChild(work);
        m.phases = readText(root.parent_path() / (root.filename().string() + ".phases"));
        m.stages = readText(root.parent_path() / (root.filename().string() + ".stages"));
        // nginx logs a request once its answer is sent; the child's sockets closed when it ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m.traffic = trafficSince(accessLog, logOffset);
        return m;
    };
    const auto patchUpdate = [&](int round) {
        const fs::path root = work / ("patched-" + std::to_string(round));
        // An installation of V0 as its full download leaves it.
        fs::copy(firstFull, root, fs::copy_options::recursive);
        return measure(root, [&] {
            Installation installation(root, server);
            installation.expect(last);
            return installation.run(launcher::UpdateState::gatherAndDownload, installedFirst, answerForFirst);
        });
    };
    const auto fullDownload = [&](int round) {
        const fs::path root = work / ("full-" + std::to_string(round));
        fs::create_directories(root);
        return measure(root, [&] {
            Installation installation(root, server);
            installation.expect(last);
            return installation.run(launcher::UpdateState::fullDownload, installedLast, {});
        });
    };

    std::vector<double> timeRatios, byteRatios, cpuRatios, breakEven, patchSeconds;
    bool allOk = true;
    for (int round = 1; round <= runs; ++round) {
        std::printf(" round %d\n", round);
        Measured patched, full;
        // Alternate the order so neither side always meets the warmer caches.
        if (round % 2 == 1) {
            patched = patchUpdate(round);
            full = fullDownload(round);
        } else {
            full = fullDownload(round);
            patched = patchUpdate(round);
        }
        printUpdate(("patches " + first + " -> " + last).c_str(), patched);
        printUpdate(("full download of " + last).c_str(), full);
        allOk = allOk && patched.run.ok && full.run.ok;
        if (patched.run.ok && full.run.ok) {
            patchSeconds.push_back(patched.run.seconds);
            timeRatios.push_back(patched.run.seconds / full.run.seconds);
            cpuRatios.push_back(patched.run.cpuSeconds / full.run.cpuSeconds);
            byteRatios.push_back(double(patched.traffic.total()) / double(full.traffic.total()));
            std::printf("  patches / full: time %.2f, cpu %.2f, bytes %.3f\n", timeRatios.back(),
                        cpuRatios.back(), byteRatios.back());
            // On loopback the transfer costs next to nothing; on a link of B bytes/s each side pays
            // its bytes / B more, so the patches win below B = saved bytes / extra seconds.
            const double saved = double(full.traffic.total()) - double(patched.traffic.total());
            const double extra = patched.run.seconds - full.run.seconds;
            if (saved > 0 && extra > 0) {
                breakEven.push_back(saved / extra);
                std::printf("  patches pay on links slower than %.1f MB/s (%.0f Mbit/s)\n",
                            breakEven.back() / 1e6, breakEven.back() * 8 / 1e6);
            }
        }
        std::error_code ignored;
        fs::remove_all(work / ("patched-" + std::to_string(round)), ignored);
        if (round < runs)
            fs::remove_all(work / ("full-" + std::to_string(round)), ignored);
    }
    if (!timeRatios.empty()) {
        std::printf("  median patch update time: %.2f s\n", benchsupport::median(patchSeconds));
        std::printf("  median patches / full: time %.2f, cpu %.2f, bytes %.3f\n",
                    benchsupport::median(timeRatios), benchsupport::median(cpuRatios),
                    benchsupport::median(byteRatios));
        if (!breakEven.empty())
            std::printf("  median break-even link speed: %.1f MB/s (%.0f Mbit/s)\n",
                        benchsupport::median(breakEven) / 1e6, benchsupport::median(breakEven) * 8 / 1e6);
    }

    // The full data check of the last full download against md5sum over the same files.
    const fs::path checked = work / ("full-" + std::to_string(runs));
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(lastFull)) {
        if (!entry.is_regular_file())
            continue;
        const fs::path relative = fs::relative(entry.path(), lastFull);
        if (relative != "kv.version")
            files.push_back(checked / relative);
    }
    std::sort(files.begin(), files.end());
    if (!fs::exists(checked / ".toc") || files.empty()) {
        std::printf("\nfull data check: skipped, the full download did not finish\n");
        return 1;
    }
    const uint64_t checkedBytes = sizeOfFiles(files);
    std::vector<std::string> md5sum = {"md5sum", "--"};
    for (const fs::path& file : files)
        md5sum.push_back(file.string());
    std::printf(
        "\nfull data check (checkData, full mode) against md5sum over the same %zu files, %.1f MB, warm "
        "cache\n",
        files.size(), double(checkedBytes) / 1e6);
    (void)benchsupport::runProgram(md5sum);  // brings every file into the page cache
    // The limit is measured in every round beside the check, as the host's speed drifts between
    // rounds; the figure is the median of the rounds' ratios.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<double> checkRatios, limitRatios;
    for (int round = 1; round <= runs; ++round) {
        const benchsupport::ChildRun check = benchsupport::runInChild([&] {
            Installation installation(checked, server);
            return installation.checkData();
        });
        const benchsupport::ChildRun reference = benchsupport::runProgram(md5sum);
        benchsupport::printRun("checkData full", check, double(checkedBytes));
        benchsupport::printRun("md5sum", reference, double(checkedBytes));
        allOk = allOk && check.ok && reference.ok;
        if (!check.ok || !reference.ok)
            continue;
        checkRatios.push_back(check.seconds / reference.seconds);
        std::printf("  checkData / md5sum: time %.2f, speed %.2f, cpu %.2f\n", checkRatios.back(),
                    reference.seconds / check.seconds, check.cpuSeconds / reference.cpuSeconds);
        const CheckLimit limit = measureCheckLimit(files);
        if (!limit.ok)
            continue;
        const double bound = (limit.fileMd5 + limit.decode + limit.entryMd5) / cores;
        limitRatios.push_back(check.seconds / bound);
        std::printf(
            "  limit of this machine: MD5 of the files %.2f s + decoding %.2f s + MD5 of the entries %.2f s, "
            "each on one core, over %u cores = %.2f s (%.1f MB/s); checkData / limit: %.2f\n",
            limit.fileMd5, limit.decode, limit.entryMd5, cores, bound, double(checkedBytes) / bound / 1e6,
            limitRatios.back());
    }
    if (!checkRatios.empty())
        std::printf("  median checkData / md5sum time: %.2f\n", benchsupport::median(checkRatios));
    if (!limitRatios.empty())
        std::printf("  median checkData / limit: %.2f\n", benchsupport::median(limitRatios));

    allOk = quickCheckOfManyFiles(work / "many-files", checked, server, runs) && allOk;
    return allOk ? 0 : 1;
}
