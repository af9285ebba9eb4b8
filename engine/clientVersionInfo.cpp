/*
 * Moves a version record between memory, its text form and its file. Reading ends in the
 * string_view overload of parseVersionText, which stores the name through setName, so the length
 * and safety checks apply to file content too; writing goes through versionText. A failed parse
 * can still have changed the record's name, but the digest is replaced only on success.
 */
#include "engine/clientVersionInfo.h"

#include <algorithm>
#include <cstring>

#include "contract/versionText.h"
#include "platform/files.h"

namespace launcher {

namespace {

// A version file is a few dozen bytes; anything far beyond is not one.
constexpr std::uint64_t maxVersionFileBytes = 1u << 20;

}  // namespace

std::string_view ClientVersionInfo::nameView() const {
    // The bound keeps the scan inside the array even when all 64 bytes are used and no zero ends
    // them.
    return std::string_view(name, strnlen(name, nameCapacity));
}

bool ClientVersionInfo::setName(std::string_view text) {
    // Clearing the whole array leaves no rest of a longer earlier name in the stored bytes. It
    // also means `text` must not point into this record's own name.
    std::fill(std::begin(name), std::end(name), '\0');
    if (text.size() > maxNameLength || !isSafeVersionName(text))
        return false;
    std::copy(text.begin(), text.end(), name);
    return true;
}

bool ClientVersionInfo::operator==(const ClientVersionInfo& other) const {
    return nameView() == other.nameView() && digest == other.digest;
}

bool parseVersionText(std::span<const std::uint8_t> text, ClientVersionInfo& record) {
    return parseVersionText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                            record);
}

bool parseVersionText(std::string_view text, ClientVersionInfo& record) {
    const contract::ParsedVersionText parsed = contract::parseVersionText(text);
    if (parsed.result == contract::ParsedVersionText::Result::noLineBreak) {
        std::fill(std::begin(record.name), std::end(record.name), '\0');
        return false;
    }
    // setName runs before the result is tested, which is why a text with too short a digest still
    // leaves its name in the record.
    if (!record.setName(parsed.name) || parsed.result != contract::ParsedVersionText::Result::complete)
        return false;
    record.digest.bytes = parsed.digest;
    return true;
}

std::string versionText(const ClientVersionInfo& record) {
    return contract::versionText(record.nameView(), record.digest.bytes);
}

bool readVersionFile(ClientVersionInfo& record, const platform::Path& path) {
    auto content =
        platform::readWholeFile(path, platform::ShareRead | platform::ShareWrite, maxVersionFileBytes);
    if (!content)
        return false;
    return parseVersionText(std::span<const std::uint8_t>(*content), record);
}

bool writeVersionFile(const ClientVersionInfo& record, const platform::Path& path) {
    return platform::writeWholeFile(path, versionText(record)).ok();
}

ClientVersionInfo& installedVersion() {
    // Created empty on the first call; later calls return the same object, and access to it is not
    // locked.
    static ClientVersionInfo record;
    return record;
}

ClientVersionInfo& serverVersion() {
    static ClientVersionInfo record;
    return record;
}

}  // namespace launcher
