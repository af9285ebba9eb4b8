#pragma once
// Writing the small text resources of a server tree.
#include <filesystem>
#include <string>

namespace publish {

// Writes `text` to `path`, creating its folders; on failure sets `error` to a one-line reason.
[[nodiscard]] bool writeTextFile(const std::filesystem::path& path, const std::string& text,
                                 std::string& error);

}  // namespace publish
