#pragma once
// Messages shown to the player: a text looked up by key in the process-wide TextTable, its
// placeholders filled, shown through LauncherUi.
#include <cstdarg>
#include <initializer_list>
#include <string>
#include <string_view>

#include "config/textTable.h"
#include "engine/launcherUi.h"

namespace launcher {

struct Placeholder {
    std::u16string_view name;  // with its angle brackets, e.g. u"<filename>"
    std::u16string value;
};

// The text of `key` with every placeholder replaced, each in one pass of replaceAll.
[[nodiscard]] std::u16string messageText(const TextTable& texts, std::string_view key,
                                         std::initializer_list<Placeholder> placeholders = {});

// The error message of `key` (error icon, no caption).
void showError(LauncherUi& ui, std::string_view key, std::initializer_list<Placeholder> placeholders = {});
// The same message, written to the log as an error first.
void reportError(LauncherUi& ui, std::string_view key, std::initializer_list<Placeholder> placeholders = {});
// The questions: Yes/No (e.g. error_install_patches) and Retry/Cancel (error_rename_launcher_try).
[[nodiscard]] Answer askYesNo(LauncherUi& ui, std::string_view key);
[[nodiscard]] Answer askRetryCancel(LauncherUi& ui, std::string_view key);

// "unknown_error" followed by " (line: N)", the text of the engine's unexpected failures.
[[nodiscard]] std::u16string unknownErrorText(int line);

// Largest text of the fatal message.
inline constexpr size_t kFatalMessageMax = 3999;
// The fatal message: printf-style, cut to kFatalMessageMax characters.
void showFatal(LauncherUi& ui, const char* format, ...) __attribute__((format(printf, 2, 3)));

// An integer as text, for placeholders.
[[nodiscard]] std::u16string decimalText(long long value);
// A code as "0x%08X", for <code>.
[[nodiscard]] std::u16string hexCodeText(uint32_t code);

}  // namespace launcher
