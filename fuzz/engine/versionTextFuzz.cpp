// Arbitrary bytes as a server's version text: the parser must end without reading past the
// input, and what it accepts must be a safe name that survives the written form unchanged.

#include "engine/clientVersionInfo.h"

#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    launcher::ClientVersionInfo record;
    if (!launcher::parseVersionText(std::span<const std::uint8_t>(data, size), record))
        return 0;
    if (record.nameView().size() > launcher::ClientVersionInfo::maxNameLength ||
        !launcher::isSafeVersionName(record.nameView())) {
        std::abort();
    }
    launcher::ClientVersionInfo again;
    if (!launcher::parseVersionText(launcher::versionText(record), again) || !(again == record))
        std::abort();
    return 0;
}
