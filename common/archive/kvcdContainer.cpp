/*
 * Wraps a byte block in a checked, compressed container and unwraps it again. Packing compresses
 * behind a gap left for the header, fills in the header, hashes and then pads; unpacking checks in
 * the reverse direction, with the MD5 verified before the payload is decompressed. Both hand over
 * their result by a move at the end, so out is unchanged on failure.
 */
#include "archive/kvcdContainer.h"

#include <cstring>

#include "archive/byteReader.h"
#include "archive/byteWriter.h"
#include "archive/compression.h"
#include "archive/md5.h"
#include "archive/x86Filter.h"

namespace {

constexpr uint8_t kMagic[4] = {'K', 'V', 'C', 'D'};
// The digest fills bytes 0 to 15 and covers what follows it, header fields included.
constexpr size_t kMd5From = 16;

}  // namespace

bool packContainer(std::vector<uint8_t>& out, std::span<const uint8_t> content, uint32_t alignment) {
    // A power of two shares no bit with the number below it. 48 & 47 is 32, so 48 is refused; 0
    // passes and means no padding.
    if ((alignment & (alignment - 1)) != 0 || content.size() > kMaxContainerRawSize)
        return false;
    size_t bound = 0;
    if (!compressionBound(kKindZlib, content.size(), bound))
        return false;
    std::vector<uint8_t> packed(kContainerHeaderSize + bound);
    size_t written = 0;
    if (!compressBlock(kKindZlib, kBestLevel, content,
                       std::span<uint8_t>(packed).subspan(kContainerHeaderSize), written)) {
        return false;
    }
    const size_t total = kContainerHeaderSize + written;
    packed.resize(total);
    std::memcpy(packed.data() + 16, kMagic, 4);
    store32(packed.data() + 20, 0);
    store32(packed.data() + 24, kKindZlib);
    store32(packed.data() + 28, static_cast<uint32_t>(total));
    store32(packed.data() + 32, static_cast<uint32_t>(content.size()));
    // Hashed after the header fields are stored and before padding, so the zeros at the end are
    // outside both totalSize and the MD5.
    const Md5Digest digest = md5Of(std::span<const uint8_t>(packed).subspan(kMd5From));
    std::memcpy(packed.data(), digest.bytes.data(), 16);
    // Rounds up: a total of 100 with alignment 64 becomes 128.
    if (alignment > 1)
        packed.resize((total + alignment - 1) / alignment * alignment, 0);
    out = std::move(packed);
    return true;
}

bool unpackContainer(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
    ByteReader reader(bytes);
    Md5Digest stored;
    std::array<uint8_t, 4> magic;
    uint32_t flags = 0, totalSize = 0, rawSize = 0;
    if (!reader.fixed(stored.bytes) || !reader.fixed(magic) || !reader.skip(4) || !reader.u32(flags) ||
        !reader.u32(totalSize) || !reader.u32(rawSize)) {
        return false;
    }
    // totalSize may be smaller than the input because of padding. The lower bound keeps the
    // subtractions below from wrapping.
    if (std::memcmp(magic.data(), kMagic, 4) != 0 || totalSize < kContainerHeaderSize ||
        totalSize > bytes.size()) {
        return false;
    }
    if (md5Of(bytes.subspan(kMd5From, totalSize - kMd5From)) != stored)
        return false;
    const std::span<const uint8_t> payload =
        bytes.subspan(kContainerHeaderSize, totalSize - kContainerHeaderSize);
    const uint32_t kind = flags & 0xFF;
    // The stated size is checked against the limit and the payload before it is used to allocate.
    if (rawSize > kMaxContainerRawSize || !isUsableKind(kind) ||
        !plausibleRawSize(kind, payload.size(), rawSize)) {
        return false;
    }
    std::vector<uint8_t> raw(rawSize);
    if (!decompressBlock(kind, payload, raw))
        return false;
    if (flags & kContainerX86Flag)
        x86Decode(raw, 0);
    out = std::move(raw);
    return true;
}
