#pragma once
// Writing the files of a server tree or a sample folder.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace publish {

// Writes `bytes` to `path`, creating its folders; on failure sets `error` to a one-line reason.
[[nodiscard]] bool writeTreeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                 std::string& error);
[[nodiscard]] bool writeTextFile(const std::filesystem::path& path, const std::string& text,
                                 std::string& error);

}  // namespace publish
