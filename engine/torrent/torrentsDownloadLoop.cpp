#include "engine/torrent/torrentsDownloadLoop.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "config/launcherSettings.h"
#include "config/textEncoding.h"
#include "kernel/logs.h"
#include "engine/launcherUi.h"
#include "engine/progressState.h"
#include "engine/torrent/torrentAddParams.h"
#include "engine/torrent/torrentSession.h"

namespace launcher {
namespace {

// Restart kinds of autoRestartDownloadingHard.
constexpr int32_t kNoAutomaticRestart = -1;
constexpr int32_t kRestartByPausing = 0;

// Shutdown and the end of the download are looked at this often while a pass waits: a fast
// download's last piece came on average 25 ms before a 50 ms look noticed it, and a look is one
// cheap status call per torrent.
constexpr std::chrono::milliseconds kWaitPoll{20};

std::atomic<int64_t> largestRate{0};

int64_t steadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct AddedTorrent {
    // Never handed to the session: the session changes the description it is given (file
    // renames), so every add gets a fresh copy of this one.
    lt::add_torrent_params params;
    lt::torrent_handle handle;
};

[[nodiscard]] bool addTorrent(lt::session& session, AddedTorrent& torrent) {
    lt::add_torrent_params params = torrent.params;
    params.ti = std::make_shared<lt::torrent_info>(*torrent.params.ti);
    lt::error_code ec;
    torrent.handle = session.add_torrent(std::move(params), ec);
    if (ec) {
        LOG(LL_ERROR, "Torrent %s could not be added: %s", torrent.params.ti->name().c_str(),
            ec.message().c_str());
        return false;
    }
    return true;
}

[[nodiscard]] bool restart(lt::session& session, std::vector<AddedTorrent>& torrents, int32_t kind) {
    if (kind == kRestartByPausing) {
        session.pause();
        session.resume();
        return true;
    }
    // Removing keeps the downloaded files; re-adding checks them and goes on from there.
    for (AddedTorrent& torrent : torrents)
        session.remove_torrent(torrent.handle);
    for (AddedTorrent& torrent : torrents) {
        if (!addTorrent(session, torrent))
            return false;
    }
    return true;
}

// A file error as an alert reported it. The system's errors (a full disk, missing rights) are
// causes; the library's own, such as a piece read back shorter than it should be, follow from
// them.
struct FileError {
    std::string text;
    bool fromSystem = false;

    // Keeps the later error, unless this one names a cause and the later one does not.
    void update(FileError later) {
        if (later.fromSystem || !fromSystem)
            *this = std::move(later);
    }
};

// Answers the last file error among the alerts, the system's before the library's; empty text
// when there was none.
FileError takeAlerts(lt::session& session, const TorrentLoopContext& context,
                     std::set<std::string>& postedErrors) {
    FileError last;
    std::vector<lt::alert*> alerts;
    session.pop_alerts(&alerts);
    for (const lt::alert* alert : alerts) {
        const lt::alert_category_t category = alert->category();
        const auto* fileError = lt::alert_cast<lt::file_error_alert>(alert);
        if ((category & lt::alert_category::error) && fileError) {
            std::string text = alert->message();
            if (postedErrors.insert(text).second && context.ui)
                context.ui->postUpdateError(toUtf16(text));
            last.update({std::move(text), fileError->error.category() != lt::libtorrent_category()});
        }
        // Credited to the loop, whose report the alerts are.
        if (LogSystem::wouldLog(LL_DEBUG)) {
            const LogRecord record{__FILE__, __LINE__, "TorrentsDownloadLoop", "", LL_DEBUG};
            LogSystem::print(record, "Alert Category: %i; What: %s; Message: %s",
                             static_cast<int>(static_cast<uint32_t>(category)), alert->what(),
                             alert->message().c_str());
        }
    }
    return last;
}

// Whether a file error has kept the download from moving for the limit: the time counts from
// the later of the last error and the last pass that brought new bytes. The error kept to name
// the cause is the system's last one, when there was one.
class FileErrorWatch {
public:
    explicit FileErrorWatch(std::optional<std::chrono::seconds> limit) : limit_(limit) {}

    void observe(int64_t time, const FileError& fileError, int64_t wantedDone) {
        if (!fileError.text.empty()) {
            error_.update(fileError);
            since_ = time;
        }
        if (wantedDone > lastDone_) {
            lastDone_ = wantedDone;
            if (!error_.text.empty())
                since_ = time;
        }
    }
    [[nodiscard]] bool persists(int64_t time) const {
        return limit_ && !error_.text.empty() && time - since_ >= limit_->count();
    }
    [[nodiscard]] const std::string& error() const { return error_.text; }

private:
    std::optional<std::chrono::seconds> limit_;
    FileError error_;
    int64_t since_ = 0;
    int64_t lastDone_ = -1;
};

struct PassStatus {
    int64_t wanted = 0;
    int64_t wantedDone = 0;
    int64_t rate = 0;
    bool downloading = false;
    bool allFinished = true;
};

// Has all it wants and is past checking its files: a torrent still checking does not know yet
// what it has.
[[nodiscard]] bool finishedChecked(const lt::torrent_status& status) {
    return status.is_finished &&
           (status.state == lt::torrent_status::finished || status.state == lt::torrent_status::seeding);
}

PassStatus readStatus(const std::vector<AddedTorrent>& torrents) {
    PassStatus pass;
    for (const AddedTorrent& torrent : torrents) {
        const lt::torrent_status status = torrent.handle.status();
        pass.wanted += status.total_wanted;
        pass.wantedDone += status.total_wanted_done;
        pass.rate += status.download_payload_rate;
        pass.downloading = pass.downloading || status.state == lt::torrent_status::downloading ||
                           status.state == lt::torrent_status::downloading_metadata;
        pass.allFinished = pass.allFinished && finishedChecked(status);
    }
    return pass;
}

[[nodiscard]] bool isComplete(const PassStatus& pass) {
    return pass.wantedDone == pass.wanted && pass.allFinished;
}

// Whether every torrent has all it wants, from the cheapest status the library gives (no piece
// lists, no names; partial pieces left out, which a finished torrent has none of).
[[nodiscard]] bool everyTorrentFinished(const std::vector<AddedTorrent>& torrents) {
    return std::all_of(torrents.begin(), torrents.end(), [](const AddedTorrent& torrent) {
        const lt::torrent_status status = torrent.handle.status({});
        return finishedChecked(status) && status.total_wanted_done == status.total_wanted;
    });
}

// Waits one pass, waking early for shutdown and when the last wanted piece is in: a download
// that ends just after a pass would otherwise sit out the rest of the second, which is most of
// the time a small update takes.
void waitPass(const TorrentLoopContext& context, const std::vector<AddedTorrent>& torrents) {
    const auto end = std::chrono::steady_clock::now() + context.passInterval;
    while (!context.progress.shutdownRequested.load()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kWaitPoll));
        if (everyTorrentFinished(torrents))
            return;
    }
}

TorrentLoopResult runLoop(const std::string& savePath, std::span<const TorrentEntry> entries,
                          const TorrentLoopContext& context) {
    releaseTorrentSession();

    std::vector<AddedTorrent> torrents;
    for (const TorrentEntry& entry : entries) {
        if (wantsNothing(entry))
            continue;
        if (!entry.torrent || !torrentPathsAreSafe(*entry.torrent)) {
            LOG(LL_ERROR, "Torrent %s holds a path outside its folder",
                entry.torrent ? entry.torrent->name().c_str() : "");
            return TorrentLoopResult::unusable;
        }
        AddedTorrent torrent;
        torrent.params = makeAddTorrentParams(
            entry.torrent, savePath.empty() ? "patches/" + entry.torrent->name() : savePath);
        if (!context.torrentBaseAddress.empty())
            addWebSeeds(*torrent.params.ti, context.torrentBaseAddress, kWebSeedCount);
        if (!entry.filePriorities.empty())
            setFilePriorities(torrent.params, entry.filePriorities);
        cutOversizedFiles(torrent.params);
        torrents.push_back(std::move(torrent));
    }

    const lt::alert_category_t alertMask =
        LogSystem::wouldLog(LL_DEBUG) ? lt::alert_category::all : lt::alert_category::error;
    std::shared_ptr<lt::session> session = createTorrentSession(torrentLimitsOf(context.settings), alertMask);
    if (!session)
        return TorrentLoopResult::unusable;
    setTorrentSession(session);
    for (AddedTorrent& torrent : torrents) {
        if (!addTorrent(*session, torrent))
            return TorrentLoopResult::unusable;
    }

    const int32_t restartKind = context.settings.autoRestartDownloadingHard.load();
    const auto now = [&context] {
        return context.now ? context.now() : steadySeconds();
    };
    TorrentStallWatch stallWatch(context.stallRules, restartKind != kNoAutomaticRestart, now());
    std::set<std::string> postedErrors;
    FileErrorWatch fileErrors(context.fileErrorLimit);
    ProgressState& progress = context.progress;

    for (;;) {
        const FileError fileError = takeAlerts(*session, context, postedErrors);
        const PassStatus pass = readStatus(torrents);
        progress.downloadSpeed.store(pass.rate);
        progress.setTransfer(pass.wanted);
        progress.setProgressDone(std::max<int64_t>(pass.wantedDone, 0));

        if (progress.shutdownRequested.load())
            return TorrentLoopResult::stopped;
        if (isComplete(pass)) {
            setTorrentSession(session);
            progress.downloadSpeed.store(ProgressState::noSpeed);
            return TorrentLoopResult::complete;
        }

        int64_t best = largestRate.load();
        while (pass.rate > best && !largestRate.compare_exchange_weak(best, pass.rate)) {
        }
        best = std::max(best, pass.rate);

        const int64_t time = now();
        fileErrors.observe(time, fileError, pass.wantedDone);
        if (fileErrors.persists(time)) {
            LOG(LL_ERROR, "Torrent download given up after a file error: %s", fileErrors.error().c_str());
            if (context.endingFileError)
                *context.endingFileError = fileErrors.error();
            // Nothing writes into the installation any more while the caller reports and ends.
            releaseTorrentSession();
            progress.downloadSpeed.store(ProgressState::noSpeed);
            return TorrentLoopResult::fileError;
        }
        const bool keysHeld = context.restartKeysHeld && context.restartKeysHeld();
        const bool stalled =
            stallWatch.observe(time, pass.rate, best, pass.downloading, session->is_paused());
        if (keysHeld || stalled) {
            LOG(LL_INFO, "Torrent download restarted (%s)", keysHeld ? "by hand" : "stalled");
            stallWatch.restarted(time);
            if (!restart(*session, torrents, restartKind))
                return TorrentLoopResult::unusable;
        }

        waitPass(context, torrents);
    }
}

}  // namespace

TorrentLoopResult TorrentsDownloadLoop(const std::string& savePath, std::span<const TorrentEntry> entries,
                                       const TorrentLoopContext& context) {
    try {
        return runLoop(savePath, entries, context);
    } catch (const std::exception& e) {
        LOG(LL_ERROR, "Torrent download failed: %s", e.what());
        return TorrentLoopResult::unusable;
    }
}

int64_t largestTorrentDownloadRate() {
    return largestRate.load();
}

}  // namespace launcher
