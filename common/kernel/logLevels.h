#pragma once
// Level word of a log record: bits 0-3 the level number (lower is more severe), bits 4-29 group
// flags (at most one is meant to be set), bit 30 the fatal flag, bit 31 reserved.
#include <cstdint>

// Plain constants, so levels and groups combine with | into one level word.
inline constexpr uint32_t LL_INTERNALERROR = 0;
inline constexpr uint32_t LL_FATALERROR = 1;
inline constexpr uint32_t LL_ERROR = 2;
inline constexpr uint32_t LL_GAME_ERROR = 3;
inline constexpr uint32_t LL_MOB_ERROR = 4;
inline constexpr uint32_t LL_WARNING = 5;
inline constexpr uint32_t LL_EMERGENCE = 6;
inline constexpr uint32_t LL_INFO = 7;
inline constexpr uint32_t LL_DEBUG = 8;
inline constexpr uint32_t LL_TRACE = 9;

inline constexpr uint32_t LG_SYSTEM = 1u << 4;
inline constexpr uint32_t LG_CALLSTACK = 1u << 5;
inline constexpr uint32_t LG_PARTY = 1u << 6;
inline constexpr uint32_t LG_MOB = 1u << 7;
inline constexpr uint32_t LG_SCRIPT = 1u << 8;
inline constexpr uint32_t LG_QUEST = 1u << 9;
inline constexpr uint32_t LG_GUILD = 1u << 10;
inline constexpr uint32_t LG_ITEMS = 1u << 11;
inline constexpr uint32_t LG_PURSE = 1u << 12;
inline constexpr uint32_t LG_PLAYER = 1u << 13;
inline constexpr uint32_t LG_SESSION = 1u << 14;
inline constexpr uint32_t LG_MYSQL = 1u << 15;
inline constexpr uint32_t LG_CASTLE = 1u << 16;
inline constexpr uint32_t LG_ARENA = 1u << 17;
inline constexpr uint32_t LG_LOCATION = 1u << 18;

inline constexpr uint32_t kLogLevelMask = 0x0000000Fu;
inline constexpr uint32_t kLogGroupMask = 0x3FFFFFF0u;
inline constexpr uint32_t kLogFatalFlag = 1u << 30;
