/*
 * Reads, checks, builds and writes archives laid out as header, data block, TOC block and padding.
 * Reading goes through a ByteSource: readFrom checks the sizes and the TOC before it loads the
 * data block, and the file MD5 is computed on a helper thread while the data is inflated and, on
 * request, verified entry by entry. For building, packEntry, addFile and copyStoredEntry supply
 * entries whose bytes go to a StoreBuffer and whose records go to a TocBuilder. finishArchive must
 * come after the last entry and before writeArchive, since it compresses the blocks and fills in
 * the header's sizes and digests.
 */
#include "archive/archiveFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include "archive/backgroundMd5.h"
#include "archive/byteReader.h"
#include "archive/byteWriter.h"
#include "archive/compression.h"
#include "archive/fileIo.h"
#include "archive/stageClock.h"
#include "kernel/logs.h"
#include "platform/systemThread.h"

namespace {

constexpr uint8_t kMagic[4] = {'K', 'V', 'A', 'F'};
// The bytes left out are the file MD5 itself, at 0-15, as a digest cannot cover its own value.
constexpr size_t kFileMd5From = 16;  // the file MD5 covers header bytes 16-95
// Starting at 80 skips the TOC MD5 at 64-79 and leaves the four TOC fields: kind, stored size, raw
// size and count.
constexpr size_t kTocMd5From = 80;   // the TOC MD5 covers header bytes 80-95

// Where an archive's bytes come from: a file on disk or a buffer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    [[nodiscard]] virtual bool readAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

// Borrows the open file, which must outlive it.
class FileSource final : public ByteSource {
public:
    explicit FileSource(InputFile& file) : file_(file) {}
    uint64_t size() const override { return file_.size(); }
    bool readAt(uint64_t offset, std::span<uint8_t> out) override { return file_.readAt(offset, out); }

private:
    InputFile& file_;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool readAt(uint64_t offset, std::span<uint8_t> out) override {
        // Written as a subtraction so that a huge offset cannot wrap a sum. With 100 bytes, offset
        // 90 and a request of 20, 20 is more than the 10 left and the read is refused.
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset)
            return false;
        if (!out.empty())
            std::memcpy(out.data(), bytes_.data() + offset, out.size());
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

// Decompresses a block of outside input into out, refusing sizes no valid block can have.
template <class Bytes>
bool inflateBlock(uint32_t kind, std::span<const uint8_t> stored, uint64_t rawSize, Bytes& out) {
    // All three tests come before the resize, so a false size in the input cannot cause a large
    // allocation. The limit is also tested before rawSize is narrowed to size_t.
    if (rawSize > kMaxArchiveRawSize || !isUsableKind(kind) ||
        !plausibleRawSize(kind, stored.size(), static_cast<size_t>(rawSize))) {
        return false;
    }
    out.resize(static_cast<size_t>(rawSize));
    return decompressBlock(kind, stored, out);
}

// Walks a raw TOC of count entries, checking every field against the TOC and the data block size.
bool parseEntries(std::span<const uint8_t> toc, uint32_t count, uint64_t dataRawSize,
                  std::vector<ArchiveEntry>& entries) {
    entries.clear();
    // A record needs its fixed fields and at least the byte that ends its name. A count that
    // cannot fit is refused before memory is reserved for it.
    if (count > toc.size() / (kTocEntryFixedSize + 1))
        return false;
    entries.reserve(count);
    ByteReader reader(toc);
    for (uint32_t i = 0; i < count; ++i) {
        ArchiveEntry entry;
        // Remembers where the raw record begins.
        entry.recordOffset = static_cast<uint32_t>(reader.position());
        if (!reader.fixed(entry.md5.bytes) || !reader.u32(entry.flags) || !reader.u32(entry.offset) ||
            !reader.u32(entry.storedSize) || !reader.u32(entry.rawSize) || !reader.cString(entry.name)) {
            return false;
        }
        // The sum is made in 64 bits: offset 0xFFFFFFF0 with stored size 0x20 would wrap to 0x10
        // in 32 bits and pass.
        if (static_cast<uint64_t>(entry.offset) + entry.storedSize > dataRawSize)
            return false;
        entries.push_back(entry);
    }
    // Bytes left over after the last record make the TOC invalid.
    return reader.atEnd();
}

// MD5 over each record's first 20 bytes, flags bit 31 cleared, then its name.
bool identityOfRawToc(std::span<const uint8_t> toc, uint32_t count, Md5Digest& identity) {
    Md5Builder builder;
    ByteReader reader(toc);
    for (uint32_t i = 0; i < count; ++i) {
        // head holds the content MD5 and the flags. rest holds the offset and both sizes and is
        // not hashed, so the identity does not change when entries lie elsewhere in the data
        // block.
        std::span<const uint8_t> head;
        std::span<const uint8_t> rest;
        std::string_view name;
        if (!reader.bytes(kTocEntryHashedSize, head) || !reader.bytes(12, rest) || !reader.cString(name)) {
            return false;
        }
        uint8_t hashed[kTocEntryHashedSize];
        std::memcpy(hashed, head.data(), sizeof hashed);
        // Byte 19 is the high byte of the little-endian flags word at bytes 16-19, so this mask
        // clears bit 31.
        hashed[19] &= 0x7F;
        builder.update(hashed);
        builder.update({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
    }
    identity = builder.finish();
    return true;
}

// With loadData, `alongside` (when given) runs on the loaded archive while the file MD5 is still
// being computed on its helper thread; its failure fails the read.
bool readFrom(ByteSource& source, Archive& archive, bool loadData,
              const std::function<bool(const Archive&)>& alongside = {}) {
    archive.clear();
    if (source.size() < kArchiveHeaderSize || !source.readAt(0, archive.headerBytes))
        return false;
    ArchiveHeader& header = archive.header;
    if (!ArchiveHeader::decode(archive.headerBytes, header))
        return false;
    // Summed in 64 bits, as two 32-bit sizes and the header can exceed 32 bits. The header's own
    // total must match exactly, while the source may be longer, which allows for the padding
    // writeArchive adds.
    const uint64_t end =
        kArchiveHeaderSize + static_cast<uint64_t>(header.dataStoredSize) + header.tocStoredSize;
    if (header.totalSize != end || source.size() < header.totalSize)
        return false;
    const std::span<const uint8_t> headerView(archive.headerBytes);

    // The TOC first: the entries are known before the data arrives.
    std::vector<uint8_t> tocBlock(header.tocStoredSize);
    if (!source.readAt(kArchiveHeaderSize + static_cast<uint64_t>(header.dataStoredSize), tocBlock)) {
        return false;
    }
    // The stored TOC is checked before it is inflated, so the decompressor and the parser see only
    // bytes that match their digest.
    if (md5Of(headerView.subspan(kTocMd5From), tocBlock) != header.tocMd5)
        return false;
    if (!inflateBlock(header.tocKind, tocBlock, header.tocRawSize, archive.toc))
        return false;
    if (!parseEntries(archive.toc, header.tocCount, header.dataRawSize, archive.entries))
        return false;
    // A read without data ends here; the file MD5 is not checked, as it covers the data block as
    // well.
    if (!loadData)
        return true;

    const uint32_t kind = header.dataKind & 0xFF;
    // Tested before the block is allocated and read. The stored kind depends on this, because it
    // never passes through inflateBlock below.
    if (header.dataRawSize > kMaxArchiveRawSize || !isUsableKind(kind) ||
        !plausibleRawSize(kind, header.dataStoredSize, header.dataRawSize)) {
        return false;
    }
    ByteBuffer stored(header.dataStoredSize);
    Md5Builder fileMd5;
    // The order of updates has to be header bytes, data block, TOC block, the same as in
    // finishArchive.
    fileMd5.update(headerView.subspan(kFileMd5From));
    {
        // The file MD5 follows the reads on a helper thread and goes on while the block inflates
        // and while `alongside` works.
        BackgroundMd5 hashing(fileMd5);
        constexpr size_t kReadPiece = 8u << 20;
        // Reads pieces of 8 MiB, so a block of 20 MiB comes as 8, 8 and 4. Each piece goes to the
        // hashing thread once it is read and is not written again.
        for (size_t done = 0; done < stored.size();) {
            const size_t piece = std::min(kReadPiece, stored.size() - done);
            const StageClock clock(ArchiveStage::read);
            if (!source.readAt(kArchiveHeaderSize + done, std::span<uint8_t>(stored).subspan(done, piece))) {
                return false;
            }
            hashing.add(std::span<const uint8_t>(stored).subspan(done, piece));
            done += piece;
        }
        if (kind != kKindStored) {
            const StageClock clock(ArchiveStage::decode);
            if (!inflateBlock(kind, stored, header.dataRawSize, archive.data))
                return false;
        } else {
            archive.data = std::move(stored);  // the buffer stays where it is being hashed
        }
        // Set before alongside runs, since verifyArchiveContents refuses an archive without data.
        archive.hasData = true;
        if (alongside && !alongside(archive))
            return false;
        // The helper has to be done with the data before the TOC block is added to the same
        // digest.
        hashing.complete();
    }
    fileMd5.update(tocBlock);
    // On a mismatch the archive is still filled, as on other late failures; the public functions
    // that call this clear it.
    return fileMd5.finish() == header.fileMd5;
}

// The functions that add entries use this one message for each refusal, including an unusable kind
// or name.
void logNoRoom() {
    LOG(LL_ERROR, "Not enough space in StoreBuffer to add file!");
}

// Writes the fields in the order parseEntries reads them: MD5 at byte 0, flags at 16, offset at
// 20, stored size at 24, raw size at 28, then the name.
void appendEntryRecord(TocBuilder& toc, const Md5Digest& md5, uint32_t flags, uint32_t offset,
                       uint32_t stored, uint32_t raw, std::string_view name) {
    appendBytes(toc.raw, md5.bytes);
    append32(toc.raw, flags);
    append32(toc.raw, offset);
    append32(toc.raw, stored);
    append32(toc.raw, raw);
    appendCString(toc.raw, name);
    ++toc.count;
}

}  // namespace

std::array<uint8_t, kArchiveHeaderSize> ArchiveHeader::encode() const {
    // Zero-filled at the start, so bytes 36-47, which no field uses, are written as zeros; decode
    // skips the same 12 bytes.
    std::array<uint8_t, kArchiveHeaderSize> bytes{};
    std::memcpy(bytes.data(), fileMd5.bytes.data(), 16);
    std::memcpy(bytes.data() + 16, tocIdentity.bytes.data(), 16);
    std::memcpy(bytes.data() + 32, kMagic, 4);
    store32(bytes.data() + 48, totalSize);
    store32(bytes.data() + 52, dataKind);
    store32(bytes.data() + 56, dataStoredSize);
    store32(bytes.data() + 60, dataRawSize);
    std::memcpy(bytes.data() + 64, tocMd5.bytes.data(), 16);
    store32(bytes.data() + 80, tocKind);
    store32(bytes.data() + 84, tocStoredSize);
    store32(bytes.data() + 88, tocRawSize);
    store32(bytes.data() + 92, tocCount);
    return bytes;
}

bool ArchiveHeader::decode(std::span<const uint8_t> bytes, ArchiveHeader& out) {
    ByteReader reader(bytes);
    std::array<uint8_t, 4> magic;
    // Decoded into a local first, so out keeps its old value when the input is too short or the
    // magic is wrong.
    ArchiveHeader header;
    if (!reader.fixed(header.fileMd5.bytes) || !reader.fixed(header.tocIdentity.bytes) ||
        !reader.fixed(magic) || !reader.skip(12) || !reader.u32(header.totalSize) ||
        !reader.u32(header.dataKind) || !reader.u32(header.dataStoredSize) ||
        !reader.u32(header.dataRawSize) || !reader.fixed(header.tocMd5.bytes) ||
        !reader.u32(header.tocKind) || !reader.u32(header.tocStoredSize) || !reader.u32(header.tocRawSize) ||
        !reader.u32(header.tocCount)) {
        return false;
    }
    if (std::memcmp(magic.data(), kMagic, 4) != 0)
        return false;
    out = header;
    return true;
}

void Archive::clear() {
    header = ArchiveHeader{};
    headerBytes.fill(0);
    hasData = false;
    data.clear();
    toc.clear();
    entries.clear();
}

bool readArchive(const std::filesystem::path& path, Archive& archive, bool loadData) {
    InputFile file;
    if (!file.open(path))
        return false;
    FileSource source(file);
    if (readFrom(source, archive, loadData))
        return true;
    archive.clear();
    return false;
}

// Like readArchive with data, but the entries are verified while the file MD5 is still being
// computed, and either one failing clears the archive.
bool readAndVerifyArchive(const std::filesystem::path& path, Archive& archive) {
    InputFile file;
    if (!file.open(path))
        return false;
    FileSource source(file);
    if (readFrom(source, archive, true, verifyArchiveContents))
        return true;
    archive.clear();
    return false;
}

bool readArchive(std::span<const uint8_t> fileBytes, Archive& archive, bool loadData) {
    MemorySource source(fileBytes);
    if (readFrom(source, archive, loadData))
        return true;
    archive.clear();
    return false;
}

// For an archive held as three separate blocks. Sizes and structure are checked, but the header's
// two MD5 values are not compared here.
bool loadArchiveFromMemory(Archive& archive, std::span<const uint8_t> header,
                           std::span<const uint8_t> dataBlock, std::span<const uint8_t> tocBlock) {
    archive.clear();
    bool ok = header.size() >= kArchiveHeaderSize && ArchiveHeader::decode(header, archive.header);
    if (ok) {
        std::memcpy(archive.headerBytes.data(), header.data(), kArchiveHeaderSize);
        const ArchiveHeader& h = archive.header;
        ok = dataBlock.size() == h.dataStoredSize && tocBlock.size() == h.tocStoredSize &&
             inflateBlock(h.dataKind & 0xFF, dataBlock, h.dataRawSize, archive.data) &&
             inflateBlock(h.tocKind, tocBlock, h.tocRawSize, archive.toc) &&
             parseEntries(archive.toc, h.tocCount, h.dataRawSize, archive.entries);
        // Set only once both blocks are inflated and the entries parsed; any failure leaves a
        // cleared archive.
        archive.hasData = ok;
    }
    if (!ok)
        archive.clear();
    return ok;
}

// Needs an archive loaded with its data. The content is not compared with the entry's MD5;
// entryMatches does that.
bool readEntry(const Archive& archive, const ArchiveEntry& entry, std::vector<uint8_t>& out) {
    if (!archive.hasData)
        return false;
    return inflateBlock(entry.kind(), archive.storedBytes(entry), entry.rawSize, out);
}

Md5Digest computeTocIdentity(const Archive& archive) {
    Md5Digest identity;
    if (!identityOfRawToc(archive.toc, archive.header.tocCount, identity))
        return Md5Digest{};
    return identity;
}

namespace {

// Whether one entry's content has its recorded MD5. buffer is reused between entries and only grows.
bool entryMatches(const Archive& archive, const ArchiveEntry& entry, ByteBuffer& buffer) {
    const StageClock clock(ArchiveStage::decode);
    const std::span<const uint8_t> stored = archive.storedBytes(entry);
    const uint32_t kind = entry.kind();
    // The same tests as in inflateBlock, repeated because the buffer shared between entries must
    // not be resized to each entry's size.
    if (entry.rawSize > kMaxArchiveRawSize || !isUsableKind(kind) ||
        !plausibleRawSize(kind, stored.size(), entry.rawSize)) {
        return false;
    }
    // A stored entry is hashed where it lies.
    if (kind == kKindStored)
        return md5Of(stored) == entry.md5;
    if (buffer.size() < entry.rawSize)
        buffer.resize(entry.rawSize);
    // Only the front part is used: after an entry of 5000 bytes, one of 200 is inflated into and
    // hashed over the first 200, and the rest is old content.
    const std::span<uint8_t> content = std::span<uint8_t>(buffer).first(entry.rawSize);
    return decompressBlock(kind, stored, content) && md5Of(content) == entry.md5;
}

// Takes entries in turn from next until none is left or one has failed anywhere.
void verifyEntries(const Archive& archive, std::atomic<size_t>& next, std::atomic<bool>& failed) {
    ByteBuffer buffer;
    while (!failed.load(std::memory_order_relaxed)) {
        // Each index is handed out once, so no entry is checked twice. Relaxed order is enough:
        // the archive is only read, and the joins make the result visible to the caller.
        const size_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= archive.entries.size())
            return;
        if (!entryMatches(archive, archive.entries[index], buffer))
            failed.store(true, std::memory_order_relaxed);
    }
}

}  // namespace

bool verifyArchiveContents(const Archive& archive) {
    if (!archive.hasData)
        return false;
    // Entries are independent: they are inflated and hashed on every core available.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    // hardware_concurrency() may answer 0 when the number is unknown, so at least one core is
    // assumed.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The calling thread works too, so one is taken off. With 8 cores and 100 entries there are 3
    // helpers, with one entry none; the empty case subtracts nothing, as 0 - 1 would wrap.
    const size_t helpers =
        std::min({cores, size_t{4}, archive.entries.size()}) - (archive.entries.empty() ? 0 : 1);
    std::vector<platform::SystemThread> threads;
    for (size_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back([&] { verifyEntries(archive, next, failed); });
        } catch (const std::system_error&) {
            break;  // the threads already started and this one share the work
        }
    }
    verifyEntries(archive, next, failed);
    // The threads use this function's locals by reference, so all must be joined before it returns
    // and before the result is read.
    for (platform::SystemThread& thread : threads)
        thread.join();
    // The entry MD5s cover only contents. The identity also covers names and flags, so a renamed
    // entry is found here.
    return !failed.load() && computeTocIdentity(archive) == archive.header.tocIdentity;
}

// Packs one entry without touching a store or a TOC, so several can be packed at once;
// appendPackedEntry adds the result afterwards.
bool packEntry(int kind, std::span<const uint8_t> content, std::string_view name, int level,
               PackedEntry& out) {
    // Cleared first, so an early return leaves a result that appendPackedEntry refuses.
    out.ok = false;
    out.stored.clear();
    if (kind == -1)
        kind = kKindZlib;
    // Negative kinds are sorted out before the cast. A zero byte inside the name would end it
    // early in the TOC, where names are C strings.
    if (kind < 0 || !isUsableKind(static_cast<uint32_t>(kind)) || content.size() > kMaxArchiveRawSize ||
        name.find('\0') != std::string_view::npos) {
        return false;
    }
    if (kind == kKindStored) {
        out.stored.assign(content.begin(), content.end());
    } else {
        size_t bound = 0;
        size_t written = 0;
        if (!compressionBound(static_cast<uint32_t>(kind), content.size(), bound))
            return false;
        // Room for the worst case first, then cut to the bytes really written.
        out.stored.resize(bound);
        const StageClock clock(ArchiveStage::compress);
        if (!compressBlock(static_cast<uint32_t>(kind), level, content, out.stored, written))
            return false;
        out.stored.resize(written);
    }
    out.flags = static_cast<uint32_t>(kind);
    // Marks entries compressed below the best level. DeltaRun::carry looks for this flag when it
    // decides whether to recompress.
    if (kind != kKindStored && level != kBestLevel)
        out.flags |= kLowLevelFlag;
    // The digest is of the content before compression, so it stays the same whatever kind or level
    // is used.
    out.md5 = md5Of(content);
    out.rawSize = static_cast<uint32_t>(content.size());
    out.ok = true;
    return true;
}

bool appendPackedEntry(TocBuilder& toc, StoreBuffer& store, const PackedEntry& entry, std::string_view name) {
    // Taken before the append, as used() is then the place where this entry will begin.
    const uint32_t offset = static_cast<uint32_t>(store.used());
    // The append is tested last, so an entry refused for another reason takes no room in the
    // store.
    if (!entry.ok || toc.raw.size() + name.size() > kMaxArchiveRawSize || !store.append(entry.stored)) {
        logNoRoom();
        return false;
    }
    appendEntryRecord(toc, entry.md5, entry.flags, offset, static_cast<uint32_t>(entry.stored.size()),
                      entry.rawSize, name);
    return true;
}

// Does the work of packEntry and appendPackedEntry in one step, compressing straight into the
// store's free area instead of a buffer in between.
bool addFile(TocBuilder& toc, StoreBuffer& store, int kind, std::span<const uint8_t> content,
             std::string_view name, int level) {
    if (kind == -1)
        kind = kKindZlib;
    if (kind < 0 || !isUsableKind(static_cast<uint32_t>(kind)) || content.size() > kMaxArchiveRawSize ||
        name.find('\0') != std::string_view::npos || toc.raw.size() + name.size() > kMaxArchiveRawSize) {
        logNoRoom();
        return false;
    }
    const uint32_t offset = static_cast<uint32_t>(store.used());
    size_t stored = 0;
    if (kind == kKindStored) {
        if (!store.append(content)) {
            logNoRoom();
            return false;
        }
        stored = content.size();
    } else {
        size_t bound = 0;
        const StageClock clock(ArchiveStage::compress);
        // The bound is known before freeArea is asked for it, as || evaluates from left to right.
        // Nothing counts as used until advance(), so a failed compression leaves the store's
        // contents as they were.
        if (!compressionBound(static_cast<uint32_t>(kind), content.size(), bound) ||
            !compressBlock(static_cast<uint32_t>(kind), level, content, store.freeArea(bound), stored)) {
            logNoRoom();
            return false;
        }
        store.advance(stored);
    }
    uint32_t flags = static_cast<uint32_t>(kind);
    if (kind != kKindStored && level != kBestLevel)
        flags |= kLowLevelFlag;
    appendEntryRecord(toc, md5Of(content), flags, offset, static_cast<uint32_t>(stored),
                      static_cast<uint32_t>(content.size()), name);
    return true;
}

// Carries an entry over without inflating it: MD5, flags, sizes and name are copied with the raw
// record, and only the offset is new.
bool copyStoredEntry(TocBuilder& toc, StoreBuffer& store, const Archive& source, const ArchiveEntry& entry) {
    const uint32_t offset = static_cast<uint32_t>(store.used());
    if (!source.hasData || !store.append(source.storedBytes(entry))) {
        logNoRoom();
        return false;
    }
    const size_t at = toc.raw.size();
    appendBytes(toc.raw, source.record(entry));
    // The offset follows 16 bytes of MD5 and 4 of flags. For a record starting at byte 100 of the
    // TOC it is written at 120-123.
    store32(toc.raw.data() + at + 20, offset);
    ++toc.count;
    return true;
}

bool finishArchive(BuiltArchive& out, StoreBuffer& store, uint32_t dataKind, const TocBuilder& toc,
                   int level) {
    ArchiveHeader& header = out.header;
    header = ArchiveHeader{};
    // Has to be read before the block is compressed, because used() is the stored size afterwards.
    header.dataRawSize = static_cast<uint32_t>(store.used());
    header.dataKind = dataKind;
    const uint32_t blockKind = dataKind & 0xFFFF;
    if (blockKind != 0) {
        const StageClock clock(ArchiveStage::compress);
        size_t bound = 0;
        size_t written = 0;
        // The store is the input here, so the output needs a buffer of its own; it replaces the
        // store's contents only after compression has succeeded.
        std::vector<uint8_t> compressed;
        bool ok = compressionBound(blockKind, store.used(), bound);
        if (ok) {
            compressed.resize(bound);
            ok = compressBlock(blockKind, level, store.contents(), compressed, written);
        }
        if (!ok) {
            LOG(LL_ERROR, "Not enough space in afdataCompr!");
            return false;
        }
        store.setUsed(0);
        if (!store.append(std::span<const uint8_t>(compressed).first(written))) {
            LOG(LL_ERROR, "Not enough space in afdataCompr!");
            return false;
        }
    }
    header.dataStoredSize = static_cast<uint32_t>(store.used());
    // The raw size is passed on explicitly, since used() may by now be the smaller compressed
    // size.
    store.raiseLargest(header.dataRawSize);

    header.tocKind = kKindLzma2;
    header.tocCount = toc.count;
    header.tocRawSize = static_cast<uint32_t>(toc.raw.size());
    size_t bound = 0;
    size_t written = 0;
    if (!compressionBound(kKindLzma2, toc.raw.size(), bound))
        return false;
    out.tocBlock.resize(bound);
    const StageClock clock(ArchiveStage::compress);
    if (!compressBlock(kKindLzma2, level, toc.raw, out.tocBlock, written)) {
        LOG(LL_ERROR, "Not enough space in aftocCompr!");
        return false;
    }
    out.tocBlock.resize(written);
    header.tocStoredSize = static_cast<uint32_t>(written);
    header.totalSize =
        static_cast<uint32_t>(kArchiveHeaderSize + header.dataStoredSize + header.tocStoredSize);
    // Computed from the raw TOC, so the way the TOC block is compressed has no influence on it.
    if (!identityOfRawToc(toc.raw, toc.count, header.tocIdentity))
        return false;

    // The header is encoded three times because its digests build on each other. The TOC MD5 needs
    // the sizes at 80-95 in place, the file MD5 covers the TOC MD5 as well, and the last encoding
    // puts in the file MD5. headerView stays valid, as each assignment overwrites the same array.
    out.headerBytes = header.encode();
    const std::span<const uint8_t> headerView(out.headerBytes);
    header.tocMd5 = md5Of(headerView.subspan(kTocMd5From), out.tocBlock);
    out.headerBytes = header.encode();
    Md5Builder fileMd5;
    fileMd5.update(headerView.subspan(kFileMd5From));
    fileMd5.update(store.contents());
    fileMd5.update(out.tocBlock);
    header.fileMd5 = fileMd5.finish();
    out.headerBytes = header.encode();
    return true;
}

platform::Status writeArchive(const std::filesystem::path& path, const BuiltArchive& archive,
                              const StoreBuffer& store) {
    // Catches a store that was changed or reused after finishArchive; the header would no longer
    // describe its contents.
    if (store.used() != archive.header.dataStoredSize ||
        archive.tocBlock.size() != archive.header.tocStoredSize) {
        return platform::Status::failure(EINVAL);
    }
    static const std::vector<uint8_t> zeros(kArchiveAlignment, 0);
    const StageClock clock(ArchiveStage::write);
    const uint64_t total = archive.header.totalSize;
    // The outer remainder turns a full block of padding into none. With an alignment of 512, a
    // total of 1000 would get 24 bytes and a total of 1024 none. The padding is not counted in
    // totalSize or covered by a digest.
    const size_t padding =
        static_cast<size_t>((kArchiveAlignment - total % kArchiveAlignment) % kArchiveAlignment);
    return replaceFile(path, {archive.headerBytes, store.contents(), archive.tocBlock,
                              std::span<const uint8_t>(zeros).first(padding)});
}
