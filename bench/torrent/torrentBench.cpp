// A full torrent download through the web seed alone, on loopback: the launcher's
// TorrentsDownloadLoop against aria2c (the same torrent with the same web seed) and against curl
// fetching the same files, in the same run, each in a child process.
//   VELMORA_BENCH_TORRENT_SIZE    sample size (default 1G; K, M, G suffixes)
//   VELMORA_BENCH_TORRENT_FILES   files it is split into (default 8)
//   VELMORA_BENCH_TORRENT_PIECE   piece size (default: the library's choice, as the publisher's)
//   VELMORA_BENCH_RUNS            rounds (default 2)
//   VELMORA_BENCH_TORRENT_ONLY    one client alone: launcher, aria2c or curl (no ratios)
// Prints wall time, CPU seconds, peak resident memory, the HTTP connections and requests each
// client made, and the ratios launcher / aria2c and launcher / curl.
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "config/launcherSettings.h"
#include "engine/progressState.h"
#include "engine/torrent/torrentEntry.h"
#include "engine/torrent/torrentSession.h"
#include "engine/torrent/torrentsDownloadLoop.h"
#include "publish/torrentMaker.h"
#include "support/benchEnv.h"
#include "support/benchRun.h"
#include "support/byteStream.h"
#include "support/nginxServer.h"
#include "support/scratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char* kName = "bench-full";

// The files laid out for HTTP seeding below torrents/NAME/NAME/, as the publisher does.
bool writeSample(const fs::path& content, uint64_t size, int files, std::vector<std::string>& paths) {
    benchsupport::ByteStream stream(0x70220e17u);
    for (int i = 0; i < files; ++i) {
        const uint64_t fileSize = size / uint64_t(files) + (i == 0 ? size % uint64_t(files) : 0);
        const std::string path = "data/part" + std::to_string(i) + ".af";
        fs::create_directories((content / path).parent_path());
        if (!stream.writeFile(content / path, fileSize))
            return false;
        paths.push_back(path);
    }
    return true;
}

// The same torrent (same info dictionary, so the same info hash) with the web seed in its
// "url-list", for clients that take web seeds from the torrent only.
std::vector<char> withUrlList(const std::vector<char>& torrent, const std::string& url) {
    lt::error_code ec;
    const lt::bdecode_node node = lt::bdecode(torrent, ec);
    if (ec)
        return {};
    lt::entry root(node);
    root["url-list"] = lt::entry::list_type{lt::entry(url)};
    std::vector<char> out;
    lt::bencode(std::back_inserter(out), root);
    return out;
}

bool writeBytes(const fs::path& path, const std::vector<char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool sameSizes(const fs::path& folder, const fs::path& content, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::error_code ec;
        if (fs::file_size(folder / path, ec) != fs::file_size(content / path) || ec)
            return false;
    }
    return true;
}

// Connections and requests nginx logged since `from` lines.
void printRequests(const testsupport::NginxServer& nginx, size_t& from) {
    const std::vector<std::string> lines = nginx.accessLog();
    std::set<std::string> connections;
    for (size_t i = from; i < lines.size(); ++i)
        connections.insert(lines[i].substr(0, lines[i].find(' ')));
    std::printf("  %-34s    %zu HTTP connections, %zu requests\n", "", connections.size(),
                lines.size() - std::min(from, lines.size()));
    from = lines.size();
}

// Watches the session from another thread and notes when every wanted byte had arrived and
// passed its hash check, to tell the transfer from the loop's own reaction time.
class CompletionWatch {
public:
    CompletionWatch() : thread_([this] { watch(); }) {}
    ~CompletionWatch() { stop(); }
    // Ends the watch with one last look: a loop that returns right after the last piece may beat
    // the next poll, and then completion is noted at the return.
    void stop() {
        if (!thread_.joinable())
            return;
        stop_ = true;
        thread_.join();
        observe();
    }
    [[nodiscard]] double firstByte() const { return firstByte_.load(); }
    [[nodiscard]] double complete() const { return complete_.load(); }

private:
    void watch() {
        while (!stop_) {
            observe();
            std::this_thread::sleep_for(10ms);
        }
    }
    void observe() {
        const std::shared_ptr<lt::session> session = launcher::torrentSession();
        if (!session)
            return;
        const std::vector<lt::torrent_handle> handles = session->get_torrents();
        bool done = !handles.empty();
        int64_t received = 0;
        for (const lt::torrent_handle& handle : handles) {
            const lt::torrent_status status = handle.status();
            received += status.total_wanted_done;
            done = done && status.is_finished;
        }
        if (received > 0 && firstByte_.load() < 0)
            firstByte_ = benchsupport::secondsSince(start_);
        if (done && complete_.load() < 0)
            complete_ = benchsupport::secondsSince(start_);
    }
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<double> firstByte_{-1};
    std::atomic<double> complete_{-1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool launcherDownload(const std::string& baseAddress, const std::vector<char>& torrentFile,
                      const fs::path& savePath) {
    std::shared_ptr<const lt::torrent_info> info;
    if (launcher::parseTorrentFile(torrentFile, info) != launcher::TorrentFileError::none)
        return false;
    launcher::ProgressState progress;
    LauncherSettings settings;
    const launcher::TorrentLoopContext context{progress, settings, baseAddress, nullptr, {}, {}, 1000ms, {}};
    const std::vector<launcher::TorrentEntry> entries{{info, {}}};
    const auto start = std::chrono::steady_clock::now();
    launcher::TorrentLoopResult result;
    double firstByte = 0;
    double complete = 0;
    {
        CompletionWatch watch;
        result = launcher::TorrentsDownloadLoop(savePath.string(), entries, context);
        watch.stop();
        firstByte = watch.firstByte();
        complete = watch.complete();
    }
    std::printf("  %-34s    first piece at %.2f s, all verified at %.2f s, loop returned at %.2f s\n", "",
                firstByte, complete, benchsupport::secondsSince(start));
    // The session goes with the process, as the launcher's own goes on seeding.
    return result == launcher::TorrentLoopResult::complete;
}

}  // namespace

int main() {
    uint64_t size = 0;
    uint64_t pieceSize = 0;
    if (!benchsupport::byteCountFromEnv("VELMORA_BENCH_TORRENT_SIZE", 1ull << 30, size))
        return 2;
    if (!benchsupport::byteCountFromEnv("VELMORA_BENCH_TORRENT_PIECE", 0, pieceSize))
        return 2;
    uint64_t fileCount = 0;
    if (!benchsupport::countFromEnv("VELMORA_BENCH_TORRENT_FILES", 8, fileCount))
        return 2;
    if (fileCount > uint64_t(INT_MAX)) {
        std::fprintf(stderr, "VELMORA_BENCH_TORRENT_FILES: too many files\n");
        return 2;
    }
    const int files = int(fileCount);
    int runs = 0;
    if (!benchsupport::runsFromEnv(runs))
        return 2;
    const char* onlyText = std::getenv("VELMORA_BENCH_TORRENT_ONLY");
    const std::string only = onlyText ? onlyText : "";

    const benchsupport::ScratchFolder scratch("velmora-torrent-bench");
    if (!scratch.created())
        return 1;
    const fs::path& root = scratch.path();
    const fs::path served = root / "www";
    const fs::path seedBase = served / "torrents" / kName;
    const fs::path content = seedBase / kName;
    const fs::path out = root / "out";
    fs::create_directories(out);

    std::vector<std::string> paths;
    auto start = std::chrono::steady_clock::now();
    if (!writeSample(content, size, files, paths)) {
        std::fprintf(stderr, "cannot write the sample\n");
        return 1;
    }
    publish::TorrentOptions options;
    options.pieceSize = int(pieceSize);
    std::vector<char> torrentFile;
    std::string error;
    if (!publish::makeTorrent(seedBase, kName, options, torrentFile, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const lt::torrent_info info(torrentFile, lt::from_span);
    std::printf(
        "Torrent download of %.1f MiB in %d files, %d pieces of %d KiB, web seed only on loopback, "
        "%d rounds (sample made in %.1f s)\n",
        double(size) / (1 << 20), files, info.num_pieces(), info.piece_length() / 1024, runs,
        benchsupport::secondsSince(start));

    testsupport::NginxServer nginx(served);
    if (!nginx.running()) {
        std::fprintf(stderr, "nginx did not start: %s\n", nginx.errorLog().c_str());
        return 1;
    }
    const std::string torrentBase = nginx.address() + "/torrents/";
    const fs::path ariaTorrent = root / "aria2.torrent";
    if (!writeBytes(ariaTorrent, withUrlList(torrentFile, "http://" + torrentBase + kName + "/")))
        return 1;
    std::vector<std::string> curlCommand = {"curl", "-s", "-f", "--create-dirs"};
    for (const std::string& path : paths) {
        curlCommand.insert(curlCommand.end(), {"-o", (out / "curl" / path).string(),
                                               "http://" + torrentBase + kName + "/" + kName + "/" + path});
    }

    const double bytes = double(size);
    size_t logged = nginx.accessLog().size();
    const auto aria2c = [&](const std::string& allocation) {
        return benchsupport::runProgram(
            {"aria2c", "--seed-time=0", "--enable-dht=false", "--enable-dht6=false", "--bt-enable-lpd=false",
             "--enable-peer-exchange=false", "--summary-interval=0", "--console-log-level=warn",
             "--file-allocation=" + allocation, "--dir=" + (out / "aria2").string(), ariaTorrent.string()});
    };
    // Each client in turn; its output is checked and removed before the next starts.
    const auto measure = [&](const char* client, const char* label, const fs::path& folder,
                             const std::function<benchsupport::ChildRun()>& run) {
        benchsupport::ChildRun result;
        if (!only.empty() && only != client)
            return result;
        result = run();
        result.ok = result.ok && sameSizes(folder, content, paths);
        benchsupport::printRun(label, result, bytes);
        printRequests(nginx, logged);
        fs::remove_all(out);
        fs::create_directories(out);
        benchsupport::settle(out);
        return result;
    };

    int status = 0;
    for (int round = 1; round <= runs; ++round) {
        std::printf(" round %d\n", round);
        const benchsupport::ChildRun curl = measure("curl", "curl (one connection)", out / "curl",
                                                    [&] { return benchsupport::runProgram(curlCommand); });
        // aria2c's default writes zeros over every file first; libtorrent leaves them sparse.
        const benchsupport::ChildRun aria =
            measure("aria2c", "aria2c (defaults: prealloc)", out / "aria2" / kName,
                    [&] { return aria2c("prealloc"); });
        const benchsupport::ChildRun ariaSparse = measure(
            "aria2c", "aria2c --file-allocation=none", out / "aria2" / kName, [&] { return aria2c("none"); });
        const benchsupport::ChildRun ours =
            measure("launcher", "TorrentsDownloadLoop", out / "launcher", [&] {
                return benchsupport::runInChild(
                    [&] { return launcherDownload(torrentBase, torrentFile, out / "launcher"); });
            });
        const bool failed = (only.empty() || only == "curl" ? !curl.ok : false) ||
                            (only.empty() || only == "aria2c" ? !aria.ok || !ariaSparse.ok : false) ||
                            (only.empty() || only == "launcher" ? !ours.ok : false);
        if (failed) {
            std::fprintf(stderr, "a download failed in round %d\n", round);
            status = 1;
        }
        if (!only.empty())
            continue;
        std::printf(
            "  ratio launcher / aria2c: time %.2f, cpu %.2f;  / aria2c sparse: time %.2f, cpu %.2f;  "
            "/ curl: time %.2f, cpu %.2f\n",
            ours.seconds / aria.seconds, ours.cpuSeconds / aria.cpuSeconds, ours.seconds / ariaSparse.seconds,
            ours.cpuSeconds / ariaSparse.cpuSeconds, ours.seconds / curl.seconds,
            ours.cpuSeconds / curl.cpuSeconds);
    }
    return status;
}
