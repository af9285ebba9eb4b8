/*
 * Translates relative paths written with backslashes into native ones and back, and converts text
 * between UTF-16 and UTF-8. resolveGamePath is the checked way in: it refuses absolute paths and
 * parent steps while joining the rest below a base folder, and its UTF-16 form converts to UTF-8
 * first so both share those checks. The two converters return EILSEQ at the first malformed
 * sequence instead of substituting a character.
 */
#include "platform/gamePath.h"

#include <algorithm>

namespace platform {

// Only swaps separators; unlike resolveGamePath it rejects nothing, so `..` and a leading slash
// survive.
std::filesystem::path fromGamePath(std::string_view gamePath) {
    std::string native(gamePath);
    std::replace(native.begin(), native.end(), '\\', '/');
    return std::filesystem::path(native);
}

std::string toGamePath(const std::filesystem::path& nativeRelative) {
    std::string text = nativeRelative.generic_string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

Result<std::filesystem::path> resolveGamePath(const std::filesystem::path& base, std::string_view gamePath) {
    if (gamePath.empty())
        return Result<std::filesystem::path>::failure(EINVAL);
    const char first = gamePath.front();
    if (first == '\\' || first == '/')
        return Result<std::filesystem::path>::failure(EINVAL);
    // A colon in second place marks a drive, as in C:file.
    if (gamePath.size() >= 2 && gamePath[1] == ':')
        return Result<std::filesystem::path>::failure(EINVAL);

    // Joined as text and made a path once: every append to a path parses it again, a good part of
    // a quick check's time over thousands of files.
    std::string result = base.native();
    bool anyComponent = false;
    std::size_t start = 0;
    // With base /g, the text Data\.\a.txt becomes /g/Data/a.txt: empty parts and single dots are
    // dropped, and both slashes separate. A trailing separator gives one last empty part, which is
    // skipped.
    while (start <= gamePath.size()) {
        std::size_t end = gamePath.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = gamePath.size();
        const std::string_view part = gamePath.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        // Parent steps are refused even where they would stay below base, as in a\..\b. A NUL
        // would cut the path short at the system call.
        if (part == ".." || part.find('\0') != std::string_view::npos)
            return Result<std::filesystem::path>::failure(EINVAL);
        if (!result.empty() && result.back() != '/')
            result += '/';
        result += part;
        anyComponent = true;
    }
    // Text such as `.` or `./` names nothing below base and would otherwise yield base itself.
    if (!anyComponent)
        return Result<std::filesystem::path>::failure(EINVAL);
    return std::filesystem::path(std::move(result));
}

Result<std::filesystem::path> resolveGamePath(const std::filesystem::path& base,
                                              std::u16string_view gamePath) {
    auto utf8 = utf16ToUtf8(gamePath);
    if (!utf8)
        return utf8.status();
    return resolveGamePath(base, std::string_view(*utf8));
}

Result<std::string> utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return Result<std::string>::failure(EILSEQ);
            // Joins the halves of a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200,
            // which is U+1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (std::uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return Result<std::string>::failure(EILSEQ);
        }
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

Result<std::u16string> utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = std::uint8_t(text[i]);
        std::uint32_t code = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            length = 4;
        } else
            return Result<std::u16string>::failure(EILSEQ);
        // Tested before the loop so that a sequence cut off by the end of the text is not read
        // past it.
        if (i + length > text.size())
            return Result<std::u16string>::failure(EILSEQ);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = std::uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return Result<std::u16string>::failure(EILSEQ);
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        // The smallest value is looked up by length: C0 AF decodes to 0x2F, below the 0x80 that
        // two bytes require, and is rejected.
        if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return Result<std::u16string>::failure(EILSEQ);
        if (code >= 0x10000) {
            // The remaining 20 bits are split in halves: U+1F600 leaves 0xF600, which gives D83D
            // and DE00.
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
        i += length;
    }
    return out;
}

}  // namespace platform
