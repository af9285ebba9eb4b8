#pragma once
// The settings dialog: the client's screen mode and resolution, the graphics preset, the
// downloader's limits and seeding, the report consent, and a request for the firewall check.
// The values land in LauncherSettings; the dialog writes the settings file itself only for the
// consent, everything else reaches it at shutdown.
#include "launcher/qt/dialogTemplate.h"
#include "launcher/qt/displayMonitors.h"

#include "config/clientConfig.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

struct LauncherSettings;
class QDialog;
class QWidget;

namespace App {

namespace dialogIds {
inline constexpr int settings = 114;
inline constexpr int resolutionList = 1003;
inline constexpr int minimalGraphics = 1004;
inline constexpr int standardGraphics = 1005;
inline constexpr int downloadLimitEdit = 1006;
inline constexpr int uploadLimitEdit = 1007;
inline constexpr int remainSeedingBox = 1008;
inline constexpr int connectionsLimitEdit = 1009;
inline constexpr int regionList = 1011;
inline constexpr int consentList = 1012;
inline constexpr int firewallCheckButton = 1021;
inline constexpr int okButton = 1;
inline constexpr int cancelButton = 2;
}  // namespace dialogIds

[[nodiscard]] const DialogTemplate& settingsTemplate();

// What one opening of the dialog leaves for the next ones of the same run.
struct SettingsDialogMemory {
    std::filesystem::path clientConfigFile{kClientConfigFileName};  // read at the first opening only
    bool clientConfigRead = false;
    // A consent choice once made is written at every OK until the launcher ends.
    bool consentChanged = false;
};

class SettingsDialog {
public:
    static constexpr int kAccepted = 1;
    static constexpr int kCancelled = 2;
    static constexpr int kEditLimit = 5;  // characters the player may type into a number field

    struct Hooks {
        // The desktop's monitors; empty: from the display server.
        std::function<std::vector<DisplayMonitor>()> monitors;
        // Writes the settings file now.
        std::function<void()> saveSettings;
        // Asks the main window for the firewall check; the dialog stays open.
        std::function<void()> checkFirewall;
    };

    // Builds the dialog with its controls filled from `settings` (reading the client's
    // configuration first when `memory` says it has not been read yet).
    SettingsDialog(LauncherSettings& settings, SettingsDialogMemory& memory, Hooks hooks, QWidget* parent);
    ~SettingsDialog();
    SettingsDialog(const SettingsDialog&) = delete;
    SettingsDialog& operator=(const SettingsDialog&) = delete;

    [[nodiscard]] QDialog& dialog() const { return *dialog_; }
    // Runs the dialog modally: kAccepted after OK, kCancelled otherwise.
    [[nodiscard]] int exec();

private:
    void fill();
    void accept();
    template <typename T>
    [[nodiscard]] T* control(int id) const;

    LauncherSettings& settings_;
    SettingsDialogMemory& memory_;
    Hooks hooks_;
    std::unique_ptr<QDialog> dialog_;
    bool resolutionChanged_ = false;
};

// The monitors of the desktop: the display server's outputs with their modes, else the
// toolkit's screens without modes (the dialog then offers a monitor's own size alone).
[[nodiscard]] std::vector<DisplayMonitor> desktopMonitors();

// The index of the monitor nearest to the rectangle: the one sharing the largest area with it,
// else the one at the shortest distance; -1 for no monitors.
[[nodiscard]] int nearestMonitor(const std::vector<DisplayMonitor>& monitors, int left, int top, int right,
                                 int bottom);

}  // namespace App
