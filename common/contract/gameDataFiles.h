#pragma once
// Files of an installation that belong to the launcher, not to the game data: the table of
// contents, a version's data identity and the patches' game file list leave them out.

#include <string_view>

namespace contract {

// Exact paths, compared case-sensitively.
inline constexpr std::string_view filesLeftOutOfGameData[] = {"kvver.txt", "kv.version", "roreravuru.exe"};

[[nodiscard]] bool isLeftOutOfGameData(std::string_view path);
[[nodiscard]] bool isLeftOutOfGameData(std::u16string_view path);

}  // namespace contract
