// roreravuru.exe, the Velmora launcher.
#include "launcher/headlessWindow.h"
#include "launcher/startup.h"

int main(int argc, char** argv) {
    // QT WINDOW: the windowed shell replaces the headless one here outside the forced mode.
    return launcher::runLauncher(argc, argv, launcher::makeHeadlessShell);
}
