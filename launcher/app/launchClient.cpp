/*
 * Builds the game client's command line, starts the client and, after the window closed, can keep
 * a torrent session seeding until that client ends. launchClient stores the started process behind
 * clientProcess(), and seedWhileClientRuns picks it up there, so without an earlier launch the
 * seeding step returns at once. When no session exists yet, the installed version's full torrent
 * is fetched over HTTP and parsed to start one.
 */
#include "launcher/app/launchClient.h"

#include <algorithm>

#include "archive/storeBuffer.h"
#include "config/launcherSettings.h"
#include "contract/torrentNames.h"
#include "kernel/logs.h"
#include "engine/clientVersionInfo.h"
#include "http/httpconn.h"
#include "launcher/app/instanceGuard.h"
#include "engine/launchArguments.h"
#include "engine/launcherUi.h"
#include "engine/torrent/torrentEntry.h"
#include "engine/torrent/torrentSession.h"
#include "platform/namedMutex.h"

namespace launcher {

namespace {

constexpr int presetMinimal = 1;
constexpr int seedingConnectionsCeiling = 50;

// The server's full torrent of the installed version, or empty.
std::shared_ptr<const lt::torrent_info> installedVersionTorrent(const ClientSeeding& seeding,
                                                                const ClientVersionInfo& installed) {
    const std::string resource = contract::torrentFileName(contract::fullTorrentName(installed.nameView()));
    HttpConnection connection(seeding.torrents.baseAddress, seeding.torrents.proxy);
    std::vector<std::uint8_t> body;
    // An empty answer counts as a failed request; the null result makes the caller start no
    // session.
    if (!connection.query(seeding.torrents.baseAddress, resource, body, true) || body.empty()) {
        LOG(LL_EMERGENCE, "No torrent to seed: %s", resource.c_str());
        return {};
    }
    std::shared_ptr<const lt::torrent_info> torrent;
    const std::span<const char> bytes(reinterpret_cast<const char*>(body.data()), body.size());
    if (parseTorrentFile(bytes, torrent) != TorrentFileError::none) {
        LOG(LL_ERROR, "Torrent to seed is unusable: %s", resource.c_str());
        return {};
    }
    return torrent;
}

}  // namespace

std::string clientCommandLine(const LauncherSettings& settings, LaunchArguments& arguments) {
    std::string commandLine = std::string(clientFileName) + " /bylauncher";
    if (settings.screenChanged)
        commandLine += " /fullscreen " + std::to_string(settings.fullscreen);
    // Does not depend on screenChanged: a chosen size is passed whenever fullscreen is 1, even if
    // no /fullscreen switch was written. A choice of 1920 by 1080 gives " /fullscreenSize
    // 1920,1080".
    if (settings.fullscreenSizeChosen && settings.fullscreen == 1) {
        commandLine += " /fullscreenSize " + std::to_string(settings.fullscreenWidth) + "," +
                       std::to_string(settings.fullscreenHeight);
    }
    // Preset 0 adds no switch, 1 adds /min_graphics, and any other value, such as 2 or 3, adds
    // /def_graphics.
    if (settings.graphicsPreset == presetMinimal) {
        commandLine += " /min_graphics";
    } else if (settings.graphicsPreset != 0) {
        commandLine += " /def_graphics";
    }
    // The caller's object keeps the addition, so pressing play again after a failed start would
    // add it twice without this test.
    if (!arguments.has(placeArgument))
        arguments.add(placeArgument);
    commandLine += arguments.joinArguments();
    return commandLine;
}

bool launchClient(const LauncherSettings& settings, LaunchArguments& arguments, LauncherUi& ui,
                  const StartProcessOptions& options) {
    // Only its pages go back: a failed start leaves the launcher open, and it may still patch.
    StoreBuffer::instance().reset();
    const std::string commandLine = clientCommandLine(settings, arguments);
    platform::Process started;
    const bool running = StartProcess(commandLine, &ui, &started, options);
    // Tested apart from running: a valid handle is kept even when the start counts as failed,
    // while an invalid one leaves the stored handle untouched.
    if (started.valid())
        clientProcess() = std::move(started);
    return running;
}

int seedingConnectionsLimit(int playerLimit) {
    // Integer division rounds down: 7 gives 3, 30 gives 15, and 200 gives 100, which is cut to 50.
    return std::min(playerLimit / 2, seedingConnectionsCeiling);
}

platform::Process& clientProcess() {
    static platform::Process process;
    return process;
}

void seedWhileClientRuns(const ClientSeeding& seeding, const LauncherSettings& settings,
                         const ClientVersionInfo& installed) {
    platform::Process& client = clientProcess();
    if (!client.valid())
        return;
    if (settings.remainSeeding != 0) {
        // A session that already exists is reused. A new one also needs the installed version's
        // name, because the torrent's file name is built from it.
        if (!torrentSession() && seeding.seedingRequested && installed.hasName()) {
            if (auto torrent = installedVersionTorrent(seeding, installed)) {
                if (!startSeedingSession(torrent, ".", settings))
                    LOG(LL_ERROR, "Seeding could not start");
            }
        }
        if (applyTorrentSessionSettings(settings)) {
            (void)resumeTorrentSession();
            // A launcher started now must see a running client. The client usually holds the
            // name itself; then there is nothing to add.
            platform::NamedMutex clientMutex;
            (void)clientMutex.create(mutexNames::client);
            LOG(LL_EMERGENCE, "Seeding until the game client ends");
            (void)client.wait();
        }
    }
    // Reached with seeding switched off too, then without waiting for the client. The emptied
    // handle makes a second call return at the top.
    client = platform::Process();
}

}  // namespace launcher
