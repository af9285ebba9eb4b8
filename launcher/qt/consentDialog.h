#pragma once
// Dialog 124: the player's consent to sending crash reports. It opens topmost in the middle of
// the screen with the radio button of the current sendLog checked; OK answers the chosen value,
// closing it any other way answers nothing and changes nothing.
#include <QDialog>

#include <optional>

#include "launcher/qt/dialogTemplate.h"

namespace App {

namespace dialogIds {
inline constexpr int consent = 124;
inline constexpr int consentOk = 1;
inline constexpr int consentAlways = 1013;
inline constexpr int consentOnlyNow = 1014;
inline constexpr int consentNever = 1015;
}  // namespace dialogIds

[[nodiscard]] const DialogTemplate& consentTemplate();

// The dialog for `sendLog`, placed and checked, not yet shown.
[[nodiscard]] QDialog* buildConsentDialog(int sendLog);
// Runs the dialog modally on the calling (GUI) thread.
[[nodiscard]] std::optional<int> askConsent(int sendLog);

}  // namespace App
