#pragma once
// The values the worker side writes and the window paints. Every field is an atomic so the two
// threads never race; a paint may still show a mix of old and new values for one frame, which
// the next repaint corrects.
//
// This first version holds what the checksummed downloads need (the byte counts, the speed, the
// progress fraction and the stop signal). The update engine adds the status text, the button
// layout and the ready flags; it plugs the user interface in through `ProgressObserver`.

#include <atomic>
#include <cstdint>

namespace launcher {

// Told after a value that the window shows has changed; called on the writing thread, so an
// implementation only schedules a repaint.
class ProgressObserver {
public:
    virtual void progressChanged() = 0;

protected:
    ~ProgressObserver() = default;
};

class ProgressState {
public:
    // `total` of -1 hides the progress line; `downloadSpeed` of -1 means no torrent download runs.
    static constexpr std::int64_t noTransfer = -1;
    static constexpr std::int64_t noSpeed = -1;

    // Size in bytes of the running transfer.
    std::atomic<std::int64_t> total{noTransfer};
    // Bytes done so far.
    std::atomic<std::int64_t> done{0};
    // Payload rate of the torrent session in bytes per second; 0 while only verifying.
    std::atomic<std::int64_t> downloadSpeed{noSpeed};
    // The progress bar's filled part; done / total as last written.
    std::atomic<float> fraction{0.0f};
    // Set once by the main thread at shutdown and never cleared; every worker loop polls it.
    std::atomic<bool> shutdownRequested{false};

    // Stores the size of a transfer of known length before it starts.
    void setTransfer(std::int64_t totalBytes);
    // Stores `doneBytes`, recomputes `fraction` (a negative fraction before any total was set is
    // drawn as an empty bar) and tells the observer.
    void setProgressDone(std::int64_t doneBytes);

    // The user interface registers itself here; null detaches it (the window closed).
    void setObserver(ProgressObserver* observer) { observer_.store(observer); }
    void notify();

private:
    std::atomic<ProgressObserver*> observer_{nullptr};
};

// The one instance of the process.
[[nodiscard]] ProgressState& processProgress();

}  // namespace launcher
