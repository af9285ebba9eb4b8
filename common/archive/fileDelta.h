#pragma once
// Applying a plain-file delta (KVDF): a VCDIFF delta from one exact file content to another.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

// Receives the target piece by piece, in order; the bytes stay valid only during the call.
// Returning false stops the apply, which then fails.
using DeltaTargetSink = std::function<bool(std::span<const uint8_t>)>;

// True when the target was produced and its MD5 is the one the delta promises; out receives it.
[[nodiscard]] bool applyFileDelta(const std::filesystem::path& deltaPath, std::span<const uint8_t> source,
                                  std::vector<uint8_t>& out);
[[nodiscard]] bool applyFileDelta(std::span<const uint8_t> deltaFile, std::span<const uint8_t> source,
                                  std::vector<uint8_t>& out);

// The same check, with the target handed to sink as it is decoded instead of collected in memory.
// Whatever sink received is the target only when this returns true.
[[nodiscard]] bool applyFileDelta(std::span<const uint8_t> deltaFile, std::span<const uint8_t> source,
                                  const DeltaTargetSink& sink);

enum class FileDeltaOutcome { applied, refused, writeFailed };
// Applies the delta file to source and replaces targetPath with the target, streamed to disk;
// the file changes only when the target is verified (refused: the delta does not apply, or
// cannot be read). `writeError`, when given, receives the system error of a failed write.
[[nodiscard]] FileDeltaOutcome applyFileDeltaToFile(const std::filesystem::path& deltaPath,
                                                    std::span<const uint8_t> source,
                                                    const std::filesystem::path& targetPath,
                                                    int* writeError = nullptr);
