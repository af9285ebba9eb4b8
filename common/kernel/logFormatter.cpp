/*
 * Builds each log line in a buffer inside the formatter, so a returned view holds only until the
 * next format call on the same object. The one-argument format supplies clock and thread, and the
 * other refreshes the cached stamp, looks up a label made at compile time and prints the pieces
 * together. Nothing here locks, so threads sharing a formatter must take turns.
 */
#include "kernel/logFormatter.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kernel/threadId.h"

namespace {

constexpr size_t kLabelWidth = 21;

// Right-aligned in 20 characters, then one blank.
constexpr std::array<char, kLabelWidth + 1> makeLabel(std::string_view name) {
    std::array<char, kLabelWidth + 1> out{};
    // The 2 counts the parentheses. "LL_INFO" gives 9, so 11 blanks fill positions 0 to 10, the
    // text ends at 19, the blank stands at 20 and the terminator at 21. A name longer than 18
    // characters would run past the array, which stops the build.
    const size_t textLength = name.size() + 2;
    size_t pos = 0;
    for (; pos + textLength < kLabelWidth - 1; ++pos)
        out[pos] = ' ';
    out[pos++] = '(';
    for (char c : name)
        out[pos++] = c;
    out[pos++] = ')';
    out[pos++] = ' ';
    out[pos] = '\0';
    return out;
}

using Label = std::array<char, kLabelWidth + 1>;

// Indexed by the level number, so the order must follow the LL_ constants.
constexpr std::array<Label, 10> kLevelLabels = {
    makeLabel("LL_INTERNALERROR"), makeLabel("LL_FATALERROR"), makeLabel("LL_ERROR"),
    makeLabel("LL_GAME_ERROR"),    makeLabel("LL_MOB_ERROR"),  makeLabel("LL_WARNING"),
    makeLabel("LL_EMERGENCE"),     makeLabel("LL_INFO"),       makeLabel("LL_DEBUG"),
    makeLabel("LL_TRACE"),
};
constexpr Label kLevelUnknown = makeLabel("LL_UNKNOWN");

// Indexed by group bit 4..18.
constexpr std::array<Label, 15> kGroupLabels = {
    makeLabel("LG_SYSTEM"), makeLabel("LG_CALLSTACK"), makeLabel("LG_PARTY"),    makeLabel("LG_MOB"),
    makeLabel("LG_SCRIPT"), makeLabel("LG_QUEST"),     makeLabel("LG_GUILD"),    makeLabel("LG_ITEMS"),
    makeLabel("LG_PURSE"),  makeLabel("LG_PLAYER"),    makeLabel("LG_SESSION"),  makeLabel("LG_MYSQL"),
    makeLabel("LG_CASTLE"), makeLabel("LG_ARENA"),     makeLabel("LG_LOCATION"),
};
constexpr Label kGroupUnknown = makeLabel("LG_UNKNOWN");
constexpr int kFirstGroupBit = 4;

static_assert(std::string_view(kLevelLabels[0].data()) == "  (LL_INTERNALERROR) ");
static_assert(std::string_view(kLevelLabels[7].data()) == "           (LL_INFO) ");

}  // namespace

LocalTime localTimeNow() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    LocalTime t;
    // The C library counts years from 1900 and months from 0.
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.dayOfWeek = local.tm_wday;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return t;
}

std::string_view logLabel(uint32_t levelWord) noexcept {
    const uint32_t groups = levelWord & kLogGroupMask;
    if (groups != 0) {
        // The count of leading zeros is undefined for 0, hence the test above. LG_ITEMS is bit 11
        // and gives index 7; bits 19 to 29 give 15 or more and fall to the unknown label.
        const int bit = 31 - __builtin_clz(groups);
        const size_t index = static_cast<size_t>(bit - kFirstGroupBit);
        return index < kGroupLabels.size() ? kGroupLabels[index].data() : kGroupUnknown.data();
    }
    const uint32_t level = levelWord & kLogLevelMask;
    return level < kLevelLabels.size() ? kLevelLabels[level].data() : kLevelUnknown.data();
}

void LogFormatter::resetCachedTime() noexcept {
    stampValid_ = false;
    stampTime_ = LocalTime{};
    stamp_[0] = '\0';
}

void LogFormatter::updateStamp(const LocalTime& now) noexcept {
    // The mode is compared too, or a switch of setTimeOnly within one millisecond would reuse a
    // stamp in the old layout.
    if (stampValid_ && stampTimeOnly_ == timeOnly_ && stampTime_ == now)
        return;
    if (timeOnly_) {
        std::snprintf(stamp_, sizeof stamp_, "%02i:%02i:%02i", now.hour, now.minute, now.second);
    } else {
        std::snprintf(stamp_, sizeof stamp_, "%i-%02i-%02i %02i:%02i:%02i.%03d", now.year, now.month, now.day,
                      now.hour, now.minute, now.second, now.millisecond);
    }
    stampTime_ = now;
    stampTimeOnly_ = timeOnly_;
    stampValid_ = true;
}

std::string_view LogFormatter::format(const LogRecord& record) {
    return format(record, localTimeNow(), currentThreadId());
}

std::string_view LogFormatter::format(const LogRecord& record, const LocalTime& now, uint32_t threadId) {
    updateStamp(now);
    const char* function = record.function != nullptr ? record.function : "";
    const char* text = record.text != nullptr ? record.text : "";
    int written;
    if (timeOnly_) {
        written = std::snprintf(line_, sizeof line_, "%s: %s\r\n", stamp_, text);
    } else {
        written = std::snprintf(line_, sizeof line_, "%s %s[%04X] %s: %s\r\n", stamp_,
                                logLabel(record.level).data(), threadId, function, text);
    }
    if (written < 0)
        return {};
    size_t length = static_cast<size_t>(written);
    // snprintf returns the length it wanted, not what fitted. A cut line has 16511 characters, and
    // its last two are overwritten with the line ending.
    if (length >= sizeof line_) {
        // Cut, but keep the line ending so the next line starts on its own line.
        length = sizeof line_ - 1;
        line_[length - 2] = '\r';
        line_[length - 1] = '\n';
    }
    return {line_, length};
}
