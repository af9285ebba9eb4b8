#pragma once
// The ".af" archive: a 96-byte header, the data block, the compressed TOC and zero padding to a
// multiple of 1 MiB. Readers take outside input and fail cleanly; writers build the data block in
// the StoreBuffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/byteBuffer.h"
#include "archive/md5.h"
#include "archive/storeBuffer.h"
#include "platform/result.h"

inline constexpr size_t kArchiveHeaderSize = 96;
inline constexpr size_t kTocEntryFixedSize = 32;
inline constexpr size_t kTocEntryHashedSize = 20;
inline constexpr uint32_t kLowLevelFlag = 0x80000000u;  // entry compressed below level 9
inline constexpr uint64_t kArchiveAlignment = 1u << 20;
// No block, entry or TOC of an archive is ever larger than the staging area it is built in.
inline constexpr uint64_t kMaxArchiveRawSize = StoreBuffer::kDefaultCapacity;

struct ArchiveHeader {
    Md5Digest fileMd5;
    Md5Digest tocIdentity;
    uint32_t totalSize = 0;
    uint32_t dataKind = 0;
    uint32_t dataStoredSize = 0;
    uint32_t dataRawSize = 0;
    Md5Digest tocMd5;
    uint32_t tocKind = 0;
    uint32_t tocStoredSize = 0;
    uint32_t tocRawSize = 0;
    uint32_t tocCount = 0;

    std::array<uint8_t, kArchiveHeaderSize> encode() const;
    // Fails on a short buffer or a wrong magic.
    [[nodiscard]] static bool decode(std::span<const uint8_t> bytes, ArchiveHeader& out);
};

struct ArchiveEntry {
    Md5Digest md5;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t storedSize = 0;
    uint32_t rawSize = 0;
    std::string_view name;      // points into the owning archive's raw TOC
    uint32_t recordOffset = 0;  // where the entry's record starts in the raw TOC

    uint32_t kind() const { return flags & 0xFF; }
    size_t recordSize() const { return kTocEntryFixedSize + name.size() + 1; }
};

// An archive read from a file or from memory. Entries view its raw TOC, so it moves but never copies.
class Archive {
public:
    Archive() = default;
    Archive(Archive&&) = default;
    Archive& operator=(Archive&&) = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    ArchiveHeader header;
    std::array<uint8_t, kArchiveHeaderSize> headerBytes{};
    bool hasData = false;
    ByteBuffer data;           // the raw data block, when loaded
    std::vector<uint8_t> toc;  // the raw TOC
    std::vector<ArchiveEntry> entries;

    std::span<const uint8_t> storedBytes(const ArchiveEntry& entry) const {
        return std::span<const uint8_t>(data).subspan(entry.offset, entry.storedSize);
    }
    std::span<const uint8_t> record(const ArchiveEntry& entry) const {
        return std::span<const uint8_t>(toc).subspan(entry.recordOffset, entry.recordSize());
    }
    void clear();
};

// Reads the header and the TOC; with loadData also the data block, checking the file MD5.
[[nodiscard]] bool readArchive(const std::filesystem::path& path, Archive& archive, bool loadData);
// The same over a whole archive file already in memory.
[[nodiscard]] bool readArchive(std::span<const uint8_t> fileBytes, Archive& archive, bool loadData);
// An archive whose header and blocks are in memory (the data block typically in the StoreBuffer):
// the blocks are copied or decompressed into the archive, so the StoreBuffer may be reused. No MD5s.
[[nodiscard]] bool loadArchiveFromMemory(Archive& archive, std::span<const uint8_t> header,
                                         std::span<const uint8_t> dataBlock,
                                         std::span<const uint8_t> tocBlock);

// The raw content of one entry (the archive must hold its data).
[[nodiscard]] bool readEntry(const Archive& archive, const ArchiveEntry& entry, std::vector<uint8_t>& out);

// Decompresses every entry, compares every entry MD5 and recomputes the TOC identity (the full
// data check of one archive, after readArchive with data).
[[nodiscard]] bool verifyArchiveContents(const Archive& archive);

// readArchive with data and verifyArchiveContents in one, the entries decoded and hashed while
// the file's own MD5 is still being computed beside them.
[[nodiscard]] bool readAndVerifyArchive(const std::filesystem::path& path, Archive& archive);

// MD5 over every entry's first 20 bytes (flags bit 31 cleared) and its name.
Md5Digest computeTocIdentity(const Archive& archive);

// The raw TOC of an archive being built.
struct TocBuilder {
    std::vector<uint8_t> raw;
    uint32_t count = 0;
    void clear() {
        raw.clear();
        count = 0;
    }
};

// Appends one file: its record to the TOC, its bytes (compressed by kind at level) to the
// StoreBuffer. Kind -1 means 2. Fails for kinds 1 and unknown, a name with a zero byte, or when
// the StoreBuffer has no room.
[[nodiscard]] bool addFile(TocBuilder& toc, StoreBuffer& store, int kind, std::span<const uint8_t> content,
                           std::string_view name, int level);
// addFile in two halves, for entries compressed on other threads: packEntry needs no archive
// and runs on any thread; appendPackedEntry adds the result in order (and logs what addFile
// would log when the entry was refused or does not fit).
struct PackedEntry {
    bool ok = false;
    uint32_t flags = 0;
    uint32_t rawSize = 0;
    Md5Digest md5;
    std::vector<uint8_t> stored;
};
[[nodiscard]] bool packEntry(int kind, std::span<const uint8_t> content, std::string_view name, int level,
                             PackedEntry& out);
[[nodiscard]] bool appendPackedEntry(TocBuilder& toc, StoreBuffer& store, const PackedEntry& entry,
                                     std::string_view name);
// Appends an entry of another archive as it is stored (no recompression).
[[nodiscard]] bool copyStoredEntry(TocBuilder& toc, StoreBuffer& store, const Archive& source,
                                   const ArchiveEntry& entry);

// A finished archive: header and compressed TOC here, data block in the StoreBuffer.
struct BuiltArchive {
    ArchiveHeader header;
    std::array<uint8_t, kArchiveHeaderSize> headerBytes{};
    std::vector<uint8_t> tocBlock;
};

// Compresses the data block (when dataKind's low 16 bits are non-zero) and the TOC, fills the header.
[[nodiscard]] bool finishArchive(BuiltArchive& out, StoreBuffer& store, uint32_t dataKind,
                                 const TocBuilder& toc, int level);
// Writes header, data block, TOC block and padding; the previous file stays until the new one is
// complete. A failure carries the system error (EINVAL when the blocks do not match the store).
[[nodiscard]] platform::Status writeArchive(const std::filesystem::path& path, const BuiltArchive& archive,
                                            const StoreBuffer& store);
