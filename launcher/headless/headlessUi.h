#pragma once
// LauncherUi without a window: writes every text to the terminal and the log and answers
// questions by a policy fixed when it is created. Used by the forced mode and by tests.
// With a ProgressState attached it also shows the progress: one line redrawn in place (status,
// percent, MB done of total, speed) on a terminal, plain lines otherwise.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/launcherUi.h"

namespace launcher {

class ProgressState;

// What the progress line shows: status, percent, MB done of total and the download speed; the
// parts without a value are left out.
[[nodiscard]] std::string formatProgressLine(const std::string& status, int64_t total, int64_t done,
                                             int64_t speed, float fraction);

struct HeadlessAnswers {
    Answer yesNo = Answer::yes;   // the answer to every Yes/No question
    int retriesBeforeCancel = 3;  // Retry/Cancel: Retry this often per question, then Cancel

    // The forced mode: continue an interrupted installation; retry a rename three times.
    static HeadlessAnswers forcedMode() { return HeadlessAnswers{Answer::yes, 3}; }
};

class HeadlessUi final : public LauncherUi {
public:
    enum class Kind : uint8_t { message, question, fatal, updateError };
    struct Shown {
        Kind kind;
        std::string key;              // questions only
        std::string text;             // UTF-8
        Answer answer = Answer::yes;  // questions only
    };

    // `terminal` may be null (nothing printed).
    explicit HeadlessUi(HeadlessAnswers answers, std::FILE* terminal = stdout);

    // The state whose changes are drawn; null stops drawing. It must outlive the attachment.
    void attachProgress(const ProgressState* progress);

    void showMessage(std::u16string_view text, MessageIcon icon, std::u16string_view caption) override;
    [[nodiscard]] Answer ask(std::string_view key, std::u16string_view text,
                             QuestionButtons buttons) override;
    void showFatal(std::string_view text) override;
    void requestClose() override;
    void postUpdateError(std::u16string text) override;
    void repaint(uint32_t flags) override;

    // Everything shown so far, in order.
    [[nodiscard]] std::vector<Shown> shown() const;
    [[nodiscard]] bool closeRequested() const;
    // Repaint flags collected since the last call.
    [[nodiscard]] uint32_t takeRepaintFlags();

private:
    void print(const std::string& text);
    void drawProgress(uint32_t flags);

    const HeadlessAnswers answers_;
    std::FILE* const terminal_;
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    std::map<std::string, int, std::less<>> retries_;
    bool closeRequested_ = false;
    uint32_t repaintFlags_ = 0;
    const ProgressState* progress_ = nullptr;
    bool isTerminal_ = false;
    bool lineOpen_ = false;  // a progress line is on the terminal without its line feed
    std::string lastStatus_;
    int lastDecile_ = -1;
    int64_t lastDrawMs_ = 0;
};

}  // namespace launcher
