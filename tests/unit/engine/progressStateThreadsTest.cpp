// The worker writes while the window reads: no torn status text, no data race (run under
// ThreadSanitizer by scripts/test).
#include "engine/progressState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "launcher/headless/headlessUi.h"

namespace {

TEST(ProgressStateThreads, WriterAndPainterRunSideBySide) {
    launcher::HeadlessUi ui(launcher::HeadlessAnswers{}, nullptr);
    launcher::ProgressState progress;
    progress.setUi(&ui);
    ui.attachProgress(&progress);

    // Both texts stay below the 200 unit cut, so they come back whole. They differ in length and
    // letter, so a mix of the two would equal neither.
    const std::u16string first(150, u'a');
    const std::u16string second(120, u'b');
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // The total is set before the first setProgressDone, otherwise the fraction would be
        // negative and fail the range check below.
        progress.setTransfer(1000);
        for (int i = 0; i < 20000; ++i) {
            progress.setStatusText(i % 2 ? first : second);
            progress.setProgressDone(i % 1000);
            progress.applyPlayControls(i % 3 == 0);
        }
        stop = true;
    });
    // The condition comes last, so at least one read happens even if the worker has already
    // finished.
    do {
        const std::u16string text = progress.statusText();
        EXPECT_TRUE(text.empty() || text == first || text == second);
        const float fraction = progress.fraction.load();
        EXPECT_GE(fraction, 0.0f);
        EXPECT_LE(fraction, 1.0f);
        (void)ui.takeRepaintFlags();
    } while (!stop.load());
    // The worker uses these locals by reference, so it must end before they go away.
    worker.join();
    ui.attachProgress(nullptr);
}

}  // namespace
