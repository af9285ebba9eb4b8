#pragma once
// Everything below a folder, to compare before and after an operation that must leave it alone.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Sorted (relative '/' path, content) pairs: folders end in '/' with empty content, symbolic
// links end in '@' with their target. `skip` and what lies below it are left out.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> snapshot(
    const std::filesystem::path& root, const std::filesystem::path& skip = {});

}  // namespace testsupport
