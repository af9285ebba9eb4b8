#pragma once
// Whole-file reads and writes for tests that lay out or inspect folders, as text or as bytes.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
[[nodiscard]] std::string readFile(const std::filesystem::path& file);
[[nodiscard]] std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);
// Replaces the file with `data`, making its folders first; false when that failed.
bool writeFile(const std::filesystem::path& file, std::string_view data);
bool writeBytes(const std::filesystem::path& file, std::span<const std::uint8_t> data);

// The bytes of a text, for byte-oriented APIs.
[[nodiscard]] inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace testsupport
