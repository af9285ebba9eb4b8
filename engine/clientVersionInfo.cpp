#include "engine/clientVersionInfo.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace launcher {

namespace {

constexpr std::size_t digestDigits = 32;
// A version file is a few dozen bytes; anything far beyond is not one.
constexpr std::uint64_t maxVersionFileBytes = 1u << 20;

bool isLineBreak(std::uint8_t byte) {
    return byte == '\r' || byte == '\n';
}

std::uint8_t nibble(std::uint8_t digit) {
    if (digit >= '0' && digit <= '9')
        return static_cast<std::uint8_t>(digit - '0');
    if (digit >= 'A' && digit <= 'F')
        return static_cast<std::uint8_t>(digit - 'A' + 10);
    if (digit >= 'a' && digit <= 'f')
        return static_cast<std::uint8_t>(digit - 'a' + 10);
    return 0;
}

bool isForbiddenInFileName(unsigned char c) {
    if (c < 0x20 || c == 0x7F)
        return true;
    return std::strchr("<>:\"/\\|?*", c) != nullptr;
}

}  // namespace

std::string_view ClientVersionInfo::nameView() const {
    return std::string_view(name, strnlen(name, nameCapacity));
}

bool ClientVersionInfo::setName(std::string_view text) {
    std::fill(std::begin(name), std::end(name), '\0');
    if (text.size() > maxNameLength || !isSafeVersionName(text))
        return false;
    std::copy(text.begin(), text.end(), name);
    return true;
}

bool ClientVersionInfo::operator==(const ClientVersionInfo& other) const {
    return nameView() == other.nameView() && digest == other.digest;
}

bool isSafeVersionName(std::string_view name) {
    if (name.empty())
        return true;
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return isForbiddenInFileName(static_cast<unsigned char>(c)); }))
        return false;
    if (name.find("..") != std::string_view::npos)
        return false;
    const char last = name.back();
    return last != '.' && last != ' ';
}

bool parseVersionText(std::span<const std::uint8_t> text, ClientVersionInfo& record) {
    const auto lineBreak = std::find_if(text.begin(), text.end(), isLineBreak);
    if (lineBreak == text.end()) {
        std::fill(std::begin(record.name), std::end(record.name), '\0');
        return false;
    }
    const std::string_view name(reinterpret_cast<const char*>(text.data()),
                                static_cast<std::size_t>(lineBreak - text.begin()));
    if (!record.setName(name))
        return false;

    const auto digits = std::find_if_not(lineBreak, text.end(), isLineBreak);
    if (static_cast<std::size_t>(text.end() - digits) < digestDigits)
        return false;
    for (std::size_t i = 0; i < record.digest.bytes.size(); ++i) {
        record.digest.bytes[i] =
            static_cast<std::uint8_t>(nibble(digits[2 * i]) << 4 | nibble(digits[2 * i + 1]));
    }
    return true;
}

bool parseVersionText(std::string_view text, ClientVersionInfo& record) {
    return parseVersionText(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                            record);
}

std::string versionText(const ClientVersionInfo& record) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text(record.nameView());
    text += "\r\n";
    for (std::uint8_t byte : record.digest.bytes) {
        text += hexDigits[byte >> 4];
        text += hexDigits[byte & 0x0F];
    }
    return text;
}

bool readVersionFile(ClientVersionInfo& record, std::string_view path) {
    auto content = platform::readWholeFile(platform::Path(path), platform::ShareRead | platform::ShareWrite,
                                           maxVersionFileBytes);
    if (!content)
        return false;
    return parseVersionText(std::span<const std::uint8_t>(*content), record);
}

bool writeVersionFile(const ClientVersionInfo& record, std::string_view path) {
    return platform::writeWholeFile(platform::Path(path), versionText(record)).ok();
}

ClientVersionInfo& installedVersion() {
    static ClientVersionInfo record;
    return record;
}

ClientVersionInfo& serverVersion() {
    static ClientVersionInfo record;
    return record;
}

}  // namespace launcher
