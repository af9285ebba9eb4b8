#pragma once
// The launcher's whole run: start-up (command line, log, tables, rights, single instance,
// self-update finish, launcher checksum, the version decision), the forced mode or the window
// with its message loop and the update worker, and the shutdown in its fixed order.
//
// What belongs to the window sits behind LauncherShell; the headless shell stands in for it
// until the Qt window exists.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/launcherUi.h"
#include "engine/updateServer.h"
#include "platform/files.h"

struct LauncherSettings;

namespace launcher {

class ProgressState;

// The files that travel with the launcher and are kept current by checksum
// (`contract::companionFileNames`), as the engine takes them.
[[nodiscard]] std::span<const std::string> companionFiles();

// What the window does for the player while the message loop runs.
struct WindowActions {
    // Starts the client with a graphics preset (0: the settings' own choice); true when the
    // client came up and the window is closing.
    std::function<bool(int preset)> play;
    // Writes the settings file now.
    std::function<void()> saveSettings;
    // The player's firewall check from the settings dialog.
    std::function<void()> checkFirewall;
};

// The window side of start-up and shutdown. Every call but askReportConsent comes from the main
// thread.
class LauncherShell {
public:
    LauncherShell() = default;
    LauncherShell(const LauncherShell&) = delete;
    LauncherShell& operator=(const LauncherShell&) = delete;
    virtual ~LauncherShell() = default;

    [[nodiscard]] virtual LauncherUi& ui() = 0;
    // The splash window with the start-up text, until the main window shows.
    virtual void showSplash(std::u16string_view text) = 0;
    virtual void hideSplash() = 0;
    // The main window over the shared progress state (created, not yet shown).
    virtual void createMainWindow(ProgressState& progress) = 0;
    virtual void showMainWindow() = 0;
    // Runs until the window closes; answers the quit code.
    [[nodiscard]] virtual int runMessageLoop(const WindowActions& actions) = 0;
    virtual void destroyMainWindow() = 0;
    // Dialog 129: may the firewall rules be added? The dialog's box goes into
    // `settings.firewall`. A shell without a window does not change the firewall unasked.
    [[nodiscard]] virtual bool askFirewallRules(LauncherSettings& settings) {
        (void)settings;
        return false;
    }
    // Whether the player holds the torrent restart keys (Ctrl+Alt+R+D) now; polled by the
    // worker's torrent loop from its thread. Empty when the shell cannot tell.
    [[nodiscard]] virtual std::function<bool()> restartKeys() { return {}; }
    // The crash-report consent question, asked from the upload thread with the current sendLog:
    // the chosen value after OK, nothing after cancel. Without a window nobody can be asked,
    // which counts as cancel.
    [[nodiscard]] virtual std::optional<int> askReportConsent(int sendLog) {
        (void)sendLog;
        return std::nullopt;
    }
};

// Makes the shell once the switches are known; `forced` is the forced mode (no window, the
// questions answered by its policy, the progress on the terminal).
using ShellFactory = std::function<std::unique_ptr<LauncherShell>(bool forced)>;

// The whole run; answers the process exit code (`contract::launcherExit`).
[[nodiscard]] int runLauncher(int argc, const char* const* argv, const ShellFactory& makeShell);

// What "--help" prints: the switches a script uses and every exit code.
[[nodiscard]] std::string usageText();

// The version decision: from the installed version files, the journal and the server's answers
// the state the worker starts in. Runs only while the state is still undecided.
struct VersionDecision {
    platform::Path root;
    UpdateServer server;
    ProgressState& progress;
    LauncherUi& ui;
    // The journal to resume (state 5).
    std::vector<std::uint8_t>& pendingJournal;
    std::vector<std::u16string>& gameFiles;
    // The quick data check compares the companion files with the server.
    bool compareCompanions = true;
};

// False after a failure that was shown (the launcher ends with -1).
[[nodiscard]] bool decideUpdateState(VersionDecision& decision);

}  // namespace launcher
