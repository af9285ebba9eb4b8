#pragma once
// Applying a plain-file delta (KVDF): a VCDIFF delta from one exact file content to another.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// True when the target was produced and its MD5 is the one the delta promises; out receives it.
[[nodiscard]] bool applyFileDelta(const std::filesystem::path& deltaPath,
                                  std::span<const uint8_t> source, std::vector<uint8_t>& out);
[[nodiscard]] bool applyFileDelta(std::span<const uint8_t> deltaFile,
                                  std::span<const uint8_t> source, std::vector<uint8_t>& out);
