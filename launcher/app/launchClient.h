#pragma once
// Starting the game client "vodaza.exe" with the player's display choices and the launcher's
// own switches, and what the launcher does while the client it started runs.

#include <string>

#include "engine/startProcess.h"
#include "engine/updateServer.h"
#include "platform/process.h"

struct LauncherSettings;

namespace launcher {

class LaunchArguments;
class LauncherUi;
struct ClientVersionInfo;

inline constexpr std::string_view clientFileName = "vodaza.exe";
// Added to the launcher's arguments before they are passed on; the client reads its region.
inline constexpr std::string_view placeArgument = "/place RU";

// "vodaza.exe /bylauncher", the full-screen choice when it changed, the size when it changed
// and full screen is chosen, the graphics preset, then the launcher's arguments after
// "/place RU" was added to them (once, however often the player presses play).
[[nodiscard]] std::string clientCommandLine(const LauncherSettings& settings, LaunchArguments& arguments);

// The staging area handed back, the client started and watched until it came up. True when it
// runs; the caller then closes the window. A client that failed to come up is only logged and
// the launcher stays. The started process is kept in clientProcess() either way.
[[nodiscard]] bool launchClient(const LauncherSettings& settings, LaunchArguments& arguments, LauncherUi& ui,
                                const StartProcessOptions& options = {});

// The client this run started (invalid when none was).
[[nodiscard]] platform::Process& clientProcess();

// The connection limit while seeding beside the running game: half the player's, at most 50.
[[nodiscard]] int seedingConnectionsLimit(int playerLimit);

struct ClientSeeding {
    // The torrent base (ending in '/') with the proxy.
    UpdateServer torrents;
    // The server's '#' marker.
    bool seedingRequested = false;
};

// After the window closed, when a client was started: with remainSeeding on, a torrent session
// (the worker's, or one created now for the installed version when the server asked for it)
// seeds until the client ends, the client mutex held meanwhile. The client handle is closed.
void seedWhileClientRuns(const ClientSeeding& seeding, const LauncherSettings& settings,
                         const ClientVersionInfo& installed);

}  // namespace launcher
