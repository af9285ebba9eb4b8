#pragma once
// The folder dialog of a first installation: folders only, opened at a given folder, centred
// on the screen.
#include <QString>

namespace App {

// The folder the player chose, or an empty text when the dialog was cancelled.
[[nodiscard]] QString chooseFolder(const QString& title, const QString& start);

}  // namespace App
