/*
 * Ends the worker after a fatal error: the keyed, cause and line variants only build a text, and
 * failAndClose does the reporting and closing for all of them.
 */
#include "engine/failAndClose.h"

#include "config/textEncoding.h"
#include "kernel/logs.h"
#include "engine/progressState.h"

namespace launcher {

std::uint32_t failAndClose(ProgressState& progress, std::u16string_view text) {
    LauncherUi* ui = progress.ui();
    if (ui != nullptr) {
        ui->showMessage(text, MessageIcon::error, {});
    } else {
        LOG(LL_ERROR, "%s", utf16ToUtf8(text).c_str());
    }
    // Must come before the close request, which the window would refuse while the button is
    // disabled.
    progress.setButtonEnabled(ButtonId::close, true);
    if (ui != nullptr)
        ui->requestClose();
    return workerResultEnded;
}

std::uint32_t failAndCloseKey(ProgressState& progress, std::string_view key,
                              std::initializer_list<Placeholder> placeholders) {
    return failAndClose(progress, messageText(textTable(), key, placeholders));
}

std::uint32_t failAndCloseWithCause(ProgressState& progress, std::string_view key, std::string_view cause) {
    std::u16string text = messageText(textTable(), key);
    text += u'\n';
    text += toUtf16(cause);
    // failAndClose logs only when no user interface is attached, so the cause is logged here to
    // reach the log beside a message box too.
    LOG(LL_ERROR, "%s", utf16ToUtf8(text).c_str());
    return failAndClose(progress, text);
}

std::uint32_t failAndCloseLine(ProgressState& progress, int line) {
    return failAndClose(progress, unknownErrorText(line));
}

}  // namespace launcher
