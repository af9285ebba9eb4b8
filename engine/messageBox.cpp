/*
 * Builds the user-facing texts from the text table and passes them to the LauncherUi, which does
 * the displaying. messageText fills the placeholders for the error functions, while the questions
 * use the table's text unchanged.
 */
#include "engine/messageBox.h"

#include <cstdio>

#include "config/textEncoding.h"
#include "config/textFormat.h"
#include "kernel/logs.h"

namespace launcher {

namespace {

std::u16string asciiText(std::string_view ascii) {
    // Widens each char by itself, which is right for ASCII only; other text needs a real
    // conversion.
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

std::u16string messageText(const TextTable& texts, std::string_view key,
                           std::initializer_list<Placeholder> placeholders) {
    std::u16string text = lookup(texts, key);
    // Replacement runs in list order on the growing text, so a later placeholder's name inside an
    // earlier value is replaced too.
    for (const Placeholder& placeholder : placeholders)
        replaceAll(text, placeholder.name, placeholder.value);
    return text;
}

void showError(LauncherUi& ui, std::string_view key, std::initializer_list<Placeholder> placeholders) {
    ui.showMessage(messageText(textTable(), key, placeholders), MessageIcon::error, {});
}

void reportError(LauncherUi& ui, std::string_view key, std::initializer_list<Placeholder> placeholders) {
    const std::u16string text = messageText(textTable(), key, placeholders);
    LOG(LL_ERROR, "%s", utf16ToUtf8(text).c_str());
    ui.showMessage(text, MessageIcon::error, {});
}

Answer askYesNo(LauncherUi& ui, std::string_view key) {
    return ui.ask(key, lookup(textTable(), key), QuestionButtons::yesNo);
}

Answer askRetryCancel(LauncherUi& ui, std::string_view key) {
    return ui.ask(key, lookup(textTable(), key), QuestionButtons::retryCancel);
}

std::u16string unknownErrorText(int line) {
    return lookup(textTable(), "unknown_error") + u" (line: " + decimalText(line) + u")";
}

void showFatal(LauncherUi& ui, const char* format, ...) {
    char buffer[kFatalMessageMax + 1];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // A longer message is cut to kFatalMessageMax characters; if formatting fails, the raw format
    // is shown instead of the unusable buffer.
    ui.showFatal(length < 0 ? std::string_view(format) : std::string_view(buffer));
}

std::u16string decimalText(long long value) {
    return asciiText(std::to_string(value));
}

std::u16string hexCodeText(uint32_t code) {
    char buffer[16];
    // Pads to eight digits, so 5 becomes 0x00000005: ten characters and the terminator, which fit
    // the buffer.
    std::snprintf(buffer, sizeof buffer, "0x%08X", code);
    return asciiText(buffer);
}

}  // namespace launcher
