#pragma once
// A Windows FILETIME value: 100-nanosecond ticks since 1601-01-01 00:00 UTC. File formats
// store it as two little-endian 32-bit halves (low first); this type keeps it from being
// mixed up with Unix seconds.

#include <compare>
#include <cstdint>
#include <ctime>

namespace platform {

class FileTime {
public:
    static constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    // Ticks from 1601-01-01 to 1970-01-01.
    static constexpr std::uint64_t kUnixEpochTicks = 116'444'736'000'000'000ULL;

    constexpr FileTime() = default;
    constexpr explicit FileTime(std::uint64_t ticks) : ticks_(ticks) {}
    static constexpr FileTime fromParts(std::uint32_t low, std::uint32_t high) {
        return FileTime((std::uint64_t(high) << 32) | low);
    }
    // Times before 1601 clamp to 0.
    static FileTime fromTimespec(const timespec& time);
    static FileTime fromUnixSeconds(std::int64_t seconds);
    static FileTime now();

    constexpr std::uint64_t ticks() const { return ticks_; }
    constexpr std::uint32_t low() const { return std::uint32_t(ticks_); }
    constexpr std::uint32_t high() const { return std::uint32_t(ticks_ >> 32); }
    timespec toTimespec() const;
    // Whole seconds since 1970, rounded down (negative before 1970).
    std::int64_t toUnixSeconds() const;

    constexpr auto operator<=>(const FileTime&) const = default;

private:
    std::uint64_t ticks_ = 0;
};

}  // namespace platform
