#pragma once
// The one interface through which the engine (start-up, update worker) reaches the user. The
// Qt window implements it in appui/; HeadlessUi serves the forced mode and the tests. Every
// operation may be called from any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher {

enum class MessageIcon : uint8_t { error, information };

enum class QuestionButtons : uint8_t { yesNo, retryCancel };

enum class Answer : uint8_t { yes, no, retry, cancel };

// What changed in the shared progress state; the window repaints the parts named.
enum RepaintFlags : uint32_t {
    repaintNothing = 0,
    repaintStatus = 1u << 0,
    repaintProgress = 1u << 1,
    repaintPlayControls = 1u << 2,  // any button's enabled state or visibility
    repaintCursor = 1u << 3,        // the busy cursor follows the update state; re-evaluate it
    repaintAll = 0xFFFFFFFFu,
};

class LauncherUi {
public:
    LauncherUi() = default;
    LauncherUi(const LauncherUi&) = delete;
    LauncherUi& operator=(const LauncherUi&) = delete;
    virtual ~LauncherUi() = default;

    // A modal message without owner window; an empty caption means the system's default one.
    virtual void showMessage(std::u16string_view text, MessageIcon icon, std::u16string_view caption) = 0;
    // A modal question with the error icon. `key` is the text key of the question, so that a
    // headless policy can tell the questions apart.
    [[nodiscard]] virtual Answer ask(std::string_view key, std::u16string_view text,
                                     QuestionButtons buttons) = 0;
    // The task-modal, topmost message with the caption "Error" that precedes ending the process.
    virtual void showFatal(std::string_view text) = 0;
    // Asks the main window to close (the engine's end after a fatal error).
    virtual void requestClose() = 0;
    // Hands an update error text to the window, which collects and shows them periodically.
    virtual void postUpdateError(std::u16string text) = 0;
    // The engine changed what `flags` (RepaintFlags) name.
    virtual void repaint(uint32_t flags) = 0;
};

}  // namespace launcher
