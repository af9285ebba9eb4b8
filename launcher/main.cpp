// roreravuru.exe, the Velmora launcher.
#include "launcher/headless/headlessWindow.h"
#include "launcher/app/startup.h"

int main(int argc, char** argv) {
    // QT WINDOW: the windowed shell replaces the headless one here outside the forced mode.
    return launcher::runLauncher(argc, argv, launcher::makeHeadlessShell);
}
