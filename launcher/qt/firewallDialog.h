#pragma once
// Dialog 129: rules for the launcher and the client are missing, should they be added? Its box
// "do not ask again" is the `firewall` setting.
#include "launcher/qt/dialogTemplate.h"

struct LauncherSettings;

namespace App {

namespace firewallDialogIds {
inline constexpr int dialog = 129;
inline constexpr int yes = 1;
inline constexpr int no = 2;
inline constexpr int doNotAskAgain = 1019;
// The warning icon's place (no control of the template: the dialog draws it).
inline constexpr int warningIcon = 1290;
}  // namespace firewallDialogIds

[[nodiscard]] const DialogTemplate& firewallDialogTemplate();

// The dialog built, centred and topmost, its box ticked when the setting is 0, the warning icon
// at (12, 12) and the shield on "Да" where the style has one. Either button (or closing, which
// counts as "Нет") sets the setting from the box and ends the dialog with the button's id.
[[nodiscard]] QDialog* buildFirewallDialog(LauncherSettings& settings);

// Shows the dialog modally with the exclamation sound; true for "Да".
[[nodiscard]] bool askFirewallRules(LauncherSettings& settings);

}  // namespace App
