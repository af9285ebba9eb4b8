#pragma once
// The ports the torrent session listens on: the first one free of this range. The firewall
// opens the whole range for the launcher.
#include <cstdint>

namespace launcher {

inline constexpr std::uint16_t kFirstListenPort = 6881;
// Further ports tried when the first is taken.
inline constexpr int kListenPortRetries = 8;
inline constexpr std::uint16_t kLastListenPort = kFirstListenPort + kListenPortRetries;

}  // namespace launcher
