/*
 * Converts between UTF-8 and UTF-16 and builds the byte form of resource texts. One decoder serves
 * both the strict and the lossy entry point, and encodeResourceText uses the strict one, so
 * invalid input never reaches a resource.
 */
#include "config/textEncoding.h"

namespace {

// Decodes UTF-8; an invalid sequence fails, or with `lossy` becomes one U+FFFD per bad byte.
bool decodeUtf8(std::string_view utf8, std::u16string& out, bool lossy) {
    // The output is emptied first, so after a strict failure it holds only what was decoded before
    // the bad byte.
    out.clear();
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        uint32_t code = 0;
        // Stays 0 for a byte that cannot start a sequence (0x80 to 0xBF, 0xF8 and up), which marks
        // it invalid below.
        size_t length = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            code = lead, length = 1, minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F, length = 2, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F, length = 3, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07, length = 4, minimum = 0x10000;
        }
        // The length test comes first, so the loop never reads past the end of a cut-off sequence.
        bool valid = length != 0 && utf8.size() - i >= length;
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 would decode to 0, below 0x80. Surrogate codes
        // and values past U+10FFFF are refused too.
        valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            if (!lossy)
                return false;
            out.push_back(u'\uFFFD');
            // Steps one byte, not the whole sequence, so a valid character right after the bad
            // byte is still found. A cut-off E2 82 gives two U+FFFD.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600: the top bits 0x3D give D83D, the low ten bits 0x200 give
            // DE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return true;
}

}  // namespace

bool utf8ToUtf16(std::string_view utf8, std::u16string& out) {
    return decodeUtf8(utf8, out, false);
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    (void)decodeUtf8(utf8, out, true);
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t code = utf16[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // The low half was consumed with the high one; the loop's own step passes the high
            // one.
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | code >> 6));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            // U+20AC becomes E2 82 AC: 4, 6 and 6 bits under their marker bits.
            out.push_back(static_cast<char>(0xE0 | code >> 12));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | code >> 18));
            out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

bool encodeResourceText(std::string_view utf8, std::vector<uint8_t>& out) {
    // A mark left in would follow the one written below, and a parser that skips only two bytes
    // would take it as part of the first key.
    if (utf8.starts_with("\xEF\xBB\xBF"))
        utf8.remove_prefix(3);
    std::u16string text;
    if (!utf8ToUtf16(utf8, text))
        return false;
    // Cleared only after decoding succeeded, so a failure leaves the caller's bytes as they were.
    out.clear();
    out.reserve(2 + 2 * text.size());
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (const char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return true;
}
