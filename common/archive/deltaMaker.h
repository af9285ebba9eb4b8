#pragma once
// Making deltas (the publisher's side): archive deltas (KVAD) between two archives and
// plain-file deltas (KVDF) between two contents, their payloads packed with kind 2 or 3.
#include <cstdint>
#include <span>
#include <vector>

#include "archive/archiveFile.h"

struct DeltaOptions {
    uint32_t payloadKind = 3;
    int payloadLevel = 9;
    int vcdiffFlags = 0;  // xdelta3 stream flags
};

// Both archives must hold their data. The operations rebuild newer's entries in order: unchanged
// entries are copied, re-stored or patched from older's entries of the same name, others added.
[[nodiscard]] bool makeArchiveDelta(const Archive& older, const Archive& newer, const DeltaOptions& options,
                                    std::vector<uint8_t>& deltaFile);

[[nodiscard]] bool makeFileDelta(std::span<const uint8_t> older, std::span<const uint8_t> newer,
                                 const DeltaOptions& options, std::vector<uint8_t>& deltaFile);
