#include "archive/archiveDelta.h"

#include <cstring>
#include <string>
#include <vector>

#include "archive/byteReader.h"
#include "archive/compression.h"
#include "archive/deltaHeader.h"
#include "archive/fileIo.h"
#include "archive/vcdiff.h"
#include "kernel/logs.h"

namespace {

constexpr uint32_t kNewFileWord = 0xFFFFFFFFu;
enum Operation : uint32_t { kCopyRun = 0, kPatch = 1, kCopyOne = 2, kRestore = 3 };

// A kind word of the operation stream: its low byte, with 0xFF read as -1 (which means 2).
int kindOf(uint32_t word) {
    return static_cast<int8_t>(word & 0xFF);
}

class DeltaRun {
public:
    DeltaRun(Archive& source, StoreBuffer& store, int level)
        : source_(source), store_(store), level_(level) {}

    bool run(std::span<const uint8_t> operations) {
        ByteReader reader(operations);
        const size_t count = source_.entries.size();
        size_t position = 0;
        while (!reader.atEnd()) {
            uint32_t word = 0;
            if (!reader.u32(word))
                return false;
            if (word == kNewFileWord) {
                uint32_t kind = 0, size = 0;
                std::string_view name;
                std::span<const uint8_t> content;
                if (!reader.u32(kind) || !reader.u32(size) || !reader.cString(name) ||
                    !reader.bytes(size, content) ||
                    !addFile(toc_, store_, kindOf(kind), content, name, level_)) {
                    return false;
                }
                continue;
            }
            const uint32_t type = word >> 24;
            const uint32_t argument = word & 0x00FFFFFF;
            switch (type) {
                case kCopyRun:
                    if (argument > count - position)
                        return false;
                    for (size_t i = position; i < position + argument; ++i) {
                        if (!carry(source_.entries[i]))
                            return false;
                    }
                    position += argument;
                    break;
                case kPatch: {
                    uint32_t kind = 0, length = 0;
                    std::span<const uint8_t> delta;
                    if (argument >= count || !reader.u32(kind) || !reader.u32(length) ||
                        !reader.bytes(length, delta) ||
                        !patch(source_.entries[argument], kindOf(kind), delta)) {
                        return false;
                    }
                    position = argument + 1;
                    break;
                }
                case kCopyOne:
                    if (argument >= count || !carry(source_.entries[argument]))
                        return false;
                    position = argument + 1;
                    break;
                case kRestore: {
                    uint32_t kind = 0;
                    if (argument >= count || !reader.u32(kind))
                        return false;
                    const ArchiveEntry& entry = source_.entries[argument];
                    if (!readEntry(source_, entry, scratch_) ||
                        !addFile(toc_, store_, kindOf(kind), scratch_, entry.name, level_)) {
                        return false;
                    }
                    position = argument + 1;
                    break;
                }
                default:
                    LOG(LL_ERROR, "Unknown flag %i", static_cast<int>(type));
                    return false;
            }
        }
        return true;
    }

    const TocBuilder& toc() const { return toc_; }

private:
    // An unchanged entry: its stored bytes as they are, unless level 9 asks to recompress it.
    bool carry(const ArchiveEntry& entry) {
        if (level_ == kBestLevel && (entry.flags & kLowLevelFlag) != 0) {
            return readEntry(source_, entry, scratch_) &&
                   addFile(toc_, store_, static_cast<int>(entry.kind()), scratch_, entry.name, level_);
        }
        return copyStoredEntry(toc_, store_, source_, entry);
    }

    bool patch(const ArchiveEntry& entry, int kind, std::span<const uint8_t> delta) {
        if (!readEntry(source_, entry, scratch_))
            return false;
        // The decoder writes into the staging area's free space, which bounds the output.
        const std::span<uint8_t> area = store_.freeArea(store_.freeSpace());
        size_t produced = 0;
        if (vcdiffDecode(delta, scratch_, area, produced) != 0) {
            LOG(LL_ERROR, "xd3_decode_memory error for file '%s'", std::string(entry.name).c_str());
            return false;
        }
        output_.assign(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(produced));
        return addFile(toc_, store_, kind, output_, entry.name, level_);
    }

    Archive& source_;
    StoreBuffer& store_;
    const int level_;
    TocBuilder toc_;
    std::vector<uint8_t> scratch_;  // one buffer reused for every entry's content
    std::vector<uint8_t> output_;
};

}  // namespace

bool applyArchiveDelta(const std::filesystem::path& deltaPath, Archive& source, StoreBuffer& store,
                       BuiltArchive& out, int level) {
    std::vector<uint8_t> deltaFile;
    if (!readWholeFile(deltaPath, deltaFile, kMaxDeltaRawSize)) {
        source.clear();
        return false;
    }
    return applyArchiveDelta(deltaFile, source, store, out, level);
}

bool applyArchiveDelta(std::span<const uint8_t> deltaFile, Archive& source, StoreBuffer& store,
                       BuiltArchive& out, int level) {
    DeltaHeader header;
    std::vector<uint8_t> operations;
    const bool accepted = DeltaHeader::decode(deltaFile, header) && header.type == DeltaType::archive &&
                          source.hasData && header.sourceIdentity == source.header.tocIdentity &&
                          deltaMd5Matches(deltaFile) && unpackDeltaPayload(deltaFile, header, operations);
    if (!accepted) {
        source.clear();
        return false;
    }
    store.reset();
    DeltaRun run(source, store, level);
    bool ok = run.run(operations);
    operations = {};
    source.clear();
    ok = ok && finishArchive(out, store, header.dataKind, run.toc(), level) &&
         out.header.tocIdentity == header.targetIdentity;
    if (!ok)
        store.reset();
    return ok;
}
