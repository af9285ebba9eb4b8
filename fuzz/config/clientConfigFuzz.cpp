// The client's config.txt reader on any text: no crash, no hang, and only the display fields
// change.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/clientConfig.h"
#include "config/launcherSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    LauncherSettings settings;
    parseClientConfig(text, settings);
    if (settings.fullscreen != 0 && settings.fullscreen != 1)
        __builtin_trap();
    if (settings.connectionsLimit != 200 || settings.sendLog != 0 || settings.graphicsPreset != 0)
        __builtin_trap();
    return 0;
}
