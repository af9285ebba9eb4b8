/*
 * Pins the text of log lines character by character: the label column, the time stamp, the thread
 * number and the line end. Records and times are made by hand and passed in, so no clock, file or
 * log threshold plays a part. The formatter keeps a mode between calls, so each test makes its
 * own.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/logFile.h"
#include "kernel/logFormatter.h"

namespace {

// A level word holds the level in its low bits and group bits above them; one label comes out of
// both.
struct LabelCase {
    uint32_t levelWord;
    const char* label;
};

TEST(LogLabel, LevelsAndGroupsPrintRightAlignedIn21Characters) {
    const LabelCase cases[] = {
        {LL_INTERNALERROR, "  (LL_INTERNALERROR) "},
        {LL_FATALERROR, "     (LL_FATALERROR) "},
        {LL_ERROR, "          (LL_ERROR) "},
        {LL_GAME_ERROR, "     (LL_GAME_ERROR) "},
        {LL_MOB_ERROR, "      (LL_MOB_ERROR) "},
        {LL_WARNING, "        (LL_WARNING) "},
        {LL_EMERGENCE, "      (LL_EMERGENCE) "},
        {LL_INFO, "           (LL_INFO) "},
        {LL_DEBUG, "          (LL_DEBUG) "},
        {LL_TRACE, "          (LL_TRACE) "},
        {10, "        (LL_UNKNOWN) "},
        {12, "        (LL_UNKNOWN) "},
        {15, "        (LL_UNKNOWN) "},
        {LG_SYSTEM | LL_ERROR, "         (LG_SYSTEM) "},
        {LG_LOCATION, "       (LG_LOCATION) "},
        // The highest group bit wins, whatever the level.
        {LG_CALLSTACK | LG_QUEST | LL_INTERNALERROR, "          (LG_QUEST) "},
        {1u << 20, "        (LG_UNKNOWN) "},
        {(1u << 29) | LG_SYSTEM, "        (LG_UNKNOWN) "},
        // The fatal flag is not a group.
        {kLogFatalFlag | LL_ERROR, "          (LL_ERROR) "},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.levelWord);
        EXPECT_EQ(logLabel(c.levelWord), c.label);
        // The width includes the blank at the end: "(LL_ERROR)" has 10 characters, so 10 blanks go
        // before it. Longer names get fewer, which keeps the text behind the label aligned.
        EXPECT_EQ(logLabel(c.levelWord).size(), 21u);
    }
}

// File name and line number are fixed, since they do not appear in the expected lines.
LogRecord record(uint32_t level, const char* function, const char* text) {
    return LogRecord{"file.cpp", 1, function, text, level};
}

TEST(LogFormatter, NormalLine) {
    LogFormatter formatter;
    // The day is the fourth number, here 7; the third, 4, is not printed. The thread number 0x1A
    // is padded to 001A.
    const LocalTime t{2024, 3, 4, 7, 9, 5, 1, 5};
    EXPECT_EQ(formatter.format(record(LL_EMERGENCE, "initLog", "Started"), t, 0x1A),
              "2024-03-07 09:05:01.005       (LL_EMERGENCE) [001A] initLog: Started\r\n");
    // Thread identifiers above four digits print in full; the year has no leading zeros.
    const LocalTime early{987, 12, 0, 31, 23, 59, 59, 999};
    EXPECT_EQ(formatter.format(record(LL_ERROR, "HttpConnection::query", "x"), early, 0x12345),
              "987-12-31 23:59:59.999           (LL_ERROR) [12345] HttpConnection::query: x\r\n");
}

TEST(LogFormatter, TimeStampFollowsEveryMillisecond) {
    LogFormatter formatter;
    const LocalTime t{2024, 1, 1, 2, 3, 4, 5, 6};
    // Differs from t only in the milliseconds, so a stamp reused for the whole second would show
    // 006 again.
    LocalTime later = t;
    later.millisecond = 7;
    // Copied into a string at once, because format returns a view and the next call may overwrite
    // what it shows.
    const std::string first(formatter.format(record(LL_INFO, "f", "a"), t, 1));
    const std::string same(formatter.format(record(LL_INFO, "f", "a"), t, 1));
    const std::string next(formatter.format(record(LL_INFO, "f", "a"), later, 1));
    EXPECT_EQ(first, same);
    EXPECT_EQ(first.substr(0, 23), "2024-01-02 03:04:05.006");
    EXPECT_EQ(next.substr(0, 23), "2024-01-02 03:04:05.007");
}

TEST(LogFormatter, TimeOnlyMode) {
    LogFormatter formatter;
    formatter.setTimeOnly(true);
    const LocalTime t{2024, 1, 1, 2, 3, 4, 5, 6};
    // Date, milliseconds, label, thread and function are all left out.
    EXPECT_EQ(formatter.format(record(LL_INFO, "f", "text"), t, 1), "03:04:05: text\r\n");
}

TEST(LogFormatter, OverlongLineIsCutAndStillEndsTheLine) {
    LogFormatter formatter;
    const std::string text(20000, 'x');
    const std::string_view line =
        formatter.format(record(LL_INFO, "f", text.c_str()), LocalTime{2024, 1, 1, 1, 0, 0, 0, 0}, 1);
    // The text alone is longer than the line buffer. The cut takes characters from the text and
    // keeps room for CR LF, so the next record still starts on a new line.
    EXPECT_EQ(line.size(), LogFormatter::kLineBufferSize - 1);
    EXPECT_EQ(line.substr(line.size() - 3), "x\r\n");
}

TEST(LogHeader, RevisionAndPartWithTheBlankRule) {
    // There are two blanks before "Part", and tests that read log files compare this header
    // exactly.
    EXPECT_EQ(LogFileBase::makeHeader(19600, 0), "REVISION: 19600  Part: 0\r\n");
    EXPECT_EQ(LogFileBase::makeHeader(19600, 1), "REVISION: 19600  Part: 1\r\n");
}

}  // namespace
