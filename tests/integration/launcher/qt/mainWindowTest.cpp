// The main window as the player meets it: real X clicks on its outline, captions that move when
// pressed, the tabs, Enter and the close box against the state of the buttons.
#include "windowTestSupport.h"

#include "launcher/qt/controlLayout.h"
#include "launcher/qt/mainWindow.h"

#include "engine/progressState.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {

using App::MainWindow;
namespace ids = App::controlIds;
using launcher::ButtonId;
using launcher::ProgressState;
using launcher::UpdateState;

// Counts the presses that reach it.
class PressCounter final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Each test gets a new window over a new ProgressState, so button states and the chosen tab do not
// carry over. The tests change `progress` first and then call `sync` before they look at the
// controls.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        MainWindow::Hooks hooks;
        // The hook answers false, and the window goes on taking commands after that: the Enter
        // test expects a second start from the same window.
        hooks.play = [this](int preset) {
            plays.push_back(preset);
            return false;
        };
        hooks.openUrl = [this](const QString& url) {
            opened.push_back(url);
        };
        window = std::make_unique<MainWindow>(progress, std::move(hooks));
    }

    // Changes the state first and syncs second, so that the buttons and the cursor are up to date
    // when the caller looks at them.
    void becomeReady() {
        progress.becomeReady(u"");
        window->sync(launcher::repaintAll);
    }

    // Real pointer input through the X server.
    static void xclick(QPoint global) {
        // The click goes to the X server, which picks the window under the pointer.
        // QTest::mouseClick would hand the event straight to a widget and so could not show which
        // window is hit.
        const QString command =
            QStringLiteral("xdotool mousemove %1 %2 click 1").arg(global.x()).arg(global.y());
        // A failed ASSERT leaves only this helper. The calling test goes on and fails again at its
        // own count.
        ASSERT_EQ(std::system(command.toLocal8Bit().constData()), 0);
    }

    // Runs events for the whole time, even when nothing seems to be pending, because input and
    // stacking changes come back from the X server with a delay.
    static void settle(int milliseconds = 300) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds)
            QTest::qWait(20);
    }

    ProgressState progress;
    std::vector<int> plays;
    std::vector<QString> opened;
    // Declared last and therefore destroyed first, while `progress` and the vectors its hooks
    // write to still exist.
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, ClicksOutsideTheOutlineReachTheWindowBehind) {
    PressCounter behind;
    // Lies where the main window will be. A size of 946 x 668 puts the last pixel at (945, 667)
    // and the middle at (473, 334), the points checked against the outline below.
    behind.setGeometry(100, 100, 946, 668);
    behind.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&behind));
    // Shown second so that it lies over `behind`. The other way round, the corner click would
    // reach the counter whatever the outline is.
    window->move(100, 100);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();

    EXPECT_FALSE(window->outline().contains(QPoint(0, 0)));
    EXPECT_FALSE(window->outline().contains(QPoint(945, 667)));
    EXPECT_TRUE(window->outline().contains(QPoint(473, 334)));

    // Screen point (101, 101) is (1, 1) inside the window's rectangle, next to the corner that the
    // outline leaves out.
    xclick(QPoint(101, 101));
    settle();
    EXPECT_EQ(behind.presses, 1) << "the corner belongs to the window behind";
    xclick(QPoint(100 + 600, 100 + 400));
    settle();
    // Still 1 from the corner click: the second click, at (600, 400) in the window, must add
    // nothing.
    EXPECT_EQ(behind.presses, 1) << "the face takes its own clicks";
}

TEST_F(MainWindowTest, PressedOrSelectedCaptionsMoveOnePixelDownAndRight) {
    // Caption-only links have one picture for every state, so only the caption can move.
    for (const int id : {ids::settings, ids::help, ids::website}) {
        SCOPED_TRACE(id);
        App::SkinButton& link = *window->button(id);
        // The bare face under the link is the reference: pixels of the rendered link that differ
        // from it belong to the caption. Both images go to the same format first, so that a
        // difference in format does not count as one in colour.
        const QImage face = window->renderFace().copy(link.geometry()).convertToFormat(QImage::Format_ARGB32);
        const QRect normal =
            windowtest::differenceBounds(link.render().convertToFormat(QImage::Format_ARGB32), face);
        // Sets the look without a click, so the link's command does not run.
        link.setDown(true);
        const QRect pressed =
            windowtest::differenceBounds(link.render().convertToFormat(QImage::Format_ARGB32), face);
        link.setDown(false);
        ASSERT_FALSE(normal.isEmpty()) << "no caption drawn";
        // A caption that covers columns 10 to 40 must cover 11 to 41 when pressed, with its size
        // unchanged.
        EXPECT_EQ(pressed, normal.translated(1, 1));
    }
}

TEST_F(MainWindowTest, TabsShowAndHideTheBackdropAndTheNewsBanner) {
    // Covers columns 369 to 888 and rows 169 to 509.
    const QRect backdrop(369, 169, 520, 341);
    App::SkinButton& news = *window->button(ids::newsTab);
    App::SkinButton& notes = *window->button(ids::patchNotesTab);
    App::SkinButton& banner = *window->button(ids::newsBanner);
    // isVisible() is true only when the parents are shown too, so the banner checks need the
    // window on screen.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QImage newsFace = window->renderFace();
    EXPECT_TRUE(news.selected());
    EXPECT_FALSE(notes.selected());
    EXPECT_TRUE(banner.isVisible());

    QTest::mouseClick(&notes, Qt::LeftButton);
    EXPECT_FALSE(news.selected());
    EXPECT_TRUE(notes.selected());
    EXPECT_FALSE(banner.isVisible());
    EXPECT_EQ(notes.paintState(), App::SkinButton::selectedState);
    const QImage notesFace = window->renderFace();
    EXPECT_GT(windowtest::differingPixels(notesFace, newsFace, backdrop), 0) << "no backdrop drawn";
    // This area ends at column 359 and row 159, clear of the backdrop, and shows that a change of
    // tab leaves the rest of the face alone.
    EXPECT_EQ(windowtest::differingPixels(notesFace, newsFace, QRect(0, 0, 360, 160)), 0);

    // A tab is not a toggle: a second click must not take the selection away.
    QTest::mouseClick(&notes, Qt::LeftButton);
    EXPECT_TRUE(notes.selected());
    EXPECT_EQ(window->renderFace(), notesFace) << "the selected tab again changes nothing";

    QTest::mouseClick(&news, Qt::LeftButton);
    EXPECT_TRUE(news.selected());
    EXPECT_FALSE(notes.selected());
    EXPECT_TRUE(banner.isVisible());
    // The whole picture is compared, so anything the other tab left behind would show here.
    EXPECT_EQ(window->renderFace(), newsFace);
}

TEST_F(MainWindowTest, EnterAndPlayStartTheClientOnlyWhenPlayIsEnabledAndReady) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // `plays` is the number of starts expected from one action, be it a key press or a click.
    struct Case {
        const char* name;
        bool ready;
        bool playEnabled;
        size_t plays;
    };
    for (const Case& c : {Case{"play disabled", true, false, 0}, Case{"not ready", false, true, 0},
                          Case{"ready and enabled", true, true, 1}}) {
        SCOPED_TRACE(c.name);
        plays.clear();
        // The state is stored directly, not through becomeReady(), so that readiness and the play
        // button's flag can be set apart from each other.
        progress.updateState.store(c.ready ? UpdateState::ready : UpdateState::gatherAndDownload);
        progress.setButtonEnabled(ButtonId::play, c.playEnabled);
        window->sync(launcher::repaintAll);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTest::keyClick(window.get(), Qt::Key_Enter);
        // Return and the keypad's Enter are different Qt keys and each must count: 2 * 1 = 2
        // starts when ready and enabled, 2 * 0 = 0 otherwise.
        EXPECT_EQ(plays.size(), 2 * c.plays);
        plays.clear();
        // In the "not ready" case the button is enabled and takes the click, so the state itself
        // has to stop the start.
        QTest::mouseClick(window->button(ids::play), Qt::LeftButton);
        EXPECT_EQ(plays.size(), c.plays);
    }
}

TEST_F(MainWindowTest, CheckDataOnlyWhileReadyAndTheCursorFollowsTheState) {
    window->sync(launcher::repaintAll);
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
    progress.setButtonEnabled(ButtonId::checkData, true);
    window->sync(launcher::repaintAll);
    // Calls the command directly with the button enabled, so only the state can refuse it. The
    // state must stay where a new ProgressState begins.
    window->command(ids::checkData);
    EXPECT_EQ(progress.updateState.load(), UpdateState::undecided);

    becomeReady();
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(window->button(ids::play)->isEnabled());
    QTest::mouseClick(window->button(ids::checkData), Qt::LeftButton);
    // The state changes within the click; the buttons are looked at after the next sync.
    EXPECT_EQ(progress.updateState.load(), UpdateState::dataCheck);
    window->sync(launcher::repaintAll);
    EXPECT_FALSE(window->button(ids::checkData)->isEnabled());
    EXPECT_FALSE(window->button(ids::play)->isEnabled());
}

TEST_F(MainWindowTest, PauseAndResumeSwapPlaces) {
    // The pause and resume buttons are tested in the download layout, which starts here with pause
    // on show.
    progress.setDownloadLayout(true, 0.0f);
    window->sync(launcher::repaintAll);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(window->button(ids::pause)->isVisible());
    EXPECT_FALSE(window->button(ids::resume)->isVisible());
    QTest::mouseClick(window->button(ids::pause), Qt::LeftButton);
    // The click is followed by a sync before the swap is checked, as after the other changes of
    // state.
    window->sync(launcher::repaintAll);
    EXPECT_FALSE(window->button(ids::pause)->isVisible());
    EXPECT_TRUE(window->button(ids::resume)->isVisible());
    QTest::mouseClick(window->button(ids::resume), Qt::LeftButton);
    window->sync(launcher::repaintAll);
    EXPECT_TRUE(window->button(ids::pause)->isVisible());
    EXPECT_FALSE(window->button(ids::resume)->isVisible());
}

TEST_F(MainWindowTest, TheCloseBoxIsRefusedWhileTheCloseButtonIsDisabled) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    progress.setButtonEnabled(ButtonId::close, false);
    window->sync(launcher::repaintAll);
    // QWidget::close() answers false when the close event is ignored, and the window then stays on
    // screen.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    progress.setButtonEnabled(ButtonId::close, true);
    window->sync(launcher::repaintAll);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->closed());
}

}  // namespace
