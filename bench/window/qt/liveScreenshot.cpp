/*
 * Starts the real launcher from a temporary release folder, waits for its log and banner files to
 * show it is ready, then grabs its window from the screen. The window's position comes from
 * xdotool, while its size and outline come from a MainWindow built in this process and never
 * shown. Pixels outside that outline are cleared before saving, and the launcher is then closed by
 * a simulated click.
 */
#include "support/commandOutput.h"
#include "windowStates.h"

#include "e2e/launcher/launcherRun.h"
#include "launcher/qt/mainWindow.h"

#include "engine/progressState.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

namespace windowbench {

namespace {

using testsupport::commandOutput;

}  // namespace

bool writeLiveScreenshot(const QString& file) {
    using namespace startuptest;
    using namespace std::chrono_literals;
    TempFolder folder;
    ServedRelease::instance().install(folder.path());
    // As root the engine runs only without its sandbox.
    ChildProcess launcher(folder.path() / "roreravuru.exe", {"/LOG"}, folder.path(),
                          {{"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu"}});
    const fs::path log = folder.path() / "roreravuru.log";
    const fs::path banners = folder.path() / "cache" / "launcher" / "banners";
    if (!waitForLog(log, "Current update state: 7", 120s)) {
        std::fprintf(stderr, "window_bench: the launcher did not become ready: %s\n",
                     launcher.output().c_str());
        return false;
    }
    // At most 300 waits of 100 ms, so 30 s; when the banners are still absent the picture is taken
    // anyway.
    for (int i = 0; i < 300 && !(fs::exists(banners / "left.png") && fs::exists(banners / "news.png")); ++i)
        std::this_thread::sleep_for(100ms);
    // The panes load after the first paint; give the engine and nginx time to answer.
    std::this_thread::sleep_for(15s);

    std::istringstream ids(commandOutput("xdotool search --onlyvisible --name '^ROReravuru$' 2>/dev/null"));
    std::string id;
    std::getline(ids, id);
    const std::string shell = commandOutput("xdotool getwindowgeometry --shell " + id);
    int x = 0, y = 0;
    // An empty id stops the evaluation here, before the geometry text is parsed.
    if (id.empty() || std::sscanf(shell.c_str() + shell.find("X="), "X=%d", &x) != 1 ||
        std::sscanf(shell.c_str() + shell.find("Y="), "Y=%d", &y) != 1) {
        std::fprintf(stderr, "window_bench: no launcher window\n");
        return false;
    }
    launcher::ProgressState progress;
    const App::MainWindow outlineOnly(progress, {});
    QImage shot = QGuiApplication::primaryScreen()
                      ->grabWindow(0, x, y, outlineOnly.width(), outlineOnly.height())
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32);
    // In ARGB32 the pixel value 0 is fully transparent, so the desktop behind the window's corners
    // drops out.
    for (int row = 0; row < shot.height(); ++row)
        for (int column = 0; column < shot.width(); ++column)
            if (!outlineOnly.outline().contains(QPoint(column, row)))
                shot.setPixel(column, row, 0);
    // The result is kept rather than returned at once, so the launcher is closed even when saving
    // failed.
    const bool written = shot.save(file);
    // The close button.
    (void)std::system(
        ("xdotool mousemove " + std::to_string(x + 909) + " " + std::to_string(y + 60) + " click 1").c_str());
    // A bad exit is only reported; the return value depends on the picture alone.
    if (launcher.wait(30s) != 0)
        std::fprintf(stderr, "window_bench: the launcher did not end cleanly\n");
    return written;
}

}  // namespace windowbench
