#pragma once
// Whole-file reads and writes for tests that lay out or inspect folders.
#include <filesystem>
#include <string>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
[[nodiscard]] std::string readFile(const std::filesystem::path& file);
// Replaces the file with `data`, making its folders first.
void writeFile(const std::filesystem::path& file, const std::string& data);

}  // namespace testsupport
