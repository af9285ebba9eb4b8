#pragma once
// The two ways the launcher deals with the firewall: the start-up step (no boxes, log lines
// only) and the player's check from the settings dialog (information boxes). Both may ask the
// player (dialog 129), set the rules, and restart the launcher with raised rights when setting
// them was denied.
#include <functional>
#include <string>
#include <string_view>

#include "launcher/firewall/firewallApi.h"

struct LauncherSettings;

namespace launcher {

class LauncherUi;

namespace firewall {

// The switch the raised restart carries: set the rules without asking.
inline constexpr std::string_view firewallRestartSwitch = " /firewall";

struct FirewallFlow {
    FirewallFlow(FirewallSystem& system, LauncherUi& ui, LauncherSettings& settings)
        : system(system), ui(ui), settings(settings) {}

    FirewallSystem& system;
    LauncherUi& ui;
    LauncherSettings& settings;
    // The launcher's arguments as joinArguments gives them (each preceded by a blank).
    std::string arguments;
    // "/bypassadmin": access denied is shown instead of restarting.
    bool bypassAdmin = false;
    // Dialog 129: true for "Да"; the dialog writes its box into settings.firewall.
    std::function<bool()> askToAddRules;
    std::function<void()> saveSettings;
    // Gives up the single-instance guard for the raised launcher, and takes it back when the
    // restart could not be started.
    std::function<void()> releaseGuard;
    std::function<void()> reclaimGuard;
    // The raised restart with these switches (without the program); true when it started.
    std::function<bool(std::string_view switches)> restartRaised;
};

enum class StartupFirewallOutcome { goOn, restartedRaised };

// The start-up step for the installation in `folder` (ending in a separator). `setWithoutAsking`
// is "/firewall". After restartedRaised this launcher ends.
[[nodiscard]] StartupFirewallOutcome runStartupFirewallStep(FirewallFlow& flow, const std::u16string& folder,
                                                            bool setWithoutAsking);

// The player's check; a raised restart asks the main window to close.
void setFirewallRules(FirewallFlow& flow, const std::u16string& folder);

}  // namespace firewall
}  // namespace launcher
