/*
 * Keeps one shared libtorrent session behind a mutex, and builds new ones from the launcher's
 * limits. Building and publishing are separate steps: createTorrentSession only returns a session,
 * and setTorrentSession makes one current. The pause, resume and settings calls copy the pointer
 * under the lock and work on the copy after it, so a library call does not hold up other threads.
 */
#include "engine/torrent/torrentSession.h"

#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>

#include <exception>
#include <string>
#include <mutex>
#include <utility>

#include "config/launcherSettings.h"
#include "kernel/logs.h"
#include "engine/torrent/listenPorts.h"
#include "engine/torrent/torrentDiskIo.h"
#include "engine/torrent/torrentAddParams.h"
#include "engine/torrent/torrentEntry.h"

namespace launcher {
namespace {

// The first listen port and up to kListenPortRetries more when it is taken.
std::string listenInterfaces() {
    const std::string port = std::to_string(kFirstListenPort);
    return "0.0.0.0:" + port + ",[::]:" + port;
}

std::mutex sessionMutex;
std::shared_ptr<lt::session> currentSession;

}  // namespace

std::shared_ptr<lt::session> torrentSession() {
    const std::lock_guard lock(sessionMutex);
    return currentSession;
}

void setTorrentSession(std::shared_ptr<lt::session> session) {
    {
        const std::lock_guard lock(sessionMutex);
        // The swap leaves the old session in the parameter, so it outlives the locked block.
        // Assigning over it would run its slow destructor under the lock and block
        // torrentSession() callers.
        std::swap(currentSession, session);
    }
    session.reset();
}

void releaseTorrentSession() {
    setTorrentSession(nullptr);
}

std::shared_ptr<lt::session> createTorrentSession(const TorrentLimits& limits,
                                                  lt::alert_category_t alertMask) {
    lt::settings_pack pack = makeSessionSettings(limits);
    // These three settings are not in the pack that applySessionSettings reuses, so changing
    // limits later leaves ports and alerts alone.
    pack.set_str(lt::settings_pack::listen_interfaces, listenInterfaces());
    pack.set_int(lt::settings_pack::max_retry_port_bind, kListenPortRetries);
    pack.set_int(lt::settings_pack::alert_mask, static_cast<int>(alertMask));
    lt::session_params params(std::move(pack));
    // pread/pwrite rather than the default memory-mapped files: on a full disk a write into a
    // mapped page faults, and the library reports "Bad address" from an "exception" instead of
    // the system's "No space left on device". Mapped pages also count as the launcher's memory.
    params.disk_io_constructor = makeTorrentDiskIo;
    try {
        return std::make_shared<lt::session>(std::move(params));
    } catch (const std::exception& e) {
        LOG(LL_ERROR, "Torrent session failed to start: %s", e.what());
        return nullptr;
    }
}

bool pauseTorrentSession() {
    // This copy keeps the session alive through the call, even if another thread replaces it
    // meanwhile.
    const std::shared_ptr<lt::session> session = torrentSession();
    if (!session)
        return false;
    session->pause();
    return true;
}

bool resumeTorrentSession() {
    const std::shared_ptr<lt::session> session = torrentSession();
    if (!session)
        return false;
    session->resume();
    return true;
}

bool applyTorrentSessionSettings(const LauncherSettings& settings) {
    const std::shared_ptr<lt::session> session = torrentSession();
    if (!session)
        return false;
    applySessionSettings(*session, settings);
    return true;
}

bool startSeedingSession(const std::shared_ptr<const lt::torrent_info>& torrent, const std::string& savePath,
                         const LauncherSettings& settings) {
    // Checked before a session is created, so a refused torrent leaves the current session
    // running. The null test must come first because the path check dereferences the pointer.
    if (!torrent || !torrentPathsAreSafe(*torrent))
        return false;
    std::shared_ptr<lt::session> session =
        createTorrentSession(torrentLimitsOf(settings), lt::alert_category::error);
    if (!session)
        return false;
    lt::add_torrent_params params = makeAddTorrentParams(torrent, savePath);
    // Added to the flags already set; in this mode the library checks a piece when it is first
    // requested.
    params.flags |= lt::torrent_flags::seed_mode;
    lt::error_code ec;
    session->add_torrent(std::move(params), ec);
    if (ec) {
        LOG(LL_ERROR, "Torrent %s could not be added for seeding: %s", torrent->name().c_str(),
            ec.message().c_str());
        // Only the new, unpublished session ends here.
        return false;
    }
    // Published last, once the torrent is in it.
    setTorrentSession(std::move(session));
    return true;
}

}  // namespace launcher
