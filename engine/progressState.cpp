/*
 * Keeps the progress, status text and button states that a worker writes and a window reads, and
 * announces changes to whichever listeners are attached. Setters store first and notify
 * afterwards, so a listener that reads back at once sees the new value. The composite operations
 * build on the single setters and may therefore notify several times.
 */
#include "engine/progressState.h"

#include "config/textEncoding.h"
#include "config/textFormat.h"
#include "config/textTable.h"

namespace launcher {

namespace {

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

// Each pointer is loaded once into a local, so a detach on another thread can't make it null
// between the test and the call.
void ProgressState::notify(std::uint32_t flags) {
    if (LauncherUi* ui = ui_.load()) {
        ui->repaint(flags);
    }
    if (ProgressObserver* observer = observer_.load()) {
        observer->progressChanged();
    }
}

void ProgressState::storeStatusText(std::u16string_view text) {
    if (text.size() > statusTextCapacity) {
        // For 201 units with a high surrogate at index 199, the cut moves from 200 to 199 and the
        // whole pair is dropped.
        std::size_t cut = statusTextCapacity;
        // Half a character would paint as a replacement glyph.
        if (isHighSurrogate(text[cut - 1]))
            --cut;
        text = text.substr(0, cut);
    }
    const std::lock_guard lock(statusMutex_);
    statusText_.assign(text);
}

// The lock is already released when notify runs, so a listener may call statusText() without
// deadlock.
void ProgressState::setStatusText(std::u16string_view text) {
    storeStatusText(text);
    notify(repaintStatus);
}

void ProgressState::setStatusTextKey(std::string_view key) {
    setStatusText(lookup(textTable(), key));
}

void ProgressState::setStatusTextVersion(std::string_view key, std::string_view versionName) {
    std::u16string text = lookup(textTable(), key);
    replaceAll(text, u"<ver>", toUtf16(versionName));
    setStatusText(text);
}

std::u16string ProgressState::statusText() const {
    const std::lock_guard lock(statusMutex_);
    return statusText_;
}

void ProgressState::setTransfer(std::int64_t totalBytes) {
    total.store(totalBytes);
}

// Divides by the total stored at this moment, so setTransfer has to come first: 50 of 200 bytes
// gives 0.25.
void ProgressState::setProgressDone(std::int64_t doneBytes) {
    done.store(doneBytes);
    const std::int64_t totalBytes = total.load();
    // Nothing to transfer is a finished transfer, not 0/0.
    const double share =
        totalBytes == 0 ? 1.0 : static_cast<double>(doneBytes) / static_cast<double>(totalBytes);
    fraction.store(static_cast<float>(share));
    notify(repaintProgress);
}

void ProgressState::setFraction(float value) {
    fraction.store(value);
    notify(repaintProgress);
}

ButtonState& ProgressState::buttonState(ButtonId id) {
    switch (id) {
        case ButtonId::close:
            return close_;
        case ButtonId::checkData:
            return checkData_;
        case ButtonId::play:
            return play_;
        case ButtonId::pause:
            return pause_;
        case ButtonId::resume:
            return resume_;
    }
    // Reached only by a value outside the enumeration; a reference must be returned in any case.
    return close_;
}

const ButtonState& ProgressState::button(ButtonId id) const {
    return const_cast<ProgressState*>(this)->buttonState(id);
}

bool ProgressState::setButtonEnabled(ButtonId id, bool enabled) {
    // The exchange stores and yields the old value in one step, so of two threads setting the same
    // new value only one sees a change and repaints.
    if (buttonState(id).enabled.exchange(enabled) == enabled)
        return false;
    notify(repaintPlayControls);
    return true;
}

bool ProgressState::setButtonVisible(ButtonId id, bool visible) {
    if (buttonState(id).visible.exchange(visible) == visible)
        return false;
    notify(repaintPlayControls);
    return true;
}

void ProgressState::setDownloadLayout(bool downloading, float barFraction) {
    setButtonVisible(ButtonId::checkData, !downloading);
    setButtonVisible(ButtonId::pause, downloading);
    setButtonVisible(ButtonId::resume, false);
    setFraction(barFraction);
}

void ProgressState::applyPlayControls(bool ready) {
    const bool installationReady = ready && readyToPlay.load();
    setButtonEnabled(ButtonId::play, installationReady && playAllowed.load());
    setButtonEnabled(ButtonId::checkData, installationReady);
    setDownloadLayout(false, installationReady ? 1.0f : 0.0f);
}

void ProgressState::becomeReady(std::u16string_view text) {
    total.store(noTransfer);
    done.store(0);
    updateState.store(UpdateState::ready);
    notify(repaintCursor | repaintProgress);
    // Must precede applyPlayControls, which reads this flag and would otherwise disable play and
    // show an empty bar.
    readyToPlay.store(true);
    applyPlayControls(true);
    setStatusText(text);
}

bool ProgressState::requestDataCheck() {
    UpdateState expected = UpdateState::ready;
    // Test and change are one atomic step, so a state that another thread sets in between is never
    // overwritten.
    if (!updateState.compare_exchange_strong(expected, UpdateState::dataCheck))
        return false;
    notify(repaintCursor);
    return true;
}

ProgressState& processProgress() {
    static ProgressState state;
    return state;
}

}  // namespace launcher
