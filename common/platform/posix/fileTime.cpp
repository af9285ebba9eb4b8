/*
 * Converts between POSIX timestamps and a count of 100 ns ticks that starts in 1601. Both
 * directions shift whole seconds by the same epoch offset and carry the sub-second part
 * separately.
 */
#include "platform/fileTime.h"

namespace platform {

namespace {
constexpr std::int64_t kTicksPerSecond = std::int64_t(FileTime::kTicksPerSecond);
constexpr std::int64_t kEpochSeconds = std::int64_t(FileTime::kUnixEpochTicks) / kTicksPerSecond;
}  // namespace

FileTime FileTime::fromTimespec(const timespec& time) {
    // Seconds since 1601; anything before that clamps to the start of the range.
    const std::int64_t seconds = std::int64_t(time.tv_sec) + kEpochSeconds;
    if (seconds < 0)
        return FileTime(0);
    const std::uint64_t wholeTicks = std::uint64_t(seconds) * FileTime::kTicksPerSecond;
    return FileTime(wholeTicks + std::uint64_t(time.tv_nsec) / 100);
}

FileTime FileTime::fromUnixSeconds(std::int64_t seconds) {
    return fromTimespec(timespec{time_t(seconds), 0});
}

FileTime FileTime::now() {
    timespec time{};
    clock_gettime(CLOCK_REALTIME, &time);
    return fromTimespec(time);
}

timespec FileTime::toTimespec() const {
    // The quotient is cast to signed before the subtraction, so a time before 1970 comes out as
    // negative seconds with a non-negative nanosecond part, which is the form timespec needs.
    const std::int64_t seconds = std::int64_t(ticks_ / FileTime::kTicksPerSecond) - kEpochSeconds;
    const long nanoseconds = long(ticks_ % FileTime::kTicksPerSecond) * 100;
    return timespec{time_t(seconds), nanoseconds};
}

std::int64_t FileTime::toUnixSeconds() const {
    return std::int64_t(ticks_ / FileTime::kTicksPerSecond) - kEpochSeconds;
}

}  // namespace platform
