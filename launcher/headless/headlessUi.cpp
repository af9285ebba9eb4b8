/*
 * Carries the launcher's messages, questions and progress to a terminal stream and the log, and
 * keeps a list of what was shown. The public methods convert the text to UTF-8, take the mutex and
 * then print, log and record. repaint collects its flags and lets drawProgress read the attached
 * ProgressState, which becomes a line redrawn in place or separate plain lines. print and
 * drawProgress expect the mutex to be held already; it is not recursive, so they must not lock it
 * again.
 */
#include "launcher/headless/headlessUi.h"

#include <chrono>

#include "config/textEncoding.h"
#include "kernel/logs.h"
#include "engine/progressState.h"
#include "platform/terminal.h"

namespace launcher {

namespace {

// The question mark covers a value outside the enumeration, so the callers always get a printable
// string.
const char* answerName(Answer answer) {
    switch (answer) {
        case Answer::yes:
            return "Yes";
        case Answer::no:
            return "No";
        case Answer::retry:
            return "Retry";
        case Answer::cancel:
            return "Cancel";
    }
    return "?";
}

constexpr double kBytesPerMb = 1024.0 * 1024.0;
// A redrawn line more often than this only flickers.
constexpr int64_t kRedrawIntervalMs = 100;

// The steady clock never runs backwards, so changing the system time cannot stall the redraws.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The filled share of the bar, 0 to 1: bytes while a transfer of known size runs, else the
// fraction. A fraction that is no number counts as nothing done: converting it is undefined.
double progressShare(int64_t total, int64_t done, float fraction) {
    double share = fraction;
    if (total > 0)
        share = static_cast<double>(done) / static_cast<double>(total);
    // Negated on purpose: every comparison with NaN is false, so a plain share < 0.0 would let it
    // through to the cast.
    if (!(share >= 0.0))
        return 0.0;
    return share > 1.0 ? 1.0 : share;
}

}  // namespace

// With status "Copying", 10485760 bytes in total, 2621440 done and a speed of 1048576, the parts
// are " 25%", "2.5 of 10.0 MB" and "1.00 MB/s", joined by two blanks.
std::string formatProgressLine(const std::string& status, int64_t total, int64_t done, int64_t speed,
                               float fraction) {
    std::string line = status;
    const auto append = [&line](const char* text) {
        if (!line.empty())
            line += "  ";
        line += text;
    };
    char buffer[96];
    const double share = progressShare(total, done, fraction);
    // The cast cuts off the fraction, so 99.9 shows as 99%. The fixed width keeps the parts behind
    // it from shifting as the number grows.
    std::snprintf(buffer, sizeof buffer, "%3d%%", static_cast<int>(share * 100.0));
    append(buffer);
    if (total != ProgressState::noTransfer) {
        std::snprintf(buffer, sizeof buffer, "%.1f of %.1f MB",
                      static_cast<double>(done < 0 ? 0 : done) / kBytesPerMb,
                      static_cast<double>(total < 0 ? 0 : total) / kBytesPerMb);
        append(buffer);
    }
    if (speed > 0) {
        std::snprintf(buffer, sizeof buffer, "%.2f MB/s", static_cast<double>(speed) / kBytesPerMb);
        append(buffer);
    }
    return line;
}

HeadlessUi::HeadlessUi(HeadlessAnswers answers, std::FILE* terminal)
    : answers_(answers), terminal_(terminal), isTerminal_(platform::isTerminal(terminal)) {}

void HeadlessUi::print(const std::string& text) {
    if (terminal_ == nullptr)
        return;
    // Returns to the start of the line and erases it, so the text does not land behind a
    // half-finished progress line. The next drawn repaint puts the progress back below.
    if (lineOpen_)
        std::fputs("\r\x1b[K", terminal_);
    lineOpen_ = false;
    std::fprintf(terminal_, "%s\n", text.c_str());
    std::fflush(terminal_);
}

// Taking the lock means that once a call with null has returned, no drawing still uses the old
// state.
void HeadlessUi::attachProgress(const ProgressState* progress) {
    const std::lock_guard lock(mutex_);
    progress_ = progress;
}

void HeadlessUi::drawProgress(uint32_t flags) {
    if (progress_ == nullptr || terminal_ == nullptr)
        return;
    if ((flags & (repaintStatus | repaintProgress)) == 0)
        return;
    const std::string status = utf16ToUtf8(progress_->statusText());
    const int64_t total = progress_->total.load();
    const int64_t done = progress_->done.load();
    const float fraction = progress_->fraction.load();
    const bool statusChanged = status != lastStatus_;
    lastStatus_ = status;

    if (isTerminal_) {
        const int64_t now = steadyMs();
        // A new status is drawn at once; mere progress waits for the interval. A skipped redraw
        // needs no queue, since the next one reads the current values.
        if (!statusChanged && now - lastDrawMs_ < kRedrawIntervalMs)
            return;
        lastDrawMs_ = now;
        const std::string line =
            formatProgressLine(status, total, done, progress_->downloadSpeed.load(), fraction);
        std::fprintf(terminal_, "\r\x1b[K%s", line.c_str());
        std::fflush(terminal_);
        lineOpen_ = true;
        return;
    }
    // Plain lines: every new status, and the progress in steps of ten percent.
    const int decile = static_cast<int>(progressShare(total, done, fraction) * 10.0);
    if (statusChanged) {
        // The step is noted along with the status, so the same step does not print a second line
        // right after it. The initial -1 matches no step, so progress without any status still
        // prints its first line.
        lastDecile_ = decile;
        if (!status.empty())
            print(status);
        return;
    }
    if (decile == lastDecile_)
        return;
    lastDecile_ = decile;
    print(formatProgressLine(status, total, done, progress_->downloadSpeed.load(), fraction));
}

void HeadlessUi::showMessage(std::u16string_view text, MessageIcon icon, std::u16string_view caption) {
    std::string line = utf16ToUtf8(text);
    if (!caption.empty())
        line = utf16ToUtf8(caption) + ": " + line;
    const std::lock_guard lock(mutex_);
    print(line);
    LOG(icon == MessageIcon::error ? LL_ERROR : LL_EMERGENCE, "%s", line.c_str());
    // The text is moved away here, so this has to stay behind the printing and logging.
    shown_.push_back(Shown{Kind::message, {}, std::move(line)});
}

// Retry/Cancel questions are counted per key: with a limit of 3 the first three calls answer retry
// and all later ones cancel, as the count is never reset. This ends a caller's retry loop.
// try_emplace starts a new key at 0 and keeps an existing count.
Answer HeadlessUi::ask(std::string_view key, std::u16string_view text, QuestionButtons buttons) {
    std::string line = utf16ToUtf8(text);
    const std::lock_guard lock(mutex_);
    Answer answer = answers_.yesNo;
    if (buttons == QuestionButtons::retryCancel) {
        auto it = retries_.try_emplace(std::string(key), 0).first;
        answer = it->second < answers_.retriesBeforeCancel ? Answer::retry : Answer::cancel;
        if (answer == Answer::retry)
            ++it->second;
    } else if (answer != Answer::yes && answer != Answer::no) {
        // A policy answer that is neither yes nor no does not fit a Yes/No question and is
        // replaced by yes.
        answer = Answer::yes;
    }
    print(line + " [" + answerName(answer) + "]");
    LOG(LL_ERROR, "%s [%s]", line.c_str(), answerName(answer));
    shown_.push_back(Shown{Kind::question, std::string(key), std::move(line), answer});
    return answer;
}

void HeadlessUi::showFatal(std::string_view text) {
    std::string line(text);
    const std::lock_guard lock(mutex_);
    // The prefix goes to the terminal only; the log and the record get the bare text.
    print("Error: " + line);
    LOG(LL_FATALERROR, "%s", line.c_str());
    shown_.push_back(Shown{Kind::fatal, {}, std::move(line)});
}

void HeadlessUi::requestClose() {
    const std::lock_guard lock(mutex_);
    closeRequested_ = true;
}

void HeadlessUi::postUpdateError(std::u16string text) {
    std::string line = utf16ToUtf8(text);
    const std::lock_guard lock(mutex_);
    print(line);
    LOG(LL_ERROR, "%s", line.c_str());
    shown_.push_back(Shown{Kind::updateError, {}, std::move(line)});
}

void HeadlessUi::repaint(uint32_t flags) {
    const std::lock_guard lock(mutex_);
    // Collected even when nothing is drawn, so takeRepaintFlags reports them without a terminal or
    // progress too.
    repaintFlags_ |= flags;
    drawProgress(flags);
}

// Hands out a copy, so the caller can walk through it while other threads add entries.
std::vector<HeadlessUi::Shown> HeadlessUi::shown() const {
    const std::lock_guard lock(mutex_);
    return shown_;
}

bool HeadlessUi::closeRequested() const {
    const std::lock_guard lock(mutex_);
    return closeRequested_;
}

// Reading and clearing happen under one lock, so a flag set by another thread in between is not
// lost.
uint32_t HeadlessUi::takeRepaintFlags() {
    const std::lock_guard lock(mutex_);
    const uint32_t flags = repaintFlags_;
    repaintFlags_ = 0;
    return flags;
}

}  // namespace launcher
