#pragma once
// The MD5 of a file's content, read in chunks: large files (the launcher's own executable) are
// hashed without holding them whole in memory.
#include <optional>

#include "archive/md5.h"
#include "platform/files.h"

// Nothing when the file cannot be opened or read to its end.
[[nodiscard]] std::optional<Md5Digest> md5OfFile(const platform::Path& path,
                                                 unsigned share = platform::ShareRead);
