#pragma once
// Version names travel in a 64-byte record and become parts of file and folder names on the
// players' machines (patch folders, torrent names), so the publisher refuses any name that would
// not survive either, or that the launcher could not put into a URL unescaped.
#include <string>
#include <string_view>

namespace publish {

// True when name can be published: the launcher takes it (contract/versionName.h), and it is
// also safe on Windows and in URLs; otherwise why names the problem.
[[nodiscard]] bool checkVersionName(std::string_view name, std::string& why);

// One element of a path as Windows accepts it in a file name: not empty, not "." or "..", no
// control characters, none of <>:"/\|?*, no trailing blank or dot, not a reserved device name.
[[nodiscard]] bool checkWindowsFileName(std::string_view element, std::string& why);

}  // namespace publish
