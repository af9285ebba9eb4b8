/*
 * Rebuilds an archive from an installed one and a delta. The delta is checked against the source
 * and unpacked into a stream of operations; DeltaRun walks that stream and queues one job per
 * resulting entry in an EntryPacker, which fills the StoreBuffer and the TOC. finishArchive then
 * makes the header and the TOC block, and the new TOC identity must equal the one in the delta.
 * The jobs read the source archive and the operation bytes by reference, so both must stay alive
 * until the packer has finished.
 */
#include "archive/archiveDelta.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "archive/byteReader.h"
#include "archive/compression.h"
#include "archive/deltaHeader.h"
#include "archive/entryPacker.h"
#include "archive/fileIo.h"
#include "archive/stageClock.h"
#include "archive/vcdiff.h"
#include "kernel/logs.h"
#include "platform/virtualMemory.h"

namespace {

// Tested before a word is split into type and argument, since its top byte 0xFF is no operation
// type.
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

    // finish() is called even when queueing failed, and both results must be good.
    bool run(std::span<const uint8_t> operations) {
        EntryPacker packer(toc_, store_);
        // The entries queued before a malformed operation still come first, with their failures.
        const bool queued = queue(operations, packer);
        const bool built = packer.finish();
        return queued && built;
    }

    const TocBuilder& toc() const { return toc_; }

private:
    // Queues every entry the operations make; the packer builds them on its workers.
    bool queue(std::span<const uint8_t> operations, EntryPacker& packer) {
        // position is the index after the last source entry used. It never exceeds count, because
        // each case checks its argument before moving it.
        ByteReader reader(operations);
        const size_t count = source_.entries.size();
        size_t position = 0;
        while (!reader.atEnd()) {
            uint32_t word = 0;
            // One to three stray bytes at the end make the stream malformed.
            if (!reader.u32(word))
                return false;
            if (word == kNewFileWord) {
                uint32_t kind = 0, size = 0;
                std::string_view name;
                std::span<const uint8_t> content;
                // The fields lie in the order kind, size, name, content. name and content are
                // views into the operation bytes, not copies.
                if (!reader.u32(kind) || !reader.u32(size) || !reader.cString(name) ||
                    !reader.bytes(size, content) || !packer.add(kindOf(kind), level_, name, content)) {
                    return false;
                }
                continue;
            }
            // The top byte is the type and the low 24 bits the argument: 0x02000005 carries entry
            // 5 over and sets position to 6.
            const uint32_t type = word >> 24;
            const uint32_t argument = word & 0x00FFFFFF;
            switch (type) {
                case kCopyRun:
                    // Subtracting cannot wrap, as position is at most count. With 10 entries and
                    // position 4, a run of 6 passes and a run of 7 is refused.
                    if (argument > count - position)
                        return false;
                    for (size_t i = position; i < position + argument; ++i) {
                        if (!carry(source_.entries[i], packer))
                            return false;
                    }
                    position += argument;
                    break;
                case kPatch: {
                    uint32_t kind = 0, length = 0;
                    std::span<const uint8_t> delta;
                    if (argument >= count || !reader.u32(kind) || !reader.u32(length) ||
                        !reader.bytes(length, delta) ||
                        !patch(source_.entries[argument], kindOf(kind), delta, packer)) {
                        return false;
                    }
                    // The next run starts after the patched entry. The argument is an absolute
                    // index, so entries jumped over are left out unless a later operation names
                    // them.
                    position = argument + 1;
                    break;
                }
                case kCopyOne:
                    if (argument >= count || !carry(source_.entries[argument], packer))
                        return false;
                    position = argument + 1;
                    break;
                // The content stays the same but is packed again under the kind given in the
                // stream.
                case kRestore: {
                    uint32_t kind = 0;
                    if (argument >= count || !reader.u32(kind))
                        return false;
                    const ArchiveEntry& entry = source_.entries[argument];
                    if (!packer.add(kindOf(kind), level_, entry.name, entry.rawSize, contentOf(entry)))
                        return false;
                    position = argument + 1;
                    break;
                }
                default:
                    // Everything queued before it is built first, as its failures come first.
                    if (!packer.finish())
                        return false;
                    LOG(LL_ERROR, "Unknown flag %i", static_cast<int>(type));
                    return false;
            }
        }
        return true;
    }

    // The producer keeps a reference to the entry, so callers must pass an element of
    // source_.entries and not a temporary.
    EntryPacker::Producer contentOf(const ArchiveEntry& entry) const {
        return [this, &entry](std::vector<uint8_t>& content, std::string&) {
            const StageClock clock(ArchiveStage::decode);
            return readEntry(source_, entry, content);
        };
    }

    // An unchanged entry: its stored bytes as they are, unless level 9 asks to recompress it.
    bool carry(const ArchiveEntry& entry, EntryPacker& packer) {
        if (level_ == kBestLevel && (entry.flags & kLowLevelFlag) != 0)
            return packer.add(static_cast<int>(entry.kind()), level_, entry.name, entry.rawSize,
                              contentOf(entry));
        return packer.addStored(source_, entry);
    }

    bool patch(const ArchiveEntry& entry, int kind, std::span<const uint8_t> delta, EntryPacker& packer) {
        // Read while queueing and captured by value, so the producer itself does not touch store_.
        const size_t room = store_.freeSpace();
        // The patched entry is about as large as the one it is made from.
        return packer.add(
            kind, level_, entry.name, entry.rawSize,
            [this, &entry, delta, room](std::vector<uint8_t>& content, std::string& failure) {
                // The inner scope ends the decode clock before the delta clock starts, which keeps
                // the two stages' times apart.
                std::vector<uint8_t> original;
                {
                    const StageClock clock(ArchiveStage::decode);
                    if (!readEntry(source_, entry, original))
                        return false;
                }
                const StageClock clock(ArchiveStage::delta);
                // The staging area's free space bounds the output, as if it were
                // decoded there; only the pages written are ever touched.
                platform::PageBuffer area;
                size_t produced = 0;
                // At least one byte is requested, so a full store does not turn into an allocation
                // of size zero; the decoder still gets only room bytes.
                const int result = area.allocate(std::max<size_t>(room, 1))
                                       ? vcdiffDecode(delta, original, area.bytes(room), produced)
                                       : ENOMEM;
                // Only the bytes produced are copied out; the area itself is gone when the
                // producer returns.
                if (result == 0)
                    content.assign(area.bytes(produced).begin(), area.bytes(produced).end());
                if (result != 0) {
                    failure = "xd3_decode_memory error for file '" + std::string(entry.name) + "'";
                    return false;
                }
                return true;
            });
    }

    const Archive& source_;
    StoreBuffer& store_;
    const int level_;
    TocBuilder toc_;
};

}  // namespace

bool applyArchiveDelta(const std::filesystem::path& deltaPath, Archive& source, StoreBuffer& store,
                       BuiltArchive& out, int level) {
    std::vector<uint8_t> deltaFile;
    if (!readWholeFile(deltaPath, deltaFile, kMaxDeltaRawSize)) {
        // The source is given up here too, so a caller sees the same effect whichever step failed.
        source.clear();
        return false;
    }
    return applyArchiveDelta(deltaFile, source, store, out, level);
}

bool applyArchiveDelta(std::span<const uint8_t> deltaFile, Archive& source, StoreBuffer& store,
                       BuiltArchive& out, int level) {
    DeltaHeader header;
    std::vector<uint8_t> operations;
    // The tests run from cheap to costly: header fields first, then the MD5 over the delta, and
    // the payload is unpacked only if all of them hold. The identity comparison ties the delta to
    // exactly this source.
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
    // This may not move above run(), whose jobs still read the source's entries and data.
    source.clear();
    // The last check: operations that all succeeded but gave other contents, names or flags than
    // promised are refused here.
    ok = ok && finishArchive(out, store, header.dataKind, run.toc(), level) &&
         out.header.tocIdentity == header.targetIdentity;
    // out may already be partly filled at this point, so it counts only when the result is true.
    if (!ok)
        store.reset();
    return ok;
}
