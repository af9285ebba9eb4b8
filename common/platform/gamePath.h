#pragma once
// Game paths are relative paths with `\` separators as the file formats store them (table of
// contents, installation journal, file lists). They become native paths here and nowhere
// else; the formats keep their `\`.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// `\` → `/`; nothing else changes.
std::filesystem::path fromGamePath(std::string_view gamePath);
// `/` → `\`, for writing a native relative path into a format.
std::string toGamePath(const std::filesystem::path& nativeRelative);

// base / gamePath, refusing with EINVAL a path from outside input that could leave `base`:
// empty, absolute (leading separator or drive letter "C:"), or with a ".." component.
// "." components and repeated separators are dropped.
Result<std::filesystem::path> resolveGamePath(const std::filesystem::path& base, std::string_view gamePath);
// UTF-16 form (the table of contents stores paths in UTF-16); EILSEQ on broken surrogates.
Result<std::filesystem::path> resolveGamePath(const std::filesystem::path& base,
                                              std::u16string_view gamePath);

// UTF-16 ↔ UTF-8 for paths; unpaired surrogates or invalid UTF-8 give EILSEQ.
Result<std::string> utf16ToUtf8(std::u16string_view text);
Result<std::u16string> utf8ToUtf16(std::string_view text);

}  // namespace platform
