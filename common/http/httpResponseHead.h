#pragma once
// Reading an HTTP/1.1 response head the way the launcher's own client does: one byte at a time,
// header names and values lower-cased, the body left on the connection.

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher {

// Results of a request through `HttpConnection`: a positive value or 0 from a 200/206 answer is
// the announced body length.
namespace httpResult {
inline constexpr std::int32_t failed = -1;       // other status, missing length, transport failure
inline constexpr std::int32_t notModified = -2;  // 304
inline constexpr std::int32_t absent = 0;        // 301, 302, 404 (and a 200 with an empty body)
}  // namespace httpResult

// Where the head's bytes come from (a socket, or memory in tests and fuzzing).
class ByteSource {
public:
    // One byte; false when the connection failed or ended.
    [[nodiscard]] virtual bool next(std::uint8_t& byte) = 0;

protected:
    ~ByteSource() = default;
};

// A source over bytes held in memory.
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}
    [[nodiscard]] bool next(std::uint8_t& byte) override;
    [[nodiscard]] std::size_t consumed() const { return position_; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

struct HeaderLine {
    std::string name;
    std::string value;
};

// A server that never ends its head cannot make the reader hold more than this.
inline constexpr std::size_t maxResponseHeadBytes = 64 * 1024;

// Reads one line into `line` (cleared first). A CR ends the line and the byte after it is
// swallowed whatever it is; a bare LF does not end a line. Bytes before the first ':' form the
// lower-cased name; one space right after the colon is dropped; the rest is the lower-cased
// value. A line without a colon lands wholly in the name. Fails when the source fails or when
// more than `budget` bytes would be read (the budget shrinks by what was read).
[[nodiscard]] bool readHeaderLine(ByteSource& source, HeaderLine& line, std::size_t& budget);

// "Date" and "Last-Modified" values, e.g. "Tue, 15 Nov 1994 08:12:31 GMT" in any case; the zone
// word is ignored. Leaves `out` unchanged and answers false when the value does not parse.
[[nodiscard]] bool parseHttpDate(std::string_view value, boost::posix_time::ptime& out);

// The same form written: "Tue, 15 Nov 1994 08:12:31 GMT" with English names, whole seconds (a
// fraction is dropped). Empty for a special time.
[[nodiscard]] std::string formatHttpDate(const boost::posix_time::ptime& time);

struct ResponseHead {
    int status = 0;
    // The announced body length, or -1 when no valid Content-Length came.
    std::int64_t contentLength = -1;
    boost::posix_time::ptime serverDate;    // keeps the caller's value unless a Date header parsed
    boost::posix_time::ptime lastModified;  // likewise for Last-Modified
};

// Reads the status line and the header lines up to the empty line and maps the status to a
// result: the announced length for 200 and 206 (-1 without a usable Content-Length), 0 for 301,
// 302 and 404, -2 for 304, -1 for everything else and for a head that cannot be read.
[[nodiscard]] std::int32_t readResponseHead(ByteSource& source, ResponseHead& head);

}  // namespace launcher
