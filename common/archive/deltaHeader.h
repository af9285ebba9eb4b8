#pragma once
// The 84-byte header shared by archive deltas (KVAD) and plain-file deltas (KVDF).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/md5.h"

inline constexpr size_t kDeltaHeaderSize = 84;
// A delta's payload never unpacks to more than this, nor does a plain-file delta's target.
inline constexpr uint64_t kMaxDeltaRawSize = 1u << 30;

enum class DeltaType { archive, file };

struct DeltaHeader {
    Md5Digest md5;
    DeltaType type = DeltaType::file;
    uint32_t payloadKind = 0;
    uint32_t dataKind = 0;  // archive deltas: dataKind of the rebuilt archive
    Md5Digest sourceIdentity;
    Md5Digest targetIdentity;
    uint32_t payloadRawSize = 0;
    uint32_t targetSize = 0;  // plain-file deltas

    std::array<uint8_t, kDeltaHeaderSize> encode() const;
    // Fails on a short buffer or an unknown magic.
    [[nodiscard]] static bool decode(std::span<const uint8_t> bytes, DeltaHeader& out);
};

// Checks the MD5 at offset 0 of a whole delta file. For archive deltas it covers bytes 16-83 and
// the payload; for plain-file deltas everything after it: the same bytes in a well-formed file.
bool deltaMd5Matches(std::span<const uint8_t> deltaFile);

// Unpacks the payload after the header (kinds 2 and 3 only) to the header's raw size.
[[nodiscard]] bool unpackDeltaPayload(std::span<const uint8_t> deltaFile, const DeltaHeader& header,
                                      std::vector<uint8_t>& payload);

// Builds a whole delta file: header (payload kind, sizes and MD5 filled in) and packed payload.
[[nodiscard]] bool packDelta(DeltaHeader header, std::span<const uint8_t> rawPayload, int level,
                             std::vector<uint8_t>& deltaFile);
