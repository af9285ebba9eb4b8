// The response-head reader on bytes held in memory: line splitting, case, the one dropped
// space, the CR rule, status mapping, lengths, dates and a head that never ends.

#include "http/httpResponseHead.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

namespace pt = boost::posix_time;

// One line and what must come out of it. Name and value are compared only when ok is true, so the
// empty strings in the failing cases promise nothing about what a failed read leaves behind.
struct LineCase {
    std::string input;
    bool ok;
    std::string name;
    std::string value;
};

TEST(ReadHeaderLine, SplitsLowerCasesAndEndsAtCarriageReturn) {
    const LineCase cases[] = {
        {"Content-Length: 5\r\n", true, "content-length", "5"},
        {"CONTENT-LENGTH:5\r\n", true, "content-length", "5"},
        {"content-length:  5\r\n", true, "content-length", " 5"},  // only one space is dropped
        {"X-Mixed: VaLuE\r\n", true, "x-mixed", "value"},
        {"HTTP/1.1 200 OK\r\n", true, "http/1.1 200 ok", ""},  // no colon: all in the name
        {"a:b:c\r\n", true, "a", "b:c"},                       // only the first colon splits
        {":x\r\n", true, "", "x"},
        {"\r\n", true, "", ""},
        {"A: b\rZ", true, "a", "b"},         // whatever byte follows the CR is swallowed
        {"A: b\nc\r\n", true, "a", "b\nc"},  // a bare LF does not end the line
        {"A:\tb\r\n", true, "a", "\tb"},     // a tab is not the dropped space
        {"A: b", false, "", ""},             // the connection ended inside the line
        {"A: b\r", false, "", ""},           // ... or right after the CR
        {"", false, "", ""},
    };
    for (const LineCase& c : cases) {
        MemoryByteSource source(c.input);
        // Both fields start filled so that a reader which only appends, or skips an empty part, is
        // caught: the status line has no colon and must still clear the old value.
        HeaderLine line{"stale", "stale"};
        // The allowance of a whole head, so the failing cases fail because the input ends and not
        // because of the length limit.
        std::size_t budget = maxResponseHeadBytes;
        const bool ok = readHeaderLine(source, line, budget);
        EXPECT_EQ(ok, c.ok) << c.input;
        if (c.ok) {
            EXPECT_EQ(line.name, c.name) << c.input;
            EXPECT_EQ(line.value, c.value) << c.input;
        }
    }
}

// The line is 6 + 100 + 2 = 108 bytes, so a budget of 50 runs out inside the value. Exactly 50
// bytes may be taken from the source, not one more to find out that the line goes on.
TEST(ReadHeaderLine, FailsWhenTheLineExceedsItsBudget) {
    const std::string input = "Name: " + std::string(100, 'v') + "\r\n";
    MemoryByteSource source(input);
    HeaderLine line;
    std::size_t budget = 50;
    EXPECT_FALSE(readHeaderLine(source, line, budget));
    EXPECT_EQ(source.consumed(), 50u);
}

// The result is either the body length or one of the httpResult codes, which share one 32-bit
// number. The status is checked in failing cases too.
struct HeadCase {
    std::string head;
    std::int32_t result;
    int status;
};

// For 200 and 206 the length decides the result, and a length of zero counts as absent. The 301,
// 302 and 404 cases are absent whatever length they give, and 304 needs no length. The other
// statuses here, 204 and 500, fail. The largest length accepted is 2147483647, since one more no
// longer fits the signed result.
TEST(ReadResponseHead, MapsStatusAndLength) {
    const HeadCase cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", 10, 200},
        {"HTTP/1.1 206 Partial Content\r\nContent-Length: 7\r\n\r\n", 7, 206},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", httpResult::absent, 200},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", httpResult::failed, 200},  // no length
        {"HTTP/1.1 301 Moved\r\nContent-Length: 99\r\n\r\n", httpResult::absent, 301},
        {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", httpResult::absent, 302},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 150\r\n\r\n", httpResult::absent, 404},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", httpResult::notModified, 304},
        {"HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\n", httpResult::failed, 500},
        {"HTTP/1.1 204 No Content\r\n\r\n", httpResult::failed, 204},
        {"garbage\r\n\r\n", httpResult::failed, 0},                              // no space, status 0
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", httpResult::failed, 200},  // cut before the end
        {"HTTP/1.1 200 OK\nContent-Length: 1\n\n", httpResult::failed, 0},       // bare LFs never end
        {"HTTP/1.1 200 OK\r\ncontent-length:2147483647\r\n\r\n", 2147483647, 200},
        {"HTTP/1.1 200 OK\r\nContent-Length:  12 \r\n\r\n", 12, 200},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n", httpResult::failed, 200},  // beyond 32 bits
        {"HTTP/1.1 200 OK\r\nContent-Length: -2\r\n\r\n", httpResult::failed, 200},  // would read as 304
        {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", httpResult::failed, 200},
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", httpResult::failed, 200},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 6, 200},  // the last wins
    };
    for (const HeadCase& c : cases) {
        MemoryByteSource source(c.head);
        ResponseHead head;
        // The status is set once the first line is complete, so the head cut off before its blank
        // line fails but still reports 200. With bare LFs the first line never completes and the
        // status stays 0.
        EXPECT_EQ(readResponseHead(source, head), c.result) << c.head;
        EXPECT_EQ(head.status, c.status) << c.head;
    }
}

// The caller reads the body from the same source afterwards, so reading must stop right behind the
// blank line. Here the four bytes of "body" have to be left over.
TEST(ReadResponseHead, LeavesTheBodyUnread) {
    const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody";
    MemoryByteSource source(bytes);
    ResponseHead head;
    ASSERT_EQ(readResponseHead(source, head), 4);
    EXPECT_EQ(source.consumed(), bytes.size() - 4);
}

TEST(ReadResponseHead, GivesUpOnAHeadThatNeverEnds) {
    std::string bytes = "HTTP/1.1 200 OK\r\n";
    // Filler lines of 28 bytes push the length header past the limit. The head is otherwise valid,
    // so a reader without the limit would return 1 instead of failing.
    while (bytes.size() <= maxResponseHeadBytes) {
        bytes += "X-Filler: 0123456789abcdef\r\n";
    }
    bytes += "Content-Length: 1\r\n\r\nx";
    MemoryByteSource source(bytes);
    ResponseHead head;
    EXPECT_EQ(readResponseHead(source, head), httpResult::failed);
    // The limit covers the head as a whole: each filler line on its own is far below it.
    EXPECT_LE(source.consumed(), maxResponseHeadBytes);
}

// Names and month are in mixed case and the second date has no space after its colon, so both
// dates depend on the lower-casing and the optional space of the line reader.
TEST(ReadResponseHead, ReadsDateAndLastModifiedInAnyCase) {
    const std::string bytes =
        "HTTP/1.1 200 OK\r\nDATE: Tue, 15 Nov 1994 08:12:31 GMT\r\nlast-modified:Thu, 04 MAR 2021 05:06:07 "
        "GMT\r\n"
        "Content-Length: 0\r\n\r\n";
    MemoryByteSource source(bytes);
    ResponseHead head;
    // The zero here is httpResult::absent, as in the table above. The dates are filled in even
    // though there is no body to fetch.
    ASSERT_EQ(readResponseHead(source, head), 0);
    EXPECT_EQ(head.serverDate, pt::ptime(boost::gregorian::date(1994, 11, 15), pt::time_duration(8, 12, 31)));
    EXPECT_EQ(head.lastModified, pt::ptime(boost::gregorian::date(2021, 3, 4), pt::time_duration(5, 6, 7)));
}

// The texts are in lower case, as readHeaderLine delivers them. Besides plain non-dates they hold
// a 32nd day, 29 February in a year that is not a leap year, and an unknown month. The old value
// must survive, so a caller can set a default before parsing.
TEST(ParseHttpDate, KeepsTheOldValueWhenTheTextIsNoDate) {
    const pt::ptime before(boost::gregorian::date(2000, 1, 2), pt::time_duration(3, 4, 5));
    const std::string texts[] = {"", "yesterday", "mon, 32 dec 2025 04:47:00 gmt",
                                 "tue, 29 feb 2025 00:00:00 gmt", "mon, 15 xyz 2025 04:47:00 gmt"};
    for (const std::string& text : texts) {
        pt::ptime value = before;
        EXPECT_FALSE(parseHttpDate(text, value)) << text;
        EXPECT_EQ(value, before) << text;
    }
    pt::ptime value = before;
    EXPECT_TRUE(parseHttpDate("mon, 15 dec 2025 04:47:00 gmt", value));
    EXPECT_EQ(value, pt::ptime(boost::gregorian::date(2025, 12, 15), pt::time_duration(4, 47, 0)));
}

TEST(FormatHttpDate, EnglishNamesWholeSecondsAndTheZoneWord) {
    const pt::ptime time(boost::gregorian::date(2021, 3, 4),
                         pt::time_duration(5, 6, 7) + pt::milliseconds(999));
    // The 999 milliseconds are cut off, not rounded up to 05:06:08.
    EXPECT_EQ(formatHttpDate(time), "Thu, 04 Mar 2021 05:06:07 GMT");
    pt::ptime parsed;
    // The formatted text has capitals, so this also shows that the parser takes dates that did not
    // pass through the line reader. The milliseconds are lost on the way.
    ASSERT_TRUE(parseHttpDate(formatHttpDate(time), parsed));
    EXPECT_EQ(parsed, pt::ptime(boost::gregorian::date(2021, 3, 4), pt::time_duration(5, 6, 7)));
    // A time that was never set gives an empty text, which parseHttpDate refuses.
    EXPECT_EQ(formatHttpDate(pt::ptime(pt::not_a_date_time)), "");
}

}  // namespace
}  // namespace launcher
