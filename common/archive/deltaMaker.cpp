/*
 * Compares two archives, or two plain contents, and packs what is needed to turn the older into
 * the newer. For archives, each newer entry is matched by name with an unused older one and
 * becomes an operation, which OperationWriter appends to one byte stream in the order of the newer
 * entries. For plain files the payload is a single VCDIFF stream. Both paths end in packDelta,
 * which compresses the payload and completes the header.
 */
#include "archive/deltaMaker.h"

#include <string_view>
#include <unordered_map>

#include "archive/byteWriter.h"
#include "archive/deltaHeader.h"
#include "archive/vcdiff.h"

namespace {

// Also serves as "no match" in makeArchiveDelta, where it compares greater than every valid source
// index. As an operation word its top byte is 0xFF, distinct from types 0 to 3.
constexpr uint32_t kNewFileWord = 0xFFFFFFFFu;
constexpr uint32_t kMaxArgument = 0x00FFFFFF;

// Type in the top 8 bits, argument in the low 24: operation(2, 7) gives 0x02000007. An argument
// above kMaxArgument would spill into the type.
uint32_t operation(uint32_t type, uint32_t argument) {
    return type << 24 | argument;
}

class OperationWriter {
public:
    explicit OperationWriter(std::vector<uint8_t>& out) : out_(out) {}

    // Copies of consecutive source entries from the current position gather into one run.
    void copy(uint32_t index) {
        // Copying 0, 1, 2 and then 7 from a fresh writer gives 0x00000003 (a run of three) and
        // 0x02000007 (a copy by index). The position is then 8, so a following copy of 8 starts a
        // new run without naming its index.
        if (index == position_ && runLength_ < kMaxArgument) {
            ++runLength_;
            ++position_;
            return;
        }
        flush();
        if (index == position_) {
            runLength_ = 1;
        } else {
            append32(out_, operation(2, index));
        }
        position_ = index + 1;
    }
    void restore(uint32_t index, uint32_t kind) {
        // A pending run belongs to earlier entries, so it has to be written before this operation
        // or the entries would change order.
        flush();
        append32(out_, operation(3, index));
        append32(out_, kind);
        position_ = index + 1;
    }
    void patch(uint32_t index, uint32_t kind, std::span<const uint8_t> delta) {
        flush();
        append32(out_, operation(1, index));
        append32(out_, kind);
        append32(out_, static_cast<uint32_t>(delta.size()));
        appendBytes(out_, delta);
        position_ = index + 1;
    }
    // Uses no source entry, so position_ stays put: copy 0, add, copy 1 becomes a run of one, the
    // new file and another run of one.
    void add(uint32_t kind, std::string_view name, std::span<const uint8_t> content) {
        flush();
        append32(out_, kNewFileWord);
        append32(out_, kind);
        append32(out_, static_cast<uint32_t>(content.size()));
        appendCString(out_, name);
        appendBytes(out_, content);
    }
    void flush() {
        if (runLength_ == 0)
            return;
        append32(out_, operation(0, runLength_));
        runLength_ = 0;
    }

private:
    std::vector<uint8_t>& out_;
    uint32_t position_ = 0;
    uint32_t runLength_ = 0;
};

}  // namespace

bool makeArchiveDelta(const Archive& older, const Archive& newer, const DeltaOptions& options,
                      std::vector<uint8_t>& deltaFile) {
    // The limit on older's entries keeps every source index within the 24-bit argument.
    if (!older.hasData || !newer.hasData || older.entries.size() > kMaxArgument)
        return false;
    // The keys are views into older's names, so older must stay unchanged while the map is in use.
    std::unordered_multimap<std::string_view, uint32_t> byName;
    for (uint32_t i = 0; i < older.entries.size(); ++i)
        byName.emplace(older.entries[i].name, i);
    std::vector<bool> taken(older.entries.size(), false);

    std::vector<uint8_t> operations;
    OperationWriter writer(operations);
    std::vector<uint8_t> oldContent, newContent, vcdiff;
    for (const ArchiveEntry& entry : newer.entries) {
        if (!readEntry(newer, entry, newContent))
            return false;
        // The first not yet used source entry of that name, preferring the lowest index.
        uint32_t match = kNewFileWord;
        // equal_range promises no useful order among equal names, hence the search for the lowest
        // index. With duplicates, the first newer entry of a name gets the lowest older one, the
        // second the next.
        auto [first, last] = byName.equal_range(entry.name);
        for (auto it = first; it != last; ++it) {
            if (!taken[it->second] && it->second < match)
                match = it->second;
        }
        if (match == kNewFileWord) {
            writer.add(entry.kind(), entry.name, newContent);
            continue;
        }
        // Stays taken even if the entry ends up being added in full below, so each older entry is
        // used at most once.
        taken[match] = true;
        const ArchiveEntry& old = older.entries[match];
        if (old.md5 == entry.md5 && old.rawSize == entry.rawSize) {
            if (old.kind() == entry.kind()) {
                writer.copy(match);
            } else {
                writer.restore(match, entry.kind());
            }
            continue;
        }
        if (!readEntry(older, old, oldContent))
            return false;
        // A patch is kept only if it is smaller than the plain content; a failed encode also falls
        // back to adding the entry whole.
        if (vcdiffEncode(newContent, oldContent, vcdiff, options.vcdiffFlags) &&
            vcdiff.size() < newContent.size()) {
            writer.patch(match, entry.kind(), vcdiff);
        } else {
            writer.add(entry.kind(), entry.name, newContent);
        }
    }
    // A run at the end is still only counted, not written; without this, trailing copies would be
    // lost.
    writer.flush();

    DeltaHeader header;
    header.type = DeltaType::archive;
    header.payloadKind = options.payloadKind;
    header.dataKind = newer.header.dataKind;
    header.sourceIdentity = older.header.tocIdentity;
    header.targetIdentity = newer.header.tocIdentity;
    return packDelta(header, operations, options.payloadLevel, deltaFile);
}

bool makeFileDelta(std::span<const uint8_t> older, std::span<const uint8_t> newer,
                   const DeltaOptions& options, std::vector<uint8_t>& deltaFile) {
    // Also makes the narrowing of targetSize below lossless.
    if (newer.size() > kMaxDeltaRawSize)
        return false;
    std::vector<uint8_t> vcdiff;
    if (!vcdiffEncode(newer, older, vcdiff, options.vcdiffFlags))
        return false;
    DeltaHeader header;
    header.type = DeltaType::file;
    header.payloadKind = options.payloadKind;
    // Plain files are identified by the MD5 of their whole content, whereas archive deltas take
    // tocIdentity from the archive headers.
    header.sourceIdentity = md5Of(older);
    header.targetIdentity = md5Of(newer);
    header.targetSize = static_cast<uint32_t>(newer.size());
    return packDelta(header, vcdiff, options.payloadLevel, deltaFile);
}
