/*
 * Reads, builds and replaces the numbered resources in a block appended to an executable. Reading
 * starts from the end of the file: the fixed-size trailer tells whether a block exists and how
 * long it is, then the block is loaded and its index walked to copy out the resources. Replacing
 * does the same read on the source, merges the changes by number, builds a new block and writes it
 * behind a staged copy of the program part. The running program's own resources come through the
 * same reader once and are then served from memory.
 */
#include "config/resourceTable.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "config/textEncoding.h"
#include "kernel/logs.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// Listed as single characters so that there is no terminating zero: sizeof kMagic must be exactly
// 8 for the comparison, the trailer offset and the builder.
constexpr char kMagic[8] = {'V', 'L', 'M', 'R', 'S', 'R', 'C', '1'};
constexpr uint32_t kFormat = 1;
// 8 bytes of magic, 4 of format, 4 of count and 8 of block size.
constexpr size_t kTrailerSize = 24;
// Two u32 and two u64 fields; changing the entry means changing this, the index loop and
// buildResourceBlock together.
constexpr size_t kIndexEntrySize = 24;
// A block with more resources than this is taken as damage, not as a table.
constexpr uint32_t kMaxResources = 65536;

// Bounds-checked little-endian reads from a byte span; a read past the end fails.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] bool u32(uint32_t& out) { return read(out, 4); }
    [[nodiscard]] bool u64(uint64_t& out) { return read(out, 8); }
    [[nodiscard]] bool bytes(std::span<const uint8_t>& out, size_t count) {
        // Compares with the bytes that remain instead of computing pos_ + count, which could wrap
        // for a huge count. pos_ never passes the end, so the subtraction cannot wrap either.
        if (bytes_.size() - pos_ < count)
            return false;
        out = bytes_.subspan(pos_, count);
        pos_ += count;
        return true;
    }

private:
    template <class T>
    bool read(T& out, size_t count) {
        if (bytes_.size() - pos_ < count)
            return false;
        out = 0;
        for (size_t i = 0; i < count; ++i)
            out |= T(bytes_[pos_ + i]) << (8 * i);
        pos_ += count;
        return true;
    }
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Trailer {
    uint32_t count = 0;
    uint64_t blockSize = 0;
};

// True with the trailer when `tail` (the last 24 bytes of a file) carries the magic.
[[nodiscard]] bool readTrailer(std::span<const uint8_t> tail, bool& present, Trailer& trailer) {
    // A missing magic is no error: the function returns true with `present` false, and callers
    // treat the file as one without resources. False is kept for a trailer that has the magic but
    // inconsistent fields.
    present = tail.size() == kTrailerSize && std::memcmp(tail.data(), kMagic, sizeof kMagic) == 0;
    if (!present)
        return true;
    ByteReader reader(tail.subspan(sizeof kMagic));
    uint32_t format = 0;
    if (!reader.u32(format) || !reader.u32(trailer.count) || !reader.u64(trailer.blockSize))
        return false;
    // The block must at least hold its trailer and index, for two resources 24 + 2 * 24 = 72
    // bytes. parseResourceBlock relies on this when it subtracts both from the block size.
    return format == kFormat && trailer.count <= kMaxResources &&
           trailer.blockSize >= kTrailerSize + uint64_t(trailer.count) * kIndexEntrySize;
}

}  // namespace

std::string_view resourceStatusText(ResourceStatus status) {
    switch (status) {
        case ResourceStatus::ok:
            return "ok";
        case ResourceStatus::cannotRead:
            return "cannot read the file";
        case ResourceStatus::malformed:
            return "the resource block is damaged";
        case ResourceStatus::cannotWrite:
            return "cannot write the file";
        case ResourceStatus::invalidText:
            return "the text is not valid UTF-8";
    }
    return "unknown";
}

// On failure `resources` may already hold the entries read before the damaged one, and
// `programSize` is still the full size, so neither is to be used then.
bool parseResourceBlock(std::span<const uint8_t> file, std::vector<Resource>& resources,
                        uint64_t& programSize) {
    resources.clear();
    programSize = file.size();
    if (file.size() < kTrailerSize)
        return true;
    bool present = false;
    Trailer trailer;
    if (!readTrailer(file.last(kTrailerSize), present, trailer))
        return false;
    if (!present)
        return true;
    if (trailer.blockSize > file.size())
        return false;
    const auto block = file.last(static_cast<size_t>(trailer.blockSize));
    // The index sits directly before the trailer. In a block of 100 bytes with two resources it
    // starts at 100 - 24 - 48 = 28, which leaves bytes 0 to 27 for the data.
    const size_t indexStart = block.size() - kTrailerSize - size_t(trailer.count) * kIndexEntrySize;
    ByteReader index(block.subspan(indexStart));
    const auto data = block.first(indexStart);
    resources.reserve(trailer.count);
    for (uint32_t i = 0; i < trailer.count; ++i) {
        uint32_t id = 0;
        uint32_t reserved = 0;
        uint64_t offset = 0;
        uint64_t size = 0;
        if (!index.u32(id) || !index.u32(reserved) || !index.u64(offset) || !index.u64(size))
            return false;
        // Tested in two steps because offset + size could wrap around in 64 bits. With 28 data
        // bytes, offset 20 and size 10 fail, as only 8 bytes remain.
        if (offset > data.size() || size > data.size() - offset)
            return false;
        // Numbers must be unique, since lookups and replacements stop at the first match.
        if (std::any_of(resources.begin(), resources.end(), [&](const Resource& r) { return r.id == id; })) {
            return false;
        }
        const auto bytes = data.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
        resources.push_back(Resource{id, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    programSize = file.size() - trailer.blockSize;
    return true;
}

std::vector<uint8_t> buildResourceBlock(std::span<const Resource> resources) {
    std::vector<uint8_t> block;
    std::vector<uint64_t> offsets;
    for (const Resource& resource : resources) {
        // Taken before the bytes are appended, so it is the resource's distance from the block
        // start, as the index stores it.
        offsets.push_back(block.size());
        block.insert(block.end(), resource.data.begin(), resource.data.end());
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        putU32(block, resources[i].id);
        putU32(block, 0);
        putU64(block, offsets[i]);
        putU64(block, resources[i].data.size());
    }
    block.insert(block.end(), kMagic, kMagic + sizeof kMagic);
    putU32(block, kFormat);
    putU32(block, static_cast<uint32_t>(resources.size()));
    // Only this 8-byte field is still to come, hence the + 8. One resource of 5 bytes gives 5 + 24
    // + 16 = 45 here, and a block size of 53.
    putU64(block, block.size() + 8);
    return block;
}

namespace {

// Reads the block of an open file: only the trailer and the block itself, not the program.
ResourceStatus readBlock(platform::File& file, std::vector<Resource>& resources, uint64_t& programSize) {
    // Cleared first, so that the early returns for a short file or one without a block mean an
    // empty list.
    resources.clear();
    const auto size = file.size();
    if (!size)
        return ResourceStatus::cannotRead;
    programSize = *size;
    if (*size < kTrailerSize)
        return ResourceStatus::ok;
    std::vector<uint8_t> tail(kTrailerSize);
    if (!file.seek(static_cast<int64_t>(*size - kTrailerSize)) || !file.readExact(tail)) {
        return ResourceStatus::cannotRead;
    }
    bool present = false;
    Trailer trailer;
    if (!readTrailer(tail, present, trailer))
        return ResourceStatus::malformed;
    if (!present)
        return ResourceStatus::ok;
    // Checked before the block is allocated and before the seek, whose position would otherwise
    // wrap below zero.
    if (trailer.blockSize > *size)
        return ResourceStatus::malformed;
    std::vector<uint8_t> block(static_cast<size_t>(trailer.blockSize));
    if (!file.seek(static_cast<int64_t>(*size - trailer.blockSize)) || !file.readExact(block)) {
        return ResourceStatus::cannotRead;
    }
    uint64_t blockStart = 0;
    // The buffer is exactly the block, so the parser must find nothing before it; the size of the
    // program part is computed from the real file size afterwards.
    if (!parseResourceBlock(block, resources, blockStart) || blockStart != 0) {
        return ResourceStatus::malformed;
    }
    programSize = *size - trailer.blockSize;
    return ResourceStatus::ok;
}

}  // namespace

ResourceStatus readResources(const std::filesystem::path& path, std::vector<Resource>& resources) {
    auto file = platform::File::open(path, platform::Access::Read, platform::Disposition::OpenExisting,
                                     platform::ShareRead | platform::ShareWrite);
    if (!file)
        return ResourceStatus::cannotRead;
    uint64_t programSize = 0;
    return readBlock(*file, resources, programSize);
}

ResourceStatus replaceResources(const std::filesystem::path& source, const std::filesystem::path& target,
                                std::span<const Resource> changes) {
    std::vector<Resource> resources;
    uint64_t programSize = 0;
    {
        // The source is opened in a scope of its own, so this handle is gone before the copy and
        // the rename, which matter when `target` is the same file.
        auto file = platform::File::open(source, platform::Access::Read, platform::Disposition::OpenExisting,
                                         platform::ShareRead | platform::ShareWrite);
        if (!file)
            return ResourceStatus::cannotRead;
        if (const ResourceStatus status = readBlock(*file, resources, programSize);
            status != ResourceStatus::ok) {
            return status;
        }
    }
    // A replaced resource keeps its place in the order and a new one goes last. If `changes` names
    // a number twice, the later entry wins.
    for (const Resource& change : changes) {
        auto it = std::find_if(resources.begin(), resources.end(),
                               [&](const Resource& r) { return r.id == change.id; });
        if (it != resources.end()) {
            it->data = change.data;
        } else {
            resources.push_back(change);
        }
    }
    const std::vector<uint8_t> block = buildResourceBlock(resources);

    // The copy carries the source's permission bits; it is cut to the program part, given the
    // new block and renamed over the target only when all of it is on disk.
    std::filesystem::path staging = target;
    staging += ".resources-tmp";
    if (!platform::copyFile(source, staging))
        return ResourceStatus::cannotWrite;
    bool written = false;
    {
        auto out = platform::File::open(staging, platform::Access::ReadWrite,
                                        platform::Disposition::OpenExisting, platform::ShareNone);
        // The order matters: cutting to programSize removes the old block, so the new one directly
        // follows the program. A 1000-byte source with a 53-byte block is cut to 947 bytes first.
        // The first step that fails skips the rest.
        written = out && out->truncate(programSize) && out->seek(0, platform::SeekFrom::End) &&
                  out->write(std::span<const uint8_t>(block)) && out->flush();
    }
    // The target is touched by nothing but this move; on a failure the staged copy is removed.
    if (!written || !platform::moveFile(staging, target, true)) {
        (void)platform::deleteFile(staging);
        return ResourceStatus::cannotWrite;
    }
    return ResourceStatus::ok;
}

ResourceStatus brandExecutable(const std::filesystem::path& source, const std::filesystem::path& target,
                               std::string_view config, const std::string_view* texts) {
    // Both texts are encoded before any file is opened, so invalid UTF-8 leaves the target as it
    // was.
    std::vector<Resource> changes(1);
    changes[0].id = kConfigResource;
    if (!encodeResourceText(config, changes[0].data))
        return ResourceStatus::invalidText;
    if (texts != nullptr) {
        changes.push_back(Resource{kTextsResource, {}});
        if (!encodeResourceText(*texts, changes[1].data))
            return ResourceStatus::invalidText;
    }
    return replaceResources(source, target, changes);
}

namespace {

struct OwnResources {
    std::once_flag once;
    std::vector<Resource> resources;
};

OwnResources& ownResources() {
    static OwnResources own;
    return own;
}

}  // namespace

bool loadOwnResource(ResourceId id, std::vector<uint8_t>& data) {
    OwnResources& own = ownResources();
    // The first caller reads the file while concurrent callers wait. A failed read is logged and
    // not tried again, because the lambda returns normally and the flag counts as done. The list
    // does not change afterwards, so the search below needs no lock.
    std::call_once(own.once, [&own] {
        const auto self = platform::ownExecutablePath();
        const std::filesystem::path path = self ? *self : std::filesystem::path();
        const ResourceStatus status = self ? readResources(path, own.resources) : ResourceStatus::cannotRead;
        if (status != ResourceStatus::ok) {
            LOG(LL_ERROR, "Cannot read the resources of %s: %s", path.c_str(),
                std::string(resourceStatusText(status)).c_str());
        }
    });
    const auto it = std::find_if(own.resources.begin(), own.resources.end(),
                                 [&](const Resource& r) { return r.id == id; });
    if (it == own.resources.end()) {
        data.clear();
        return false;
    }
    data = it->data;
    return true;
}
