/*
 * Publishes transfer progress through atomics and tells the observer on the calling thread.
 */
#include "launcher/progressState.h"

namespace launcher {

void ProgressState::setTransfer(std::int64_t totalBytes) {
    total.store(totalBytes);
}

void ProgressState::setProgressDone(std::int64_t doneBytes) {
    done.store(doneBytes);
    // With a total of 200, 50 bytes done give 0.25.
    fraction.store(static_cast<float>(static_cast<double>(doneBytes) / static_cast<double>(total.load())));
    notify();
}

void ProgressState::notify() {
    // Loaded once, so a detach after the test cannot make the call go through null.
    if (ProgressObserver* observer = observer_.load()) {
        observer->progressChanged();
    }
}

ProgressState& processProgress() {
    static ProgressState state;
    return state;
}

}  // namespace launcher
