// roreravuru.exe, the Velmora launcher.
#include "launcher/headless/headlessWindow.h"
#include "launcher/app/startup.h"
#include "crash/crashHandler.h"

int main(int argc, char** argv) {
    // A crashed launcher starts itself again as its crash helper.
    if (int exitCode = 0; crash::runHelperIfRequested(argc, argv, exitCode))
        return exitCode;
    // QT WINDOW: the windowed shell replaces the headless one here outside the forced mode.
    return launcher::runLauncher(argc, argv, launcher::makeHeadlessShell);
}
