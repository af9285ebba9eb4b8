/*
 * Plays the part of the launcher's window where there is none. Messages and questions are printed
 * to a terminal, logged and added to a record that `shown` hands out. Questions are answered at
 * once from the preset answers, so the caller never waits for a user. One mutex guards the record,
 * the retry counts, the close flag and the repaint flags, so several threads may call in.
 */
#include "launcher/headlessUi.h"

#include "config/textEncoding.h"
#include "kernel/logs.h"

namespace launcher {

namespace {

const char* answerName(Answer answer) {
  switch (answer) {
    case Answer::yes: return "Yes";
    case Answer::no: return "No";
    case Answer::retry: return "Retry";
    case Answer::cancel: return "Cancel";
  }
  return "?";
}

}  // namespace

// A null terminal mutes the printing only; logging and the record go on.
HeadlessUi::HeadlessUi(HeadlessAnswers answers, std::FILE* terminal) : answers_(answers), terminal_(terminal) {}

// Takes no lock itself: callers hold `mutex_`, which keeps their lines whole and in the order of
// the record. The flush makes a line visible at once even if the output is a pipe.
void HeadlessUi::print(const std::string& text) {
  if (terminal_ == nullptr) return;
  std::fprintf(terminal_, "%s\n", text.c_str());
  std::fflush(terminal_);
}

void HeadlessUi::showMessage(std::u16string_view text, MessageIcon icon, std::u16string_view caption) {
  std::string line = utf16ToUtf8(text);
  if (!caption.empty()) line = utf16ToUtf8(caption) + ": " + line;
  const std::lock_guard lock(mutex_);
  print(line);
  LOG(icon == MessageIcon::error ? LL_ERROR : LL_EMERGENCE, "%s", line.c_str());
  // The move comes last because printing and logging still read `line`.
  shown_.push_back(Shown{Kind::message, {}, std::move(line)});
}

Answer HeadlessUi::ask(std::string_view key, std::u16string_view text, QuestionButtons buttons) {
  std::string line = utf16ToUtf8(text);
  const std::lock_guard lock(mutex_);
  Answer answer = answers_.yesNo;
  if (buttons == QuestionButtons::retryCancel) {
    // Retries are counted per key and try_emplace keeps a count that exists. With
    // retriesBeforeCancel at 2, a key gets Retry, Retry and then Cancel each time, so a caller
    // that loops on Retry comes to an end.
    auto it = retries_.try_emplace(std::string(key), 0).first;
    answer = it->second < answers_.retriesBeforeCancel ? Answer::retry : Answer::cancel;
    if (answer == Answer::retry) ++it->second;
  } else if (answer != Answer::yes && answer != Answer::no) {
    // A preset of Retry or Cancel makes no sense for a yes/no question and becomes Yes.
    answer = Answer::yes;
  }
  print(line + " [" + answerName(answer) + "]");
  LOG(LL_ERROR, "%s [%s]", line.c_str(), answerName(answer));
  shown_.push_back(Shown{Kind::question, std::string(key), std::move(line), answer});
  return answer;
}

// Only reports and returns; ending the launcher is up to the caller. The record holds the text
// without the printed "Error: ".
void HeadlessUi::showFatal(std::string_view text) {
  std::string line(text);
  const std::lock_guard lock(mutex_);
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
  // Flags add up until they are taken, so several requests merge into one.
  repaintFlags_ |= flags;
}

std::vector<HeadlessUi::Shown> HeadlessUi::shown() const {
  const std::lock_guard lock(mutex_);
  return shown_;
}

bool HeadlessUi::closeRequested() const {
  const std::lock_guard lock(mutex_);
  return closeRequested_;
}

// Reads and clears under one lock, so a flag set by another thread in between cannot get lost.
uint32_t HeadlessUi::takeRepaintFlags() {
  const std::lock_guard lock(mutex_);
  const uint32_t flags = repaintFlags_;
  repaintFlags_ = 0;
  return flags;
}

}  // namespace launcher
