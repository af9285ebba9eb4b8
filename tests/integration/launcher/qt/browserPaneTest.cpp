// The browser panes of the main window on Qt WebEngine, against nginx on a real X display: the
// local page first and then the server's, the tabs, links that want a new window, no context
// menu, and a launcher that goes on without panes when the engine cannot start.
#include "windowTestSupport.h"

#include "launcher/app/browserStart.h"
#include "launcher/qt/browser/browserPane.h"
#include "launcher/qt/browserModule.h"
#include "launcher/qt/controlLayout.h"
#include "launcher/qt/mainWindow.h"

#include "archive/md5.h"
#include "config/resourceTable.h"
#include "engine/progressState.h"
#include "platform/ownProcess.h"
#include "support/fileContent.h"
#include "support/logCapture.h"
#include "support/nginxServer.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QWebEngineView>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
using App::MainWindow;
namespace ids = App::controlIds;

// As root the engine runs only without its sandbox; under Xvfb it renders in software.
const bool engineFlags = [] {
    // Runs during static initialisation, so the flags are in the environment before a test starts
    // the engine. Flags that the caller has set already are kept.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    return true;
}();

// Every title each pane's page had, from its first: the pane is made and watched before the
// event loop runs again, so no title is missed.
std::vector<QStringList> titles;
// Stands in for the module's create function. A pane that could not be made adds no entry, so
// `titles.size()` is also the number of panes made since the last clear, in the order of their
// making.
QWidget* recordingCreate(QWidget* parent, const App::BrowserPaneRequest& request) {
    QWidget* pane = velmoraCreateBrowserPane(parent, request);
    if (pane == nullptr)
        return nullptr;
    // The handler keeps the index and not a reference: adding the second pane's list may move the
    // first one in memory.
    const std::size_t index = titles.size();
    titles.emplace_back();
    // With `pane` as the context object the connection ends when the pane is destroyed.
    QObject::connect(pane->findChild<QWebEngineView*>(), &QWebEngineView::titleChanged, pane,
                     [index](const QString& title) { titles[index].append(title); });
    return pane;
}

// For failure messages: two panes print as "[first|second] [first|second] ", titles in order of
// arrival.
std::string allTitles() {
    std::string out;
    for (const QStringList& pane : titles)
        out += "[" + pane.join(u'|').toStdString() + "] ";
    return out;
}

// Keeps the event loop running in slices of 50 ms, without which neither the panes nor the
// engine's signals would get on. The condition is asked once more at the end, so one that came
// true in the last slice still counts.
bool waitFor(const std::function<bool()>& done, int milliseconds = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QTest::qWait(50);
    return done();
}

class BrowserPaneTest : public ::testing::Test {
protected:
    // The title lists are global and outlive a fixture, so they are emptied here and the next pane
    // made gets index 0 again. The `_blank` base target in the notes page turns its plain link
    // into one that asks for a new window.
    BrowserPaneTest() {
        titles.clear();
        (void)testsupport::writeFile(served.path() / "news.php",
                                     "<html><head><title>Server news</title></head><body>news</body></html>");
        (void)testsupport::writeFile(
            served.path() / "patchnotes.htm",
            "<html><head><title>Server notes</title><base target=\"_blank\"></head><body>"
            "<a id=\"away\" href=\"https://www.velmora.example/notes\">all notes</a></body></html>");
    }

    // `base` must end in a slash, since the page names are appended to it directly. On return the
    // news pane exists, but its pages may still be loading, so tests wait for titles themselves.
    void start(const std::string& base) {
        MainWindow::Hooks hooks;
        // Links meant for the desktop are collected here, so no real browser is started.
        hooks.openUrl = [this](const QString& url) {
            opened.push_back(url);
        };
        // Hands the window the recording function directly; no module file is loaded in these
        // tests.
        hooks.loadBrowser = [] {
            return &recordingCreate;
        };
        window = std::make_unique<MainWindow>(progress, std::move(hooks));
        window->move(0, 0);
        // Asked for before `show()`, so that the next check can tell that the request alone makes
        // no pane.
        window->startBrowserPanes({base, base + "news.php", base + "patchnotes.htm"});
        EXPECT_EQ(window->newsPane(), nullptr) << "the panes wait for the first paint";
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(waitFor([this] { return window->newsPane() != nullptr; }, 10000));
    }

    [[nodiscard]] QWebEngineView* view(QWidget* pane) const { return pane->findChild<QWebEngineView*>(); }

    // The order of these members matters: the server takes the folder's path when it is built, and
    // the window takes `progress`. Destruction runs the other way, so the window goes before
    // `progress` and the server before its folder.
    testsupport::TempFolder served;
    testsupport::NginxServer server{served.path()};
    launcher::ProgressState progress;
    std::unique_ptr<MainWindow> window;
    std::vector<QString> opened;
};

TEST_F(BrowserPaneTest, LocalPageFirstThenTheServersPageAndTheTabsSwapThePanes) {
    ASSERT_TRUE(server.running()) << server.errorLog();
    start("http://" + server.address() + "/");
    // Index 0 is the news pane and index 1 the patch notes. `contains` on a string list compares
    // whole titles, so an address shown during loading does not match.
    ASSERT_TRUE(waitFor([] {
        return titles.size() == 2 && titles[0].contains("Server news") && titles[1].contains("Server notes");
    })) << allTitles();
    // (While a page loads, the engine shows its address as the title.)
    EXPECT_GE(titles[0].indexOf("Velmora"), 0) << allTitles();
    // Compares first positions. The check for 0 or more before it is needed because `indexOf`
    // gives -1 for a missing title, and -1 would pass as "earlier".
    EXPECT_LT(titles[0].indexOf("Velmora"), titles[0].indexOf("Server news"));
    EXPECT_GE(titles[1].indexOf("Velmora patch notes"), 0) << allTitles();
    EXPECT_LT(titles[1].indexOf("Velmora patch notes"), titles[1].indexOf("Server notes"));
    // The address carries the time suffix.
    EXPECT_TRUE(view(window->newsPane())->url().query().toLongLong() > 0);
    // The two rectangles overlap, which is why just one pane may be visible at a time.
    EXPECT_EQ(window->newsPane()->geometry(), QRect(369, 334, 520, 170));
    EXPECT_EQ(window->patchNotesPane()->geometry(), QRect(409, 210, 440, 285));

    // The news pane is the one in view until a tab is chosen.
    EXPECT_TRUE(window->newsPane()->isVisible());
    EXPECT_FALSE(window->patchNotesPane()->isVisible());
    window->selectTab(ids::patchNotesTab);
    EXPECT_FALSE(window->newsPane()->isVisible());
    EXPECT_TRUE(window->patchNotesPane()->isVisible());
}

TEST_F(BrowserPaneTest, AServerThatCannotBeReachedLeavesTheWindowWorking) {
    // Port 1 on the loopback address normally has no listener, so the connection is refused at
    // once instead of running into a long timeout.
    start("http://127.0.0.1:1/");
    // Two lists mean that both panes were made; the title "Velmora" can come only from the local
    // page, as no server answers.
    EXPECT_TRUE(waitFor([] { return titles.size() == 2 && titles[0].contains("Velmora"); })) << allTitles();
    window->selectTab(ids::patchNotesTab);
    EXPECT_TRUE(window->patchNotesPane()->isVisible());
    EXPECT_FALSE(window->closed());
}

TEST_F(BrowserPaneTest, NewWindowLinksOpenOnTheDesktopAndNoContextMenuShows) {
    ASSERT_TRUE(server.running()) << server.errorLog();
    start("http://" + server.address() + "/");
    // The pane has to be in view for the real mouse click further down to land on it.
    window->selectTab(ids::patchNotesTab);
    QWebEngineView* notes = view(window->patchNotesPane());
    ASSERT_TRUE(waitFor([] { return titles.size() == 2 && titles[1].contains("Server notes"); }));
    // Taken from the view because the address carries a time suffix that the test cannot know
    // beforehand.
    const QUrl shown = notes->url();

    // The script runs in the engine's own process and this call returns before the click has
    // happened, hence the wait for `opened`.
    notes->page()->runJavaScript(QStringLiteral("document.getElementById('away').click()"));
    ASSERT_TRUE(waitFor([this] { return !opened.empty(); }, 10000));
    EXPECT_EQ(opened, std::vector<QString>{"https://www.velmora.example/notes"});
    // Leaves time for a wrong navigation to show; comparing the address at once could pass too
    // early.
    QTest::qWait(300);
    EXPECT_EQ(notes->url(), shown) << "the link must not open inside the launcher";

    // A real right click inside the pane.
    const QPoint centre = window->patchNotesPane()->mapToGlobal(QPoint(220, 140));
    // xdotool wants screen coordinates. The point (220, 140) is about the middle of the 440 by 285
    // pane.
    const QString command = QStringLiteral("xdotool mousemove %1 %2 click 3").arg(centre.x()).arg(centre.y());
    ASSERT_EQ(std::system(command.toLocal8Bit().constData()), 0);
    // The click travels through the X server and the engine, so a menu would appear some time
    // after the command has returned.
    QTest::qWait(800);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // A second look, for a visible menu that is not the active popup.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMenu*>(widget) != nullptr && widget->isVisible());
}

TEST(BrowserPaneStart, EngineThatCannotStartLeavesNoPaneAndSaysWhy) {
    // The variable belongs to the whole process, so it must be put back for the tests that start a
    // real engine later.
    const QByteArray previous = qgetenv("QTWEBENGINEPROCESS_PATH");
    qputenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
    QWidget parent;
    std::vector<QString> lines;
    App::BrowserPaneRequest request;
    request.log = [&lines](const QString& text) {
        lines.push_back(text);
    };
    // The missing program is noticed before a pane is built: the caller gets null and exactly one
    // log line that names the path.
    EXPECT_EQ(velmoraCreateBrowserPane(&parent, request), nullptr);
    EXPECT_EQ(lines, std::vector<QString>{"Browser panes unavailable: no /nonexistent/QtWebEngineProcess"});
    // `qgetenv` gives an empty array for an unset variable too; unsetting it avoids leaving an
    // empty path behind.
    if (previous.isEmpty())
        qunsetenv("QTWEBENGINEPROCESS_PATH");
    else
        qputenv("QTWEBENGINEPROCESS_PATH", previous);
}

// A module file damaged since an earlier run (same name, same size) is written again before it is
// loaded: the launcher runs only the bytes it carries.
TEST(BrowserPaneStart, ADamagedModuleFileIsReplacedBeforeLoading) {
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Set here explicitly, because as root the module is refused without `--no-sandbox`.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    std::vector<uint8_t> carried;
    ASSERT_TRUE(loadOwnResource(App::kBrowserModuleResource, carried));
    testsupport::TempFolder cache;
    // The file name holds the MD5 of the carried bytes. It has to match the loader's own naming
    // exactly, or the loader would write a second file and leave the damaged one alone.
    const fs::path file = cache.path() / ("browser-" + md5Of(carried).toHex() + ".so");
    ASSERT_TRUE(testsupport::writeFile(file, std::string(carried.size(), '\0')));
    EXPECT_NE(App::loadBrowserModule(cache.path()), nullptr);
    // A loaded module alone does not prove the repair, so the bytes on disk are compared as well.
    EXPECT_EQ(testsupport::readBytes(file), carried);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

TEST(BrowserPaneStart, AsRootWithTheSandboxTheModuleIsNotLoaded) {
    if (!platform::runningAsRoot())
        GTEST_SKIP() << "only root is refused the sandbox";
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Takes away the `--no-sandbox` that the start of the program put there, which makes the
    // loader refuse.
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    testsupport::TempFolder cache;
    testsupport::LogCapture log;
    EXPECT_EQ(App::loadBrowserModule(cache.path()), nullptr);
    EXPECT_TRUE(log.contains("as root the engine needs QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox"));
    // An empty folder shows that the refusal comes before the module is even written out.
    EXPECT_TRUE(fs::is_empty(cache.path())) << "nothing may be loaded";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace
