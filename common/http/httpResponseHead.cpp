/*
 * Turns the bytes of an HTTP response head into a status, a body length and two dates, then into
 * one result number. readResponseHead asks readHeaderLine for line after line, and that takes
 * single bytes from a ByteSource, so nothing behind the closing empty line is consumed and the
 * body can be read from the same source. One byte budget is shared by the lines of a head. Names
 * and values arrive lower-cased, which is why header names are compared in lower case.
 */
#include "http/httpResponseHead.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <limits>
#include <locale>
#include <sstream>

namespace launcher {
namespace {

constexpr char kDateFormat[] = "%a, %d %b %Y %H:%M:%S";

// Works on ASCII alone and ignores the locale; bytes from 0x80 up pass through unchanged.
char lower(std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The leading decimal digits of `text` after blanks, as atoi reads a status code; 0 when there
// are none, capped so that an endless digit run cannot overflow.
int leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checking after each digit keeps the value below 1000000, so the int cannot overflow. A
        // longer number gives 0, which the status switch treats as a failure.
        if (value > 99999) {
            return 0;
        }
    }
    return value;
}

// A Content-Length value: digits with optional surrounding blanks, within the 32-bit result.
// Anything else (a sign, a letter, an overflow) is no usable length.
std::int64_t parseContentLength(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    const std::size_t digitsStart = i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested per digit, so the 64-bit value stays far from its own limit: "2147483647" is
        // accepted, "2147483648" gives -1.
        if (value > std::numeric_limits<std::int32_t>::max()) {
            return -1;
        }
    }
    if (i == digitsStart) {
        return -1;
    }
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    // Text left over after the digits and blanks spoils the value: "12 34" stops at the '3' and
    // gives -1.
    return i == text.size() ? value : -1;
}

}  // namespace

bool MemoryByteSource::next(std::uint8_t& byte) {
    if (position_ >= bytes_.size()) {
        return false;
    }
    byte = static_cast<std::uint8_t>(bytes_[position_++]);
    return true;
}

// "Content-Length: 42" with its CR LF gives the name "content-length" and the value "42", and
// takes 20 bytes off the budget.
bool readHeaderLine(ByteSource& source, HeaderLine& line, std::size_t& budget) {
    line.name.clear();
    line.value.clear();
    bool inValue = false;
    bool afterColon = false;
    for (;;) {
        if (budget == 0) {
            return false;
        }
        std::uint8_t byte = 0;
        if (!source.next(byte)) {
            return false;
        }
        --budget;
        if (byte == '\r') {
            // The byte after the CR counts too, so a CR that uses up the budget still fails the
            // line.
            if (budget == 0) {
                return false;
            }
            std::uint8_t lineFeed = 0;
            if (!source.next(lineFeed)) {
                return false;
            }
            --budget;
            return true;
        }
        if (!inValue) {
            if (byte == ':') {
                inValue = true;
                afterColon = true;
            } else {
                line.name.push_back(lower(byte));
            }
            continue;
        }
        // Just one space goes; further blanks stay in the value, so parseContentLength skips
        // blanks itself. Later colons, as in a time of day, are ordinary value bytes.
        if (afterColon) {
            afterColon = false;
            if (byte == ' ') {
                continue;
            }
        }
        line.value.push_back(lower(byte));
    }
}

bool parseHttpDate(std::string_view value, boost::posix_time::ptime& out) {
    try {
        std::istringstream in{std::string(value)};
        // The locale takes ownership of the facet, so there is no delete. The format ends at the
        // seconds, which leaves the zone word unread.
        in.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_input_facet(kDateFormat)));
        boost::posix_time::ptime parsed(boost::posix_time::not_a_date_time);
        in >> parsed;
        if (in.fail() || parsed.is_special()) {
            return false;
        }
        // Written after a full parse and not before, so a bad date leaves the caller's earlier
        // value in place.
        out = parsed;
        return true;
    } catch (const std::exception&) {
        // The date library reports some out-of-range fields by throwing.
        return false;
    }
}

std::string formatHttpDate(const boost::posix_time::ptime& time) {
    if (time.is_special())
        return {};
    std::ostringstream out;
    // The classic locale gives the English names whatever the player's locale is.
    out.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_facet(kDateFormat)));
    // Rebuilding the time from whole seconds drops the fraction. No zone conversion happens, so
    // the caller must pass UTC for the "GMT" to be true.
    out << boost::posix_time::ptime(time.date(),
                                    boost::posix_time::seconds(time.time_of_day().total_seconds()))
        << " GMT";
    return out.str();
}

std::int32_t readResponseHead(ByteSource& source, ResponseHead& head) {
    // Status and length are reset here, but the dates are not: the caller presets them as
    // fallbacks.
    head.status = 0;
    head.contentLength = -1;
    std::size_t budget = maxResponseHeadBytes;

    HeaderLine line;
    if (!readHeaderLine(source, line, budget)) {
        return httpResult::failed;
    }
    // The status line has no colon normally; if it has one, the code still sits in the name.
    if (const std::size_t space = line.name.find(' '); space != std::string::npos) {
        // "http/1.1 200 ok" has its first space at index 8, so the number is read from "200 ok".
        // Without a space the status stays 0 and ends in the default case.
        head.status = leadingNumber(std::string_view(line.name).substr(space + 1));
    }

    for (;;) {
        if (!readHeaderLine(source, line, budget)) {
            return httpResult::failed;
        }
        if (line.name.empty()) {
            break;
        }
        if (line.name == "content-length") {
            // A repeated header replaces the earlier one, and an unusable repeat sets the length
            // back to -1.
            head.contentLength = parseContentLength(line.value);
        } else if (line.name == "date") {
            (void)parseHttpDate(line.value, head.serverDate);
        } else if (line.name == "last-modified") {
            (void)parseHttpDate(line.value, head.lastModified);
        }
    }

    switch (head.status) {
        case 200:
        case 206:
            // The cast loses nothing, because parseContentLength rejects values above the 32-bit
            // maximum.
            return head.contentLength >= 0 ? static_cast<std::int32_t>(head.contentLength)
                                           : httpResult::failed;
        case 301:
        case 302:
        case 404:
            return httpResult::absent;
        case 304:
            return httpResult::notModified;
        default:
            return httpResult::failed;
    }
}

}  // namespace launcher
