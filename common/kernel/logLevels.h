#pragma once
// Level word of a log record: bits 0-3 the level number (lower is more severe), bits 4-29 group
// flags (at most one is meant to be set), bit 30 the fatal flag, bit 31 reserved.
#include <cstdint>

enum LogLevel : uint32_t {
  LL_INTERNALERROR = 0,
  LL_FATALERROR = 1,
  LL_ERROR = 2,
  LL_GAME_ERROR = 3,
  LL_MOB_ERROR = 4,
  LL_WARNING = 5,
  LL_EMERGENCE = 6,
  LL_INFO = 7,
  LL_DEBUG = 8,
  LL_TRACE = 9,
};

enum LogGroup : uint32_t {
  LG_SYSTEM = 1u << 4,
  LG_CALLSTACK = 1u << 5,
  LG_PARTY = 1u << 6,
  LG_MOB = 1u << 7,
  LG_SCRIPT = 1u << 8,
  LG_QUEST = 1u << 9,
  LG_GUILD = 1u << 10,
  LG_ITEMS = 1u << 11,
  LG_PURSE = 1u << 12,
  LG_PLAYER = 1u << 13,
  LG_SESSION = 1u << 14,
  LG_MYSQL = 1u << 15,
  LG_CASTLE = 1u << 16,
  LG_ARENA = 1u << 17,
  LG_LOCATION = 1u << 18,
};

inline constexpr uint32_t kLogLevelMask = 0x0000000Fu;
inline constexpr uint32_t kLogGroupMask = 0x3FFFFFF0u;
inline constexpr uint32_t kLogFatalFlag = 1u << 30;
