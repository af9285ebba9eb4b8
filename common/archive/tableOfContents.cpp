/*
 * Builds the table of contents that maps entry names to their place in the archives, and reads it
 * back for lookups. The image holds a header, file records, a table of entry offsets, a hash table
 * and then the entries. BuildTOC gathers the data, lays out the image, packs it into a container
 * and writes it; TocImage unpacks such a file, checks its structure and answers lookups from the
 * same hash table. Builder and parser share the layout and the hash function, so a change to
 * either must be made on both sides.
 */
#include "archive/tableOfContents.h"

#include <algorithm>
#include <cstring>

#include "archive/archiveFile.h"
#include "archive/byteReader.h"
#include "archive/byteWriter.h"
#include "archive/kvcdContainer.h"
#include "config/murmurHash2.h"
#include "contract/gameDataFiles.h"
#include "platform/files.h"
#include "platform/gamePath.h"

namespace {

// Cannot be mistaken for an entry's offset, since the image is limited to kMaxContainerRawSize,
// far below this value.
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
// Bytes in an entry before its name: a word left zero, four 32-bit fields, the archive index and
// the name length.
constexpr size_t kEntryHeaderSize = 24;
constexpr size_t kReadChunk = 1u << 20;

// 28 + the name length rounded down to a multiple of 4: at least one zero byte follows the name.
size_t entryRecordSize(size_t nameLength) {
    // A name of 5 bytes gives 32, of which 24 + 5 are used and 3 stay zero. A name of 8 gives 36,
    // leaving 4 zeros.
    return 28 + (nameLength & ~size_t{3});
}

// Gives a power of two, so a mask can replace the modulo, and at least twice the entries, so
// probing meets an empty slot. 3 entries get 8 slots; none get 1.
uint32_t slotsFor(size_t entries) {
    uint32_t slots = 1;
    while (slots < 2 * entries)
        slots <<= 1;
    return slots;
}

// The two archives the game always loads, recognised whatever separator the list uses.
bool samePathAnySeparator(std::u16string_view path, std::u16string_view wanted) {
    // Separators are converted in path alone, so wanted must be written with forward slashes.
    // Letter case has to match.
    if (path.size() != wanted.size())
        return false;
    for (size_t i = 0; i < path.size(); ++i) {
        const char16_t a = path[i] == u'\\' ? u'/' : path[i];
        if (a != wanted[i])
            return false;
    }
    return true;
}

bool endsWith(std::u16string_view text, std::u16string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// One archive entry between reading its archive and writing the image. The name is a copy because
// the Archive it comes from lives for a single pass of the loop.
struct FileInfo {
    std::string name;
    uint32_t flags = 0;
    uint32_t dataOffset = 0;
    uint32_t storedSize = 0;
    uint32_t rawSize = 0;
    uint16_t archiveIndex = 0;
};

// Size and last-write time of a file, and optionally the MD5 of its whole content.
bool inspectFile(const std::filesystem::path& path, TocFileRecord& record, bool hashContent) {
    auto file = platform::File::open(path, platform::Access::Read, platform::Disposition::OpenExisting,
                                     platform::ShareRead | platform::ShareWrite);
    if (!file)
        return false;
    auto size = file->size();
    auto time = file->lastWriteTime();
    // The record stores the size in 32 bits, so a larger file is refused instead of being cut
    // short.
    if (!size || !time || *size > UINT32_MAX)
        return false;
    record.size = static_cast<uint32_t>(*size);
    record.lastWriteTime = *time;
    // The identity is left as the caller set it; for archives that is the one from the archive's
    // header.
    if (!hashContent)
        return true;
    Md5Builder md5;
    std::vector<uint8_t> chunk(kReadChunk);
    uint64_t total = 0;
    for (;;) {
        auto got = file->read(chunk);
        if (!got)
            return false;
        if (*got == 0)
            break;
        md5.update(std::span<const uint8_t>(chunk).first(*got));
        total += *got;
    }
    // Catches a file whose length changed while it was being read, which would leave size and MD5
    // describing different contents.
    if (total != *size)
        return false;
    record.identity = md5.finish();
    return true;
}

// Writes no terminator after the path. It relies on the image being zero-filled and on the caller
// having refused paths of kTocRecordPathUnits or more, because parse() needs a zero unit to end
// the path.
void writeRecord(uint8_t* at, const TocFileRecord& record) {
    store32(at, record.kind);
    std::memcpy(at + 4, record.identity.bytes.data(), 16);
    store32(at + 20, record.lastWriteTime.low());
    store32(at + 24, record.lastWriteTime.high());
    store32(at + 28, record.size);
    for (size_t i = 0; i < record.path.size(); ++i)
        store16(at + 32 + 2 * i, record.path[i]);
}

}  // namespace

// Covers the identities and paths in record order, so reordering the records changes the result.
// Kinds, sizes and write times are left out: a file that merely gets a new time keeps the same
// data identity.
Md5Digest computeDataIdentity(std::span<const TocFileRecord> records) {
    Md5Builder md5;
    std::vector<uint8_t> path;
    for (const TocFileRecord& record : records) {
        md5.update(record.identity.bytes);
        path.resize(record.path.size() * 2);
        for (size_t i = 0; i < record.path.size(); ++i)
            store16(path.data() + 2 * i, record.path[i]);
        md5.update(path);
    }
    return md5.finish();
}

// Collects and checks everything first, then lays out the image. The output arguments are assigned
// after the last check that can fail, so a refusal leaves both as they were.
bool buildTocImage(std::span<const std::u16string> gameFiles, const std::filesystem::path& root,
                   std::vector<uint8_t>& image, Md5Digest& dataIdentity) {
    // Sorting makes archive indexes, record order and the data identity independent of the order
    // in which the caller lists the files.
    std::vector<std::u16string> sorted(gameFiles.begin(), gameFiles.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::u16string> archives, looseFiles;
    // These point into sorted, which must not be changed while they are in use.
    const std::u16string* startup = nullptr;
    const std::u16string* pcache = nullptr;
    for (const std::u16string& path : sorted) {
        if (contract::isLeftOutOfGameData(path))
            continue;
        if (!endsWith(path, u".af")) {
            looseFiles.push_back(path);
        } else if (samePathAnySeparator(path, u"data/startup.af")) {
            // If the list holds both spellings, the first in sorted order is kept and the other
            // dropped. A forward slash sorts before a backslash, so data/startup.af wins.
            if (startup == nullptr)
                startup = &path;
        } else if (samePathAnySeparator(path, u"data/pcache.af")) {
            if (pcache == nullptr)
                pcache = &path;
        } else {
            archives.push_back(path);
        }
    }
    if (startup == nullptr || pcache == nullptr)
        return false;
    // Counted before the two required archives are appended, so that they take the last two
    // positions and the loop can recognise them by index.
    const uint32_t otherArchives = static_cast<uint32_t>(archives.size());
    archives.push_back(*startup);
    archives.push_back(*pcache);

    std::vector<TocFileRecord> records;
    std::vector<FileInfo> infos;
    for (size_t index = 0; index < archives.size(); ++index) {
        const std::u16string& path = archives[index];
        auto native = platform::resolveGamePath(root, std::u16string_view(path));
        Archive archive;
        if (!native || path.size() >= kTocRecordPathUnits || !readArchive(*native, archive, false)) {
            return false;
        }
        // With 3 other archives, indexes 0 to 2 are stored as they are, 3 becomes
        // kStartupArchiveIndex and 4 becomes kPcacheArchiveIndex.
        const uint16_t archiveIndex = index < otherArchives    ? static_cast<uint16_t>(index)
                                      : index == otherArchives ? kStartupArchiveIndex
                                                               : kPcacheArchiveIndex;
        // An ordinary archive must not reach the reserved number. The test uses the full index,
        // not the value narrowed to 16 bits.
        if (index < otherArchives && index >= kStartupArchiveIndex)
            return false;
        // For data kind 0 the header size is added to the entry offsets; for other kinds they are
        // stored unchanged.
        const uint32_t base = archive.header.dataKind == 0 ? kArchiveHeaderSize : 0;
        for (const ArchiveEntry& entry : archive.entries) {
            if (entry.name.size() > UINT16_MAX)
                return false;
            infos.push_back({std::string(entry.name), entry.flags, entry.offset + base, entry.storedSize,
                             entry.rawSize, archiveIndex});
        }
        TocFileRecord record;
        record.kind = kTocArchive;
        // The archive is represented by the identity in its header, so its content is not hashed
        // here, unlike that of loose files below.
        record.identity = archive.header.tocIdentity;
        record.path = path;
        if (!inspectFile(*native, record, false))
            return false;
        records.push_back(std::move(record));
    }
    for (const std::u16string& path : looseFiles) {
        auto native = platform::resolveGamePath(root, std::u16string_view(path));
        TocFileRecord record;
        record.kind = kTocLooseFile;
        record.path = path;
        if (!native || path.size() >= kTocRecordPathUnits || !inspectFile(*native, record, true)) {
            return false;
        }
        records.push_back(std::move(record));
    }
    // Stable, so that entries of the same name keep archive order and the first wins lookups.
    std::stable_sort(infos.begin(), infos.end(),
                     [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });

    const uint32_t slots = slotsFor(infos.size());
    // Each section starts where the previous one ends: 4 bytes per entry in the offset table, 8
    // per slot in the hash table. parse() and find() repeat this arithmetic.
    const size_t offsetTable = kTocImageHeaderSize + records.size() * kTocFileRecordSize;
    const size_t hashTable = offsetTable + 4 * infos.size();
    const size_t entriesStart = hashTable + 8 * static_cast<size_t>(slots);
    size_t total = entriesStart;
    for (const FileInfo& info : infos)
        total += entryRecordSize(info.name.size());
    // Checked before allocating; it also guarantees that the offsets stored below fit in 32 bits.
    if (total > kMaxContainerRawSize)
        return false;

    // The zero fill is part of the format: the marker in the first word, the ends of paths and
    // names, and the first word of each entry are not written separately.
    image.assign(total, 0);
    uint8_t* const bytes = image.data();
    dataIdentity = computeDataIdentity(records);
    std::memcpy(bytes + 4, dataIdentity.bytes.data(), 16);
    store32(bytes + 36, otherArchives);
    store32(bytes + 40, static_cast<uint32_t>(records.size()));
    store32(bytes + 44, static_cast<uint32_t>(infos.size()));
    store32(bytes + 48, slots);
    for (size_t i = 0; i < records.size(); ++i) {
        writeRecord(bytes + kTocImageHeaderSize + i * kTocFileRecordSize, records[i]);
    }
    // Sets the offset half of each slot to kEmptySlot. The hash half gets the same bits, but
    // emptiness is judged by the offset.
    std::memset(bytes + hashTable, 0xFF, 8 * static_cast<size_t>(slots));
    size_t at = entriesStart;
    for (size_t i = 0; i < infos.size(); ++i) {
        const FileInfo& info = infos[i];
        uint8_t* record = bytes + at;
        store32(record + 4, info.flags);
        store32(record + 8, info.dataOffset);
        store32(record + 12, info.storedSize);
        store32(record + 16, info.rawSize);
        store16(record + 20, info.archiveIndex);
        store16(record + 22, static_cast<uint16_t>(info.name.size()));
        std::memcpy(record + kEntryHeaderSize, info.name.data(), info.name.size());
        // This table follows the sorted names, while the hash table below leads to the same
        // offsets by hash.
        store32(bytes + offsetTable + 4 * i, static_cast<uint32_t>(at));
        const uint32_t hash = murmurHash2(info.name);
        // With 8 slots, hash 0x1F starts at slot 7 and, if that is taken, goes on to slot 0. Equal
        // names start at the same slot, so the one inserted first is also found first.
        uint32_t slot = hash & (slots - 1);
        while (ByteReader::load32(bytes + hashTable + 8 * slot + 4) != kEmptySlot)
            slot = (slot + 1) & (slots - 1);
        store32(bytes + hashTable + 8 * slot, hash);
        store32(bytes + hashTable + 8 * slot + 4, static_cast<uint32_t>(at));
        at += entryRecordSize(info.name.size());
    }
    return true;
}

bool BuildTOC(std::span<const std::u16string> gameFiles, const std::filesystem::path& root,
              Md5Digest* dataIdentity) {
    std::vector<uint8_t> image;
    Md5Digest identity;
    std::vector<uint8_t> packed;
    // The steps run in this order and stop at the first failure, so the file is not touched unless
    // the image was built and packed. The caller's identity is set after the write has succeeded.
    if (!buildTocImage(gameFiles, root, image, identity) ||
        !packContainer(packed, image, kTocFileAlignment) ||
        !platform::writeWholeFile(root / kTocFileName, packed)) {
        return false;
    }
    if (dataIdentity != nullptr)
        *dataIdentity = identity;
    return true;
}

// If unpacking fails, a table loaded earlier stays in place; if parsing fails, the object is left
// empty.
bool TocImage::load(std::span<const uint8_t> tocFile) {
    std::vector<uint8_t> image;
    return unpackContainer(tocFile, image) && parse(std::move(image));
}

bool TocImage::parse(std::vector<uint8_t> image) {
    // Cleared before the checks, so a refused image leaves an empty table in which find() returns
    // null.
    image_.clear();
    records_.clear();
    entries_.clear();
    byOffset_.clear();
    slotCount_ = 0;
    ByteReader reader(image);
    uint32_t recordCount = 0, entryCount = 0, slots = 0;
    if (!reader.seek(40) || !reader.u32(recordCount) || !reader.u32(entryCount) || !reader.u32(slots) ||
        image.size() < kTocImageHeaderSize) {
        return false;
    }
    // Computed in 64 bits because the counts come from the image and their products could exceed
    // 32 bits.
    const uint64_t offsetTable = kTocImageHeaderSize + uint64_t{recordCount} * kTocFileRecordSize;
    const uint64_t hashTable = offsetTable + 4 * uint64_t{entryCount};
    const uint64_t entriesStart = hashTable + 8 * uint64_t{slots};
    // The mask in find() needs a power of two. Comparing entriesStart with the image size also
    // bounds the counts before vectors are allocated from them.
    if (slots == 0 || (slots & (slots - 1)) != 0 || entryCount > slots || entriesStart > image.size()) {
        return false;
    }
    std::vector<TocFileRecord> records(recordCount);
    for (uint32_t i = 0; i < recordCount; ++i) {
        TocFileRecord& record = records[i];
        uint32_t low = 0, high = 0;
        if (!reader.seek(kTocImageHeaderSize + size_t{i} * kTocFileRecordSize) || !reader.u32(record.kind) ||
            !reader.fixed(record.identity.bytes) || !reader.u32(low) || !reader.u32(high) ||
            !reader.u32(record.size)) {
            return false;
        }
        record.lastWriteTime = platform::FileTime::fromParts(low, high);
        // The path ends at its first zero unit; one with no zero within kTocRecordPathUnits units
        // is refused.
        for (size_t unit = 0;; ++unit) {
            uint16_t c = 0;
            if (unit == kTocRecordPathUnits || !reader.u16(c))
                return false;
            if (c == 0)
                break;
            record.path.push_back(static_cast<char16_t>(c));
        }
    }
    std::vector<TocEntryRecord> entries(entryCount);
    for (uint32_t i = 0; i < entryCount; ++i) {
        TocEntryRecord& entry = entries[i];
        uint16_t nameLength = 0;
        std::span<const uint8_t> name;
        // An entry must start after the tables and fit whole, padding included. The seek goes 4
        // bytes past its start because the first word is not used here.
        if (!reader.seek(static_cast<size_t>(offsetTable) + 4 * size_t{i}) ||
            !reader.u32(entry.imageOffset) || entry.imageOffset < entriesStart ||
            !reader.seek(entry.imageOffset + size_t{4}) || !reader.u32(entry.flags) ||
            !reader.u32(entry.dataOffset) || !reader.u32(entry.storedSize) || !reader.u32(entry.rawSize) ||
            !reader.u16(entry.archiveIndex) || !reader.u16(nameLength) ||
            entry.imageOffset + entryRecordSize(nameLength) > image.size() ||
            !reader.bytes(nameLength, name)) {
            return false;
        }
        entry.name = std::string_view(reinterpret_cast<const char*>(name.data()), name.size());
    }
    // The entries' names view image's buffer, which moving keeps in place.
    image_ = std::move(image);
    records_ = std::move(records);
    entries_ = std::move(entries);
    byOffset_.clear();
    // Lets find() turn a slot's offset into an entry index. A slot holding an offset that belongs
    // to no entry is then passed over instead of being read.
    for (uint32_t i = 0; i < entries_.size(); ++i)
        byOffset_.emplace(entries_[i].imageOffset, i);
    slotCount_ = slots;
    return true;
}

// Returns 0 both when nothing is loaded and for an image fresh from buildTocImage(), which leaves
// this word zero.
uint32_t TocImage::rebuildMarker() const {
    return image_.size() >= 4 ? ByteReader::load32(image_.data()) : 0;
}

// Reads the stored identity without recomputing it from the records; with no image the digest is
// all zeros.
Md5Digest TocImage::dataIdentity() const {
    Md5Digest identity;
    if (image_.size() >= 20)
        std::memcpy(identity.bytes.data(), image_.data() + 4, 16);
    return identity;
}

uint32_t TocImage::otherArchiveCount() const {
    return image_.size() >= 40 ? ByteReader::load32(image_.data() + 36) : 0;
}

// Follows the builder's probe order, so among equal names the entry from the earliest archive is
// returned. The pointer refers to entries_ and becomes invalid when parse() runs again.
const TocEntryRecord* TocImage::find(std::string_view name) const {
    if (slotCount_ == 0)
        return nullptr;
    const size_t hashTable = kTocImageHeaderSize + records_.size() * kTocFileRecordSize + 4 * entries_.size();
    const uint32_t hash = murmurHash2(name);
    uint32_t slot = hash & (slotCount_ - 1);
    // The probe count is limited because parse() accepts as many entries as slots, and a full
    // table has no empty slot to end the search.
    for (uint32_t probe = 0; probe < slotCount_; ++probe, slot = (slot + 1) & (slotCount_ - 1)) {
        const uint8_t* pair = image_.data() + hashTable + 8 * size_t{slot};
        const uint32_t offset = ByteReader::load32(pair + 4);
        // The builder puts an entry in the first free slot it meets, so an empty slot proves the
        // name is absent.
        if (offset == kEmptySlot)
            return nullptr;
        // Comparing hashes first avoids the map lookup and the name comparison for most other
        // names; equal hashes still need the name to decide.
        if (ByteReader::load32(pair) != hash)
            continue;
        const auto found = byOffset_.find(offset);
        if (found != byOffset_.end() && entries_[found->second].name == name)
            return &entries_[found->second];
    }
    return nullptr;
}

void TocImage::setLastWriteTime(size_t record, platform::FileTime time) {
    if (record >= records_.size())
        return;
    // The parsed record and the image bytes are both updated to keep them in agreement. The data
    // identity stays valid because it does not cover times. A record number out of range is
    // ignored above.
    records_[record].lastWriteTime = time;
    uint8_t* at = image_.data() + kTocImageHeaderSize + record * kTocFileRecordSize;
    store32(at + 20, time.low());
    store32(at + 24, time.high());
}
