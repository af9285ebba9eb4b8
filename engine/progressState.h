#pragma once
// The values the worker side writes and the window paints. Every field is an atomic (the status
// text has its own small lock) so the two threads never race; a paint may still show a mix of old
// and new values for one frame, which the next repaint corrects.
//
// Each operation stores first and then tells the user interface what changed (LauncherUi::repaint
// with RepaintFlags); nothing waits for the window. Without an attached user interface (tests,
// the forced mode before a window exists) the values are still kept.

#include "engine/launcherUi.h"
#include "engine/updateState.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace launcher {

// Told after a value that the window shows has changed; called on the writing thread, so an
// implementation only schedules a repaint. (LauncherUi::repaint gets the same news with flags.)
class ProgressObserver {
public:
    virtual void progressChanged() = 0;

protected:
    ~ProgressObserver() = default;
};

// The main window's controls the worker side switches.
enum class ButtonId : int {
    close = 2005,
    checkData = 2020,
    play = 2045,
    pause = 2050,
    resume = 2055,
};

struct ButtonState {
    std::atomic<bool> enabled{true};
    std::atomic<bool> visible{true};
};

class ProgressState {
public:
    // `total` of -1 hides the progress line; `downloadSpeed` of -1 means no torrent download runs.
    static constexpr std::int64_t noTransfer = -1;
    static constexpr std::int64_t noSpeed = -1;
    // The status line holds at most this many UTF-16 units.
    static constexpr std::size_t statusTextCapacity = 200;

    ProgressState() = default;
    ProgressState(const ProgressState&) = delete;
    ProgressState& operator=(const ProgressState&) = delete;

    // The worker's phase; see requestDataCheck for the main window's one change.
    std::atomic<UpdateState> updateState{UpdateState::undecided};
    // Set once by the main thread at shutdown and never cleared; every worker loop polls it.
    std::atomic<bool> shutdownRequested{false};
    // "/zozuzured" was given: the launcher was just replaced by the updater.
    std::atomic<bool> startedByUpdater{false};
    // The game servers are open (no '@' marker on the launcher checksum).
    std::atomic<bool> playAllowed{true};
    // The server asked for seeding after the game starts ('#' marker).
    std::atomic<bool> seedingRequested{false};
    // The installation is ready; play and check-data may be enabled.
    std::atomic<bool> readyToPlay{false};

    // Size in bytes of the running transfer.
    std::atomic<std::int64_t> total{noTransfer};
    // Bytes done so far.
    std::atomic<std::int64_t> done{0};
    // Payload rate of the torrent session in bytes per second; 0 while only verifying.
    std::atomic<std::int64_t> downloadSpeed{noSpeed};
    // The progress bar's filled part.
    std::atomic<float> fraction{0.0f};

    // --- worker-side operations: store, then repaint ---

    // Copies `text` into the status line, cut at 200 UTF-16 units (never inside a surrogate pair).
    void setStatusText(std::u16string_view text);
    // The TextTable text of `key`.
    void setStatusTextKey(std::string_view key);
    // The TextTable text of `key` with every "<ver>" replaced by `versionName`.
    void setStatusTextVersion(std::string_view key, std::string_view versionName);
    // Stores the size of a transfer of known length before it starts.
    void setTransfer(std::int64_t totalBytes);
    // Stores `doneBytes` and sets `fraction` = done / total (a negative fraction before any total
    // was set is drawn as an empty bar; a total of 0 is complete, 1).
    void setProgressDone(std::int64_t doneBytes);
    // Sets `fraction` directly (the data check and the installation count their own units).
    void setFraction(float value);
    // `fraction` = 0.
    void resetFraction() { setFraction(0.0f); }
    // Check-data shown unless downloading, pause shown while downloading, resume hidden; then the
    // bar is set to `barFraction`.
    void setDownloadLayout(bool downloading, float barFraction);
    // Play enabled = ready && playAllowed && readyToPlay; check-data enabled = ready &&
    // readyToPlay; then setDownloadLayout(false, 1 when ready && readyToPlay else 0).
    void applyPlayControls(bool ready);
    // The transfer ends (total -1, done 0), the state becomes ready, the cursor is re-evaluated,
    // readyToPlay is set, the play controls are applied and the status line shows `text`.
    void becomeReady(std::u16string_view text);

    // Enables or shows a button; a button whose state does not change is not touched. Answers
    // whether it changed.
    bool setButtonEnabled(ButtonId id, bool enabled);
    bool setButtonVisible(ButtonId id, bool visible);

    // --- main-thread operations ---

    // The check-data command: 7 becomes 6; any other state stays. Answers whether it switched.
    bool requestDataCheck();

    // --- readers (any thread) ---

    [[nodiscard]] std::u16string statusText() const;
    [[nodiscard]] const ButtonState& button(ButtonId id) const;

    // --- wiring ---

    // The user interface registers itself here; null detaches it (the window closed). It must
    // stay alive while attached.
    void setUi(LauncherUi* ui) { ui_.store(ui); }
    [[nodiscard]] LauncherUi* ui() const { return ui_.load(); }
    // The older, flag-less notification (kept for callers that only count changes).
    void setObserver(ProgressObserver* observer) { observer_.store(observer); }
    // Tells the user interface that what `flags` names changed.
    void notify(std::uint32_t flags = repaintAll);

private:
    [[nodiscard]] ButtonState& buttonState(ButtonId id);
    void storeStatusText(std::u16string_view text);

    mutable std::mutex statusMutex_;
    std::u16string statusText_;

    ButtonState close_;
    ButtonState checkData_;
    ButtonState play_;
    ButtonState pause_;
    ButtonState resume_;

    std::atomic<LauncherUi*> ui_{nullptr};
    std::atomic<ProgressObserver*> observer_{nullptr};
};

// The one instance of the process.
[[nodiscard]] ProgressState& processProgress();

}  // namespace launcher
