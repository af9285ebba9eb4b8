/*
 * Converts delta headers to and from their 84-byte form and packs or unpacks the compressed
 * payload behind them. A writer fills in a DeltaHeader and hands it to packDelta, which
 * compresses, encodes and signs the whole file with an MD5. A reader goes the other way: decode
 * yields the header, deltaMd5Matches checks the bytes, and unpackDeltaPayload inflates the rest
 * using the header's kind and raw size.
 */
#include "archive/deltaHeader.h"

#include <cstring>

#include "archive/byteReader.h"
#include "archive/byteWriter.h"
#include "archive/compression.h"

namespace {

constexpr uint8_t kArchiveMagic[4] = {'K', 'V', 'A', 'D'};
constexpr uint8_t kFileMagic[4] = {'K', 'V', 'D', 'F'};

}  // namespace

// Bytes 20-27, 36-39 and 80-83 are not stored to and stay zero from the initialiser. The offsets
// here must agree with the order of reads and skips in decode.
std::array<uint8_t, kDeltaHeaderSize> DeltaHeader::encode() const {
    std::array<uint8_t, kDeltaHeaderSize> bytes{};
    std::memcpy(bytes.data(), md5.bytes.data(), 16);
    std::memcpy(bytes.data() + 16, type == DeltaType::archive ? kArchiveMagic : kFileMagic, 4);
    store32(bytes.data() + 28, payloadKind);
    store32(bytes.data() + 32, dataKind);
    std::memcpy(bytes.data() + 40, sourceIdentity.bytes.data(), 16);
    std::memcpy(bytes.data() + 56, targetIdentity.bytes.data(), 16);
    store32(bytes.data() + 72, payloadRawSize);
    store32(bytes.data() + 76, targetSize);
    return bytes;
}

bool DeltaHeader::decode(std::span<const uint8_t> bytes, DeltaHeader& out) {
    if (bytes.size() < kDeltaHeaderSize)
        return false;
    ByteReader reader(bytes);
    DeltaHeader header;
    std::array<uint8_t, 4> magic;
    // The skips of 8 and 4 bytes step over the gaps that encode leaves at 20 and 36, so
    // payloadKind is read at 28 and sourceIdentity at 40.
    if (!reader.fixed(header.md5.bytes) || !reader.fixed(magic) || !reader.skip(8) ||
        !reader.u32(header.payloadKind) || !reader.u32(header.dataKind) || !reader.skip(4) ||
        !reader.fixed(header.sourceIdentity.bytes) || !reader.fixed(header.targetIdentity.bytes) ||
        !reader.u32(header.payloadRawSize) || !reader.u32(header.targetSize)) {
        return false;
    }
    if (std::memcmp(magic.data(), kArchiveMagic, 4) == 0) {
        header.type = DeltaType::archive;
    } else if (std::memcmp(magic.data(), kFileMagic, 4) == 0) {
        header.type = DeltaType::file;
    } else {
        return false;
    }
    // Assigned only once everything has been accepted, so a failed decode leaves out unchanged.
    out = header;
    return true;
}

bool deltaMd5Matches(std::span<const uint8_t> deltaFile) {
    if (deltaFile.size() < kDeltaHeaderSize)
        return false;
    return md5Matches(deltaFile.subspan(16), deltaFile.first<16>());
}

bool unpackDeltaPayload(std::span<const uint8_t> deltaFile, const DeltaHeader& header,
                        std::vector<uint8_t>& payload) {
    // Needs at least kDeltaHeaderSize bytes, which a successful decode of the same file
    // guarantees.
    const std::span<const uint8_t> packed = deltaFile.subspan(kDeltaHeaderSize);
    if ((header.payloadKind != kKindZlib && header.payloadKind != kKindLzma2) ||
        header.payloadRawSize > kMaxDeltaRawSize ||
        !plausibleRawSize(header.payloadKind, packed.size(), header.payloadRawSize)) {
        return false;
    }
    // The size comes from the header, so it is allocated only after the checks above. With zlib,
    // 100 packed bytes may claim at most 104231 raw bytes (104231 / 1032 gives 100).
    payload.resize(header.payloadRawSize);
    return decompressBlock(header.payloadKind, packed, payload);
}

bool packDelta(DeltaHeader header, std::span<const uint8_t> rawPayload, int level,
               std::vector<uint8_t>& deltaFile) {
    if ((header.payloadKind != kKindZlib && header.payloadKind != kKindLzma2) ||
        rawPayload.size() > kMaxDeltaRawSize) {
        return false;
    }
    size_t bound = 0;
    if (!compressionBound(header.payloadKind, rawPayload.size(), bound))
        return false;
    // Reserves the worst case so the payload is compressed straight into its final place behind
    // the header, then cut to the written length.
    deltaFile.assign(kDeltaHeaderSize + bound, 0);
    size_t written = 0;
    if (!compressBlock(header.payloadKind, level, rawPayload,
                       std::span<uint8_t>(deltaFile).subspan(kDeltaHeaderSize), written)) {
        return false;
    }
    deltaFile.resize(kDeltaHeaderSize + written);
    header.payloadRawSize = static_cast<uint32_t>(rawPayload.size());
    const auto bytes = header.encode();
    std::memcpy(deltaFile.data(), bytes.data(), kDeltaHeaderSize);
    // Must come last: the digest covers the encoded header from byte 16 on as well as the payload,
    // so any later change would invalidate it.
    const Md5Digest digest = md5Of(std::span<const uint8_t>(deltaFile).subspan(16));
    std::memcpy(deltaFile.data(), digest.bytes.data(), 16);
    return true;
}
