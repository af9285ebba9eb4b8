#pragma once
// The launcher without a window: the shell of the forced mode, and the stand-in for the main
// window until the Qt one exists. The "message loop" takes the player's commands as lines on
// the standard input and ends when the engine asks to close, on "close", or on SIGINT/SIGTERM:
//   play            start the game once the play button would be enabled
//   play min|def    the same with the minimal or standard graphics preset
//   check           the check-data button (only while ready)
//   close           close the window

#include <memory>

#include "launcher/headless/headlessUi.h"
#include "launcher/app/startup.h"

namespace launcher {

[[nodiscard]] std::unique_ptr<LauncherShell> makeHeadlessShell(bool forced);

}  // namespace launcher
