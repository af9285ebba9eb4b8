#pragma once
// Version names travel in a 64-byte record and become torrent, file and folder names on the
// players' machines ("_" + name + ".torrent", "patches/A-B/").

#include <cstddef>
#include <string_view>

namespace contract {

inline constexpr std::size_t maxVersionNameLength = 63;

// The launcher takes a name only when it is one plain file-name component: no control
// characters, none of < > : " / \ | ? *, no "..", and not ending in '.' or ' ' (Windows drops
// those, so two names would meet in one file). The empty name ("no version") is safe. The
// length is checked apart.
[[nodiscard]] bool isSafeVersionName(std::string_view name);

}  // namespace contract
