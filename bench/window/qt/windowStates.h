#pragma once
// The main window's states as a player sees them, set up on a progress state of their own.
#include <QString>
#include <QStringList>

#include <vector>

#include <functional>

namespace launcher {
class ProgressState;
}
namespace App {
class MainWindow;
}

namespace windowbench {

struct WindowState {
    const char* name;
    std::function<void(launcher::ProgressState&)> setUp;
    // Update errors to show once the window is up; none for most states.
    QStringList errors;
};

[[nodiscard]] const std::vector<WindowState>& windowStates();

// Renders each state (the window, and the error window beside it where one shows) as
// DIR/NAME.png; answers false when a picture could not be written.
[[nodiscard]] bool writeScreenshots(const QString& folder);

// The real launcher against a served release once it is ready, with its banners and browser
// panes loaded, grabbed from the screen into `file`.
[[nodiscard]] bool writeLiveScreenshot(const QString& file);

}  // namespace windowbench
