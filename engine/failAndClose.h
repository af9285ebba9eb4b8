#pragma once
// The update worker's end after a fatal error: the message box (error icon, no caption), the
// close button enabled (the window refuses to close while it is disabled), the close request.
// The caller then releases what it holds and returns `workerResultEnded`.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "engine/messageBox.h"

namespace launcher {

class ProgressState;

// Results of the update worker.
inline constexpr std::uint32_t workerResultEnded = 0;
inline constexpr std::uint32_t workerResultUpdaterStarted = 255;

// Shows `text` through the user interface attached to `progress` (only logged when none is),
// enables the close button and requests the close. Answers `workerResultEnded`.
std::uint32_t failAndClose(ProgressState& progress, std::u16string_view text);
// The same with the TextTable text of `key`, placeholders filled.
std::uint32_t failAndCloseKey(ProgressState& progress, std::string_view key,
                              std::initializer_list<Placeholder> placeholders = {});
// The text of `key` followed by a line break and `cause` (a system's own words, e.g. the torrent
// library's file error), so the player and the log see why.
std::uint32_t failAndCloseWithCause(ProgressState& progress, std::string_view key, std::string_view cause);
// The "unknown_error" text with " (line: N)".
std::uint32_t failAndCloseLine(ProgressState& progress, int line);

}  // namespace launcher
