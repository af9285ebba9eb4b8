/*
 * Converts the installation journal between the PatchJournal structure and its stored bytes.
 * encodeJournal and decodeJournal walk the same fields in the same order, so a change to one must
 * be made in the other. Packing wraps the encoded payload in a container; reading a file undoes
 * only that wrapping, and decodeJournal is called separately on the result. Decoding checks
 * counts, paths and indexes, which lets the installer use them without tests of its own.
 */
#include "engine/patchJournal.h"

#include <algorithm>
#include <cstring>

#include "archive/byteReader.h"
#include "archive/byteWriter.h"
#include "archive/kvcdContainer.h"
#include "platform/gamePath.h"

namespace launcher {

namespace {

constexpr std::size_t versionRecordSize = sizeof(ClientVersionInfo);

// The record is the name's full fixed-size field followed by the 16 digest bytes, the layout
// readVersion takes apart again.
void appendVersion(std::vector<std::uint8_t>& out, const ClientVersionInfo& record) {
    const std::size_t at = out.size();
    out.resize(at + versionRecordSize);
    std::memcpy(out.data() + at, record.name, ClientVersionInfo::nameCapacity);
    std::memcpy(out.data() + at + ClientVersionInfo::nameCapacity, record.digest.bytes.data(), 16);
}

// Units are written low byte first and ended by a zero unit: the text A becomes 41 00 00 00. A
// zero unit inside the text would end it early when read back.
void appendUtf16(std::vector<std::uint8_t>& out, std::u16string_view text) {
    for (const char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// A count of elements each at least `minSize` bytes long must fit into what is left.
bool readCount(ByteReader& reader, std::size_t minSize, std::uint32_t& count) {
    // The test comes before the caller resizes, so a damaged count cannot ask for a huge
    // allocation: with 80 bytes left and a minimum of 8, counts up to 10 pass. Dividing what is
    // left avoids the overflow that multiplying the count could cause.
    return reader.u32(count) && count <= reader.remaining() / minSize;
}

// Reading stops at the zero unit, which is not stored; data that ends before one is refused.
bool readUtf16(ByteReader& reader, std::u16string& out) {
    out.clear();
    for (;;) {
        std::uint16_t unit = 0;
        if (!reader.u16(unit))
            return false;
        if (unit == 0)
            return true;
        out.push_back(static_cast<char16_t>(unit));
    }
}

bool readVersion(ByteReader& reader, ClientVersionInfo& record) {
    std::span<const std::uint8_t> bytes;
    if (!reader.bytes(versionRecordSize, bytes))
        return false;
    const auto* name = reinterpret_cast<const char*>(bytes.data());
    // strnlen does not look past the name field, so a length equal to the capacity means that no
    // zero was found in it.
    const std::size_t length = ::strnlen(name, ClientVersionInfo::nameCapacity);
    if (length == ClientVersionInfo::nameCapacity)
        return false;  // not terminated
    record = ClientVersionInfo{};
    if (!record.setName(std::string_view(name, length)))
        return false;
    std::memcpy(record.digest.bytes.data(), bytes.data() + ClientVersionInfo::nameCapacity, 16);
    return true;
}

// Gives negative values back: -1 is stored as FFFFFFFF and is read as -1 again.
bool readSigned(ByteReader& reader, std::int32_t& out) {
    std::uint32_t raw = 0;
    if (!reader.u32(raw))
        return false;
    out = static_cast<std::int32_t>(raw);
    return true;
}

bool readPath(ByteReader& reader, std::string& out) {
    std::string_view text;
    if (!reader.cString(text))
        return false;
    out.assign(text);
    return true;
}

// A torrent's file: empty (a pad file), or a path that stays inside the folder both as it is
// and without its step suffix.
bool isSafeTorrentFile(std::string_view path) {
    if (path.empty())
        return true;
    std::string_view stripped;
    (void)splitStepFile(path, stripped);
    // Both forms are tested because the suffix can hide a bad name: .delta is not empty as it
    // stands, but stripped it is, and that is refused.
    return isSafeJournalPath(path) && isSafeJournalPath(stripped);
}

// The limit is chain.size(), because the full-version torrent follows the step torrents and no
// step may point into it. The caller must first have checked that torrents holds one entry more
// than chain, or the index could run past the end.
bool validStepFile(const PatchJournal& journal, const PatchStep& step) {
    if (step.torrent < 0 || static_cast<std::size_t>(step.torrent) >= journal.chain.size())
        return false;
    const auto& files = journal.torrents[static_cast<std::size_t>(step.torrent)];
    return step.file >= 0 && static_cast<std::size_t>(step.file) < files.size() &&
           !files[static_cast<std::size_t>(step.file)].empty();
}

}  // namespace

// A zero character would cut the path short wherever it is passed on as a C string. Resolving
// against the current folder is only a test, and its result is dropped.
bool isSafeJournalPath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return false;
    return platform::resolveGamePath(platform::Path("."), path).ok();
}

// Removes one suffix at most: a.af.delta gives a.af as a delta, while a.delta.deleted gives
// a.delta as deleted. The match is case-sensitive. stripped points into path's text and must not
// outlive it.
StepFileKind splitStepFile(std::string_view path, std::string_view& stripped) {
    constexpr std::string_view delta = ".delta";
    constexpr std::string_view deleted = ".deleted";
    if (path.ends_with(delta)) {
        stripped = path.substr(0, path.size() - delta.size());
        return StepFileKind::delta;
    }
    if (path.ends_with(deleted)) {
        stripped = path.substr(0, path.size() - deleted.size());
        return StepFileKind::deleted;
    }
    stripped = path;
    return StepFileKind::plain;
}

std::vector<std::uint8_t> encodeJournal(const PatchJournal& journal) {
    std::vector<std::uint8_t> out;
    append32(out, journalFormat);
    append32(out, static_cast<std::uint32_t>(journal.gameFiles.size()));
    for (const std::u16string& path : journal.gameFiles)
        appendUtf16(out, path);
    append32(out, static_cast<std::uint32_t>(journal.chain.size()));
    for (const ClientVersionInfo& member : journal.chain)
        appendVersion(out, member);
    appendVersion(out, journal.target);
    append32(out, static_cast<std::uint32_t>(journal.patchedFiles.size()));
    for (const PatchedFile& file : journal.patchedFiles) {
        appendCString(out, file.path);
        out.push_back(file.plainFirst);
        append32(out, static_cast<std::uint32_t>(file.fullIndex));
        append32(out, static_cast<std::uint32_t>(file.steps.size()));
        for (const PatchStep& step : file.steps) {
            append32(out, static_cast<std::uint32_t>(step.torrent));
            append32(out, static_cast<std::uint32_t>(step.file));
        }
    }
    append32(out, static_cast<std::uint32_t>(journal.torrents.size()));
    for (const auto& files : journal.torrents) {
        append32(out, static_cast<std::uint32_t>(files.size()));
        for (const std::string& path : files)
            appendCString(out, path);
    }
    return out;
}

// journal is emptied first and filled as reading goes on, so its content counts only when the
// result is ok.
JournalReadResult decodeJournal(std::span<const std::uint8_t> payload, PatchJournal& journal) {
    journal = PatchJournal{};
    ByteReader reader(payload);
    std::uint32_t format = 0;
    if (!reader.u32(format))
        return JournalReadResult::malformed;
    // Compared before the rest is read, so that another layout is reported as such and not as
    // damage.
    if (format != journalFormat)
        return JournalReadResult::wrongFormat;

    std::uint32_t count = 0;
    // Two bytes are the zero unit of an empty text, the shortest possible entry; empty paths are
    // then refused in the loop.
    if (!readCount(reader, 2, count))
        return JournalReadResult::malformed;
    journal.gameFiles.resize(count);
    for (std::u16string& path : journal.gameFiles) {
        if (!readUtf16(reader, path) || path.empty() ||
            !platform::resolveGamePath(platform::Path("."), std::u16string_view(path)).ok())
            return JournalReadResult::malformed;
    }

    if (!readCount(reader, versionRecordSize, count) || count == 0)
        return JournalReadResult::malformed;
    journal.chain.resize(count);
    for (ClientVersionInfo& member : journal.chain) {
        if (!readVersion(reader, member) || !member.hasName())
            return JournalReadResult::malformed;
    }
    if (!readVersion(reader, journal.target) || !journal.target.hasName())
        return JournalReadResult::malformed;

    // Smallest patched file: a one-character path, its zero, plainFirst, fullIndex, step count.
    if (!readCount(reader, 11, count))
        return JournalReadResult::malformed;
    journal.patchedFiles.resize(count);
    for (PatchedFile& file : journal.patchedFiles) {
        std::uint32_t steps = 0;
        if (!readPath(reader, file.path) || !isSafeJournalPath(file.path) || !reader.u8(file.plainFirst) ||
            file.plainFirst > 1 || !readSigned(reader, file.fullIndex) || !readCount(reader, 8, steps))
            return JournalReadResult::malformed;
        file.steps.resize(steps);
        // The indexes are only read here. The torrents they point into come later in the data, so
        // the ranges are checked at the end.
        for (PatchStep& step : file.steps) {
            if (!readSigned(reader, step.torrent) || !readSigned(reader, step.file))
                return JournalReadResult::malformed;
        }
    }

    if (!readCount(reader, 4, count))
        return JournalReadResult::malformed;
    journal.torrents.resize(count);
    for (auto& files : journal.torrents) {
        std::uint32_t fileCount = 0;
        // One byte is the smallest entry, since a pad file is stored as a lone zero.
        if (!readCount(reader, 1, fileCount))
            return JournalReadResult::malformed;
        files.resize(fileCount);
        for (std::string& path : files) {
            if (!readPath(reader, path) || !isSafeTorrentFile(path))
                return JournalReadResult::malformed;
        }
    }
    // Bytes left over mean that the counts do not describe this data, so it is refused even though
    // each field could be read.
    if (!reader.atEnd())
        return JournalReadResult::malformed;

    // One step: its torrent alone, no patched-file list. Several: a torrent per step and the
    // full-version torrent last; every step names a real file of a step torrent.
    const std::size_t steps = journal.chain.size();
    if (steps == 1) {
        if (journal.torrents.size() != 1 || !journal.patchedFiles.empty())
            return JournalReadResult::malformed;
        return JournalReadResult::ok;
    }
    // A chain of 2 needs 3 torrents: 0 and 1 for the steps and 2 for the full version.
    if (journal.torrents.size() != steps + 1)
        return JournalReadResult::malformed;
    const auto& full = journal.torrents.back();
    for (const PatchedFile& file : journal.patchedFiles) {
        if (file.fullIndex < -1 ||
            (file.fullIndex >= 0 && (static_cast<std::size_t>(file.fullIndex) >= full.size() ||
                                     full[static_cast<std::size_t>(file.fullIndex)].empty())))
            return JournalReadResult::malformed;
        // An empty step list passes, which is how deletions and whole copies are expressed.
        if (!std::all_of(file.steps.begin(), file.steps.end(),
                         [&](const PatchStep& step) { return validStepFile(journal, step); }))
            return JournalReadResult::malformed;
    }
    return JournalReadResult::ok;
}

bool packJournal(const PatchJournal& journal, std::vector<std::uint8_t>& packed) {
    const std::vector<std::uint8_t> payload = encodeJournal(journal);
    return packContainer(packed, payload, 1);
}

// Returns the payload still encoded, for decodeJournal. A file that cannot be read and a container
// that cannot be unpacked both give false, so a caller cannot tell a missing journal from a
// damaged one.
bool readJournalFile(const platform::Path& path, std::vector<std::uint8_t>& payload) {
    payload.clear();
    auto bytes =
        platform::readWholeFile(path, platform::ShareRead | platform::ShareWrite, kMaxContainerRawSize);
    if (!bytes)
        return false;
    return unpackContainer(*bytes, payload);
}

}  // namespace launcher
