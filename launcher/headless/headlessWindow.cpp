/*
 * Runs the launcher from a terminal. A detached thread queues the lines of standard input, and the
 * message loop polls that queue, a signal flag and the UI's close request. Commands act on the
 * ProgressState handed over by createMainWindow: while there is none, a play request waits and a
 * check is dropped. The game starts through the caller's play action, and a true result from it
 * ends the loop.
 */
#include "launcher/headless/headlessWindow.h"

#include <atomic>
#include <csignal>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/logs.h"
#include "engine/progressState.h"
#include "platform/systemThread.h"

namespace launcher {

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(50);

// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler; the loop sees it on its next pass.
volatile std::sig_atomic_t closeSignalled = 0;

void onCloseSignal(int) {
    closeSignalled = 1;
}

// Lines of the standard input, read on a thread of their own since reading blocks. The thread
// is left behind at exit: it only ever waits for input.
class CommandQueue {
public:
    void start() {
        platform::SystemThread([this] {
            std::string line;
            while (std::getline(std::cin, line)) {
                const std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
        }).detach();
    }
    // Does not wait for input: an empty queue gives false and leaves the line as it was, so the
    // loop can drain the queue and go on.
    bool take(std::string& line) {
        const std::lock_guard lock(mutex_);
        if (lines_.empty())
            return false;
        line = std::move(lines_.front());
        lines_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
};

class HeadlessShell final : public LauncherShell {
public:
    explicit HeadlessShell(bool forced)
        : ui_(forced ? HeadlessAnswers::forcedMode() : HeadlessAnswers{}, stdout) {
        // The forced mode has no window; its progress goes to the terminal from the start.
        if (forced)
            ui_.attachProgress(&processProgress());
    }

    LauncherUi& ui() override { return ui_; }
    void showSplash(std::u16string_view) override {}
    void hideSplash() override {}
    void createMainWindow(ProgressState& progress) override {
        // Borrowed, not owned: the caller's object has to outlive its use here, until
        // destroyMainWindow clears the pointer.
        progress_ = &progress;
        ui_.attachProgress(&progress);
    }
    void showMainWindow() override {}
    void destroyMainWindow() override {
        ui_.attachProgress(nullptr);
        progress_ = nullptr;
    }

    int runMessageLoop(const WindowActions& actions) override {
        std::signal(SIGINT, onCloseSignal);
        std::signal(SIGTERM, onCloseSignal);
        // Queued commands static: the reader thread outlives this object.
        static CommandQueue commands;
        static std::once_flag started;
        // A second loop in the same process reuses the first reader; two readers would compete for
        // the same input.
        std::call_once(started, [] { commands.start(); });

        int pendingPlay = -1;  // a preset waiting for the play button
        for (;;) {
            if (closeSignalled != 0 || ui_.closeRequested())
                return 0;
            std::string line;
            while (commands.take(line)) {
                if (line == "close")
                    return 0;
                // A later play line replaces one still waiting: "play" followed by "play min"
                // leaves preset 1.
                if (line == "play")
                    pendingPlay = 0;
                if (line == "play min")
                    pendingPlay = 1;
                if (line == "play def")
                    pendingPlay = 2;
                if (line == "check" && progress_ != nullptr)
                    (void)progress_->requestDataCheck();
            }
            if (pendingPlay >= 0 && progress_ != nullptr &&
                progress_->button(ButtonId::play).enabled.load()) {
                const int preset = pendingPlay;
                // Cleared before the call, so a play action that returns false is not repeated on
                // the next pass; the player has to enter the command again.
                pendingPlay = -1;
                if (actions.play && actions.play(preset))
                    return 0;
            }
            std::this_thread::sleep_for(pollInterval);
        }
    }

private:
    HeadlessUi ui_;
    ProgressState* progress_ = nullptr;
};

}  // namespace

std::unique_ptr<LauncherShell> makeHeadlessShell(bool forced) {
    return std::make_unique<HeadlessShell>(forced);
}

}  // namespace launcher
