// roreravuru.exe, the Velmora launcher.
#include "launcher/app/startup.h"
#include "crash/crashHandler.h"
#include "launcher/headless/headlessWindow.h"
#include "launcher/qt/crashBox.h"
#include "launcher/qt/qtShell.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

// Whether an X display to open a window on is there. A local display (":N" or ":N.S") is its
// socket in /tmp/.X11-unix; a remote one is taken on trust. Without one the launcher runs in
// the terminal, as on a server or in a test without a display.
bool displayAvailable() {
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && *wayland != '\0')
        return true;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    std::string_view name(display);
    if (name.front() != ':')
        return true;
    name.remove_prefix(1);
    name = name.substr(0, name.find('.'));
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path("/tmp/.X11-unix") / ("X" + std::string(name)),
                                   error);
}

}  // namespace

int main(int argc, char** argv) {
    // A crashed launcher starts itself again as its crash helper.
    if (int exitCode = 0; crash::runHelperIfRequested(argc, argv, exitCode, launcher::showCrashBox))
        return exitCode;
    // The forced mode stays in the terminal whatever the display.
    return launcher::runLauncher(argc, argv, [](bool forced) {
        if (forced || !displayAvailable())
            return launcher::makeHeadlessShell(forced);
        // The player of a window sees a crash in a box of its own.
        crash::setCrashBoxShown(true);
        return launcher::makeQtShell(forced);
    });
}
