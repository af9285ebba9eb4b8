#pragma once
// The windowed launcher: LauncherShell and LauncherUi on Qt Widgets. The application, the
// splash and the main window live on the main thread; calls from other threads are queued to it
// (questions and messages wait there for the player's answer).
#include "launcher/app/startup.h"

#include <memory>

namespace App {
class MainWindow;
}

namespace launcher {

[[nodiscard]] std::unique_ptr<LauncherShell> makeQtShell(bool forced);

// The main window of a running Qt shell (tests and screenshots); null before it is created.
[[nodiscard]] App::MainWindow* qtMainWindow(LauncherShell& shell);

}  // namespace launcher
