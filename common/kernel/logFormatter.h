#pragma once
// Turns a record into one log line: "%s %s[%04X] %s: %s\r\n" (time stamp, 21-character label,
// thread identifier, function, text), or "%s: %s\r\n" with an hh:mm:ss stamp in time-only mode.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel/logs.h"

// Local time with all eight calendar fields, milliseconds included.
struct LocalTime {
    int year = 0;
    int month = 0;
    int dayOfWeek = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

[[nodiscard]] LocalTime localTimeNow() noexcept;

// The 21-character label of a level word: the highest group bit's name when a group bit is
// set, else the level's name; unnamed ones print as LG_UNKNOWN / LL_UNKNOWN.
[[nodiscard]] std::string_view logLabel(uint32_t levelWord) noexcept;

class LogFormatter {
public:
    static constexpr size_t kLineBufferSize = 16512;  // at most 16511 characters per line
    static constexpr size_t kStampSize = 64;

    // Formats with the current local time and the calling thread's identifier.
    [[nodiscard]] std::string_view format(const LogRecord& record);
    [[nodiscard]] std::string_view format(const LogRecord& record, const LocalTime& now, uint32_t threadId);

    void setTimeOnly(bool timeOnly) noexcept { timeOnly_ = timeOnly; }
    [[nodiscard]] bool timeOnly() const noexcept { return timeOnly_; }
    // Forgets the cached stamp, so the next line formats its time afresh.
    void resetCachedTime() noexcept;

private:
    void updateStamp(const LocalTime& now) noexcept;

    char line_[kLineBufferSize] = {};
    bool timeOnly_ = false;
    bool stampTimeOnly_ = false;
    char stamp_[kStampSize] = {};
    LocalTime stampTime_{};
    bool stampValid_ = false;
};
