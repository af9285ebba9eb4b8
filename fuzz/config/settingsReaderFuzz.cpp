// The settings reader on any text: no crash, no hang, bounded memory; what the writer writes
// reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "config/launcherSettings.h"
#include "config/settingsReader.h"
#include "config/settingsWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SettingsDocument document = parseSettings(text);
    LauncherSettings settings;
    applySettings(settings, document);
    if (settings.connectionsLimit <= 0 || settings.sendLog < 0)
        __builtin_trap();
    (void)settingsNumber(text);

    // The input as one value survives writing and reading.
    const std::pair<std::string, std::string> entry{"key", std::string(text)};
    const SettingsDocument back = parseSettings(writeSettingsEntries({&entry, 1}));
    const SettingsEntry* found = back.find("key");
    if (found == nullptr || !found->hasValue || found->value != text)
        __builtin_trap();
    return 0;
}
