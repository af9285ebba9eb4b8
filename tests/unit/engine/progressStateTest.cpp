/*
 * Checks the state that an update worker fills in and the window draws: status text, transfer
 * counts with their fraction, button states and the update step. Each change is made on a
 * ProgressState tied to a HeadlessUi, and the tests then read both the stored value and the
 * repaint flags the change raised in that UI. The flags pile up until taken, so a test that cares
 * about one step takes them just before it. The last tests cover how the same numbers become a
 * text line, first as a pure function and then written to a plain file.
 */
#include "engine/progressState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "config/textTable.h"
#include "engine/failAndClose.h"
#include "launcher/headless/headlessUi.h"

using launcher::ButtonId;
using launcher::HeadlessAnswers;
using launcher::HeadlessUi;
using launcher::ProgressState;
using launcher::UpdateState;

namespace {

class ProgressStateTest : public ::testing::Test {
protected:
    // The UI has no output stream here, so the tests look only at its flags and recorded messages.
    ProgressStateTest() : ui_(HeadlessAnswers{}, nullptr) { progress_.setUi(&ui_); }
    // Declared before progress_ so that it is destroyed after it: progress_ holds a pointer to
    // this UI.
    HeadlessUi ui_;
    ProgressState progress_;
};

TEST_F(ProgressStateTest, StatusTextIsCutAt200UnitsNeverInsideAPair) {
    progress_.setStatusText(std::u16string(250, u'a'));
    EXPECT_EQ(progress_.statusText().size(), 200u);
    EXPECT_EQ(ui_.takeRepaintFlags(), launcher::repaintStatus);

    // A pair straddling the limit is dropped whole.
    const std::u16string straddling = std::u16string(199, u'a') + u"\U0001F600" + u"b";
    // The emoji takes two UTF-16 units, the 200th and the 201st. Cutting at 200 would leave half a
    // pair, so the text ends at 199 units and the b behind it goes too.
    progress_.setStatusText(straddling);
    EXPECT_EQ(progress_.statusText(), std::u16string(199, u'a'));

    progress_.setStatusText(u"");
    EXPECT_TRUE(progress_.statusText().empty());
}

TEST_F(ProgressStateTest, StatusTextFromTextTableFillsVersion) {
    // This writes into the shared text table, so the key is one used just for the test. The
    // placeholder stands twice to show that both places are filled.
    textTable().set("status_test_version", u"Installing <ver>, <ver>");
    progress_.setStatusTextVersion("status_test_version", "1.2.3");
    EXPECT_EQ(progress_.statusText(), u"Installing 1.2.3, 1.2.3");
    textTable().set("status_test_key", u"Checking");
    progress_.setStatusTextKey("status_test_key");
    EXPECT_EQ(progress_.statusText(), u"Checking");
}

TEST_F(ProgressStateTest, ProgressFraction) {
    progress_.setProgressDone(50);  // no total yet: divided by -1, drawn as an empty bar
    EXPECT_LT(progress_.fraction.load(), 0.0f);
    progress_.setTransfer(200);
    progress_.setProgressDone(50);
    // 50 of 200 is 0.25. The earlier negative value leaves no trace, as the fraction is worked out
    // anew from the current total.
    EXPECT_FLOAT_EQ(progress_.fraction.load(), 0.25f);
    EXPECT_EQ(progress_.done.load(), 50);
    // Equality, not a bit test: the calls so far may ask for the progress bar to be redrawn and
    // for nothing else.
    EXPECT_EQ(ui_.takeRepaintFlags(), launcher::repaintProgress);
    progress_.resetFraction();
    EXPECT_EQ(progress_.fraction.load(), 0.0f);
    // A transfer with nothing wanted (0 of 0) is complete.
    progress_.setTransfer(0);
    progress_.setProgressDone(0);
    // Dividing 0 by 0 would give NaN, so this case has to be decided before the division.
    EXPECT_EQ(progress_.fraction.load(), 1.0f);
}

TEST_F(ProgressStateTest, DownloadLayout) {
    // Pause takes the place of the data check button during a download, and resume stays hidden.
    // The second argument becomes the fraction at once, so the bar can start from a known point.
    progress_.setDownloadLayout(true, 0.5f);
    EXPECT_FALSE(progress_.button(ButtonId::checkData).visible);
    EXPECT_TRUE(progress_.button(ButtonId::pause).visible);
    EXPECT_FALSE(progress_.button(ButtonId::resume).visible);
    EXPECT_EQ(progress_.fraction.load(), 0.5f);
    progress_.setDownloadLayout(false, 0.0f);
    EXPECT_TRUE(progress_.button(ButtonId::checkData).visible);
    EXPECT_FALSE(progress_.button(ButtonId::pause).visible);
}

// The first three fields are the inputs, the others the expected result.
struct PlayCase {
    bool ready, playAllowed, readyToPlay;
    bool playEnabled, checkDataEnabled;
    float fraction;
};

class PlayControlsTest : public ProgressStateTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlayControlsTest, EnablesByReadinessAndServers) {
    const PlayCase& c = GetParam();
    progress_.playAllowed = c.playAllowed;
    progress_.readyToPlay = c.readyToPlay;
    progress_.applyPlayControls(c.ready);
    EXPECT_EQ(progress_.button(ButtonId::play).enabled.load(), c.playEnabled);
    EXPECT_EQ(progress_.button(ButtonId::checkData).enabled.load(), c.checkDataEnabled);
    // Exact comparison is fine here, because 0 and 1 have exact float values.
    EXPECT_EQ(progress_.fraction.load(), c.fraction);
    EXPECT_TRUE(progress_.button(ButtonId::checkData).visible);
}

// Play needs all three inputs. The data check button and the full bar need only ready and
// readyToPlay, so closed servers (second row) block play but still allow a check.
INSTANTIATE_TEST_SUITE_P(Cases, PlayControlsTest,
                         ::testing::Values(PlayCase{true, true, true, true, true, 1.0f},
                                           PlayCase{true, false, true, false, true, 1.0f},  // servers closed
                                           PlayCase{true, true, false, false, false, 0.0f},
                                           PlayCase{false, true, true, false, false, 0.0f}));

TEST_F(ProgressStateTest, UnchangedButtonIsNotTouched) {
    // The result tells whether anything changed: play starts out enabled, so the first call
    // returns true and the repeat returns false without asking for a repaint.
    EXPECT_TRUE(progress_.setButtonEnabled(ButtonId::play, false));
    (void)ui_.takeRepaintFlags();
    EXPECT_FALSE(progress_.setButtonEnabled(ButtonId::play, false));
    EXPECT_EQ(ui_.takeRepaintFlags(), 0u);
}

// Starts from a transfer at 40 of 100 in the middle of a data check, so each value checked below
// must have been reset by becomeReady itself.
TEST_F(ProgressStateTest, BecomeReady) {
    progress_.setTransfer(100);
    progress_.setProgressDone(40);
    progress_.updateState = UpdateState::dataCheck;
    progress_.setStatusText(u"busy");
    (void)ui_.takeRepaintFlags();

    progress_.becomeReady(u"");
    EXPECT_EQ(progress_.total.load(), ProgressState::noTransfer);
    EXPECT_EQ(progress_.done.load(), 0);
    EXPECT_EQ(progress_.updateState.load(), UpdateState::ready);
    EXPECT_TRUE(progress_.readyToPlay.load());
    EXPECT_TRUE(progress_.button(ButtonId::play).enabled.load());
    EXPECT_TRUE(progress_.statusText().empty());
    // Taken once into a variable, because taking clears the flags and a second call would find the
    // status bit gone.
    const uint32_t flags = ui_.takeRepaintFlags();
    EXPECT_TRUE(flags & launcher::repaintCursor);
    EXPECT_TRUE(flags & launcher::repaintStatus);
}

// A request outside the ready state is refused and leaves the state as it was, so it cannot break
// into a running download.
TEST_F(ProgressStateTest, DataCheckIsRequestedOnlyWhenReady) {
    progress_.updateState = UpdateState::gatherAndDownload;
    EXPECT_FALSE(progress_.requestDataCheck());
    EXPECT_EQ(progress_.updateState.load(), UpdateState::gatherAndDownload);
    progress_.updateState = UpdateState::ready;
    EXPECT_TRUE(progress_.requestDataCheck());
    EXPECT_EQ(progress_.updateState.load(), UpdateState::dataCheck);
}

TEST_F(ProgressStateTest, FailAndCloseEnablesCloseFirst) {
    // Close is disabled beforehand, so the enabled state seen afterwards must come from
    // failAndClose.
    progress_.setButtonEnabled(ButtonId::close, false);
    EXPECT_EQ(launcher::failAndClose(progress_, u"boom"), launcher::workerResultEnded);
    EXPECT_TRUE(progress_.button(ButtonId::close).enabled.load());
    EXPECT_TRUE(ui_.closeRequested());
    const auto shown = ui_.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "boom");
}

TEST(ProgressLine, Format) {
    // The arguments are label, total, done, speed and fraction. 4 << 20 bytes are 4.0 MB, 1 << 20
    // are 1.0 MB, and 3 << 19 = 1572864 bytes per second are 1.50 MB/s. The percentage is padded
    // to three places.
    EXPECT_EQ(launcher::formatProgressLine("Downloading", 4 << 20, 1 << 20, 3 << 19, 0.25f),
              "Downloading   25%  1.0 of 4.0 MB  1.50 MB/s");
    // Without a transfer the size part is left out, and a speed of -1 leaves out the speed part.
    EXPECT_EQ(launcher::formatProgressLine("Checking", ProgressState::noTransfer, 0, -1, 0.5f),
              "Checking   50%");
    // A fraction still negative from a division by -1 shows as 0.
    EXPECT_EQ(launcher::formatProgressLine("", ProgressState::noTransfer, 5, -1, -5.0f), "  0%");
    // A total of 0 is a real transfer, unlike noTransfer, so its sizes are printed. An empty label
    // also drops the two spaces that would follow it.
    EXPECT_EQ(launcher::formatProgressLine("", 0, 0, -1, 1.0f), "100%  0.0 of 0.0 MB");
    // No number is no progress, never an integer conversion of NaN.
    EXPECT_EQ(launcher::formatProgressLine("", 0, 0, -1, std::numeric_limits<float>::quiet_NaN()),
              "  0%  0.0 of 0.0 MB");
}

TEST(ProgressLine, PlainLinesWithoutTerminal) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        // The inner block ends the life of the UI before the file is read back, while the stream
        // it writes to stays open.
        HeadlessUi ui(HeadlessAnswers{}, out);
        ProgressState progress;
        progress.setUi(&ui);
        ui.attachProgress(&progress);
        progress.setStatusText(u"Downloading");
        progress.setTransfer(100);
        for (int done = 0; done <= 100; ++done)
            progress.setProgressDone(done);
        // Detached while both objects are alive: progress is declared later and so is destroyed
        // before the UI that points to it.
        ui.attachProgress(nullptr);
    }
    // A stream opened for both needs repositioning between writing and reading, and reading has to
    // start at the beginning.
    std::rewind(out);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr)
        text += buffer;
    std::fclose(out);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("Downloading\n"), 0u);
    // One line per ten percent, not one per update.
    EXPECT_NE(text.find("Downloading   50%  0.0 of 0.0 MB\n"), std::string::npos);
    // The bare status line plus ten progress lines, for 101 updates.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

}  // namespace
