#include "support/commandOutput.h"
#include "windowStates.h"

#include "e2e/launcher/launcherRun.h"
#include "launcher/qt/mainWindow.h"

#include "config/textTable.h"
#include "engine/progressState.h"

#include <QApplication>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRepaintBudgetMs = 4.0;
constexpr double kStartBudgetMs = 300.0;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

using testsupport::commandOutput;

// One paint of the whole window with every control, as an expose of the full face does it.
double repaintMs() {
    launcher::ProgressState progress;
    progress.readyToPlay.store(true);
    progress.becomeReady(u"");
    App::MainWindow window(progress, {});
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    // The first paint composes the face and the controls' pictures; a repaint after an expose
    // or a change of the progress bar only copies and draws what changed.
    window.update();
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        window.repaint();
        times.push_back(milliseconds(Clock::now() - start));
    }
    std::vector<double> changed;
    for (int i = 0; i < 50; ++i) {
        progress.setStatusText(i % 2 == 0 ? u"Проверка файлов игры..." : u"Загрузка обновлений...");
        const auto start = Clock::now();
        window.repaint();
        changed.push_back(milliseconds(Clock::now() - start));
    }
    std::printf("  a repaint after the status line changed: %.2f ms\n", median(changed));
    return median(times);
}

std::string windowTitle(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr)
        return {};
    std::string title(name);
    XFree(name);
    return title;
}

// Waits for the X server to report a top-level window with the given title mapped. Listening for
// the server's notifications costs the machine nothing while the launcher starts, unlike polling
// with a child process, which competes with it for the two cores.
std::string waitForMappedWindow(Display* display, const std::string& title, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (XPending(display) == 0) {
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            (void)poll(&ready, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && windowTitle(display, event.xmap.window) == title) {
            char id[32];
            std::snprintf(id, sizeof id, "%lu", event.xmap.window);
            return id;
        }
    }
    return {};
}

// From the process start until the main window is on the screen, with the game installed and
// served by a local nginx; the window is then closed with its close button.
double startMs() {
    using namespace startuptest;
    TempFolder folder;
    ServedRelease::instance().install(folder.path());
    const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(nullptr), XCloseDisplay);
    Display* display = connection.get();
    if (display == nullptr) {
        std::fprintf(stderr, "window_bench: no X display\n");
        return -1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        // What the previous launcher's windows did is not this run's news.
        XSync(display, True);
        const auto start = Clock::now();
        ChildProcess launcher(folder.path() / "roreravuru.exe", {}, folder.path());
        const std::string id = waitForMappedWindow(display, "ROReravuru", start + std::chrono::seconds(30));
        const double elapsed = milliseconds(Clock::now() - start);
        if (id.empty()) {
            std::fprintf(stderr, "window_bench: no window appeared: %s\n", launcher.output().c_str());
            return -1;
        }
        times.push_back(elapsed);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)std::system(("xdotool windowactivate --sync " + id +
                           " 2>/dev/null; xdotool getwindowgeometry " + id + " >/dev/null")
                              .c_str());
        // The close button sits at (898, 49) in the window.
        const std::string shell = commandOutput("xdotool getwindowgeometry --shell " + id);
        int x = 0, y = 0;
        std::sscanf(shell.c_str() + shell.find("X="), "X=%d", &x);
        std::sscanf(shell.c_str() + shell.find("Y="), "Y=%d", &y);
        (void)std::system(
            ("xdotool mousemove " + std::to_string(x + 909) + " " + std::to_string(y + 60) + " click 1")
                .c_str());
        if (launcher.wait(std::chrono::seconds(30)) != 0)
            std::fprintf(stderr, "window_bench: the launcher did not end cleanly\n");
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    if (argc == 3 && std::string(argv[1]) == "--screenshots")
        return windowbench::writeScreenshots(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    load(textTable());
    const double repaint = repaintMs();
    std::printf("full repaint of the main window: %.2f ms (budget %.0f ms)\n", repaint, kRepaintBudgetMs);
    const double start = startMs();
    std::printf("process start to main window on screen: %.0f ms (budget %.0f ms)\n", start, kStartBudgetMs);
    return repaint <= kRepaintBudgetMs && start >= 0 && start <= kStartBudgetMs ? 0 : 1;
}
