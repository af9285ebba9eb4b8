// delta make | apply: archive deltas (KVAD) and plain-file deltas (KVDF).
#include <cstdio>
#include <string>

#include "archive/archiveDelta.h"
#include "archive/deltaHeader.h"
#include "archive/deltaMaker.h"
#include "archive/fileDelta.h"
#include "archive/fileIo.h"
#include "publish/commands.h"

namespace publish {
namespace {

// Chooses the delta format from the inputs: an archive delta when both read as archives, a
// plain-file delta otherwise. Nothing is written until the whole delta is in memory.
int make(const ParsedArguments& parsed) {
    const auto& args = parsed.positional();
    // The word "make" is itself positional 0, so three paths make four arguments and OLD is
    // args[1].
    if (args.size() != 4)
        return fail("usage: delta make OLD NEW OUT [--kind 2|3]");
    DeltaOptions options;
    uint64_t kind = 3;
    if (!parsed.number("kind", 2, 3, 3, kind))
        return fail("--kind must be 2 or 3");
    options.payloadKind = static_cast<uint32_t>(kind);
    const std::filesystem::path older(args[1]), newer(args[2]);
    std::vector<uint8_t> delta;
    Archive olderArchive, newerArchive;
    // One input that does not read as an archive is enough to treat both as plain bytes, so this
    // failure is not reported. Once both have been read, a failure of makeArchiveDelta ends the
    // command and does not fall back to a file delta.
    if (readArchive(older, olderArchive, true) && readArchive(newer, newerArchive, true)) {
        if (!makeArchiveDelta(olderArchive, newerArchive, options, delta))
            return fail("cannot make the archive delta");
    } else {
        std::vector<uint8_t> olderBytes, newerBytes;
        if (!readFileBytes(older, olderBytes))
            return fail("cannot read " + older.string());
        if (!readFileBytes(newer, newerBytes))
            return fail("cannot read " + newer.string());
        if (!makeFileDelta(olderBytes, newerBytes, options, delta))
            return fail("cannot make the file delta");
    }
    if (!writeFileBytes(std::filesystem::path(args[3]), delta))
        return fail("cannot write " + std::string(args[3]));
    return 0;
}

// Takes the delta's type from its header, so the user does not name it. The level reaches only the
// archive branch; for a file delta it is checked for range and then unused.
int apply(const ParsedArguments& parsed) {
    const auto& args = parsed.positional();
    if (args.size() != 4)
        return fail("usage: delta apply DELTA SOURCE OUT [--level N]");
    uint64_t level = 9;
    if (!parsed.number("level", 0, 9, 9, level))
        return fail("--level must be 0 to 9");
    std::vector<uint8_t> delta;
    DeltaHeader header;
    // Both an unreadable file and a header that does not decode end here, before the source is
    // opened.
    if (!readFileBytes(std::filesystem::path(args[1]), delta) || !DeltaHeader::decode(delta, header)) {
        return fail(std::string(args[1]) + " is not a delta file");
    }
    const std::filesystem::path source(args[2]), output(args[3]);
    if (header.type == DeltaType::archive) {
        Archive archive;
        if (!readArchive(source, archive, true))
            return fail("cannot read archive " + source.string());
        StoreBuffer& store = StoreBuffer::instance();
        // The built archive and the store go together: applyArchiveDelta receives both, and
        // writeArchive needs the same pair to produce the output.
        BuiltArchive built;
        if (!applyArchiveDelta(delta, archive, store, built, static_cast<int>(level))) {
            return fail("the archive delta does not apply to " + source.string());
        }
        if (!writeArchive(output, built, store))
            return fail("cannot write " + output.string());
        return 0;
    }
    MappedFile sourceFile;
    if (!sourceFile.open(source, kMaxDeltaRawSize))
        return fail("cannot read " + source.string());
    // This call takes the delta by path, so the bytes loaded above serve only to decode the header
    // here.
    switch (applyFileDeltaToFile(std::filesystem::path(args[1]), sourceFile.bytes(), output)) {
        case FileDeltaOutcome::applied:
            return 0;
        case FileDeltaOutcome::refused:
            return fail("the file delta does not apply to " + source.string());
        case FileDeltaOutcome::writeFailed:
            // Leaves the switch for the shared "cannot write" message below.
            break;
    }
    return fail("cannot write " + output.string());
}

}  // namespace

int runDeltaCommand(Arguments arguments) {
    static constexpr std::string_view kOptions[] = {"kind", "level"};
    ParsedArguments parsed;
    std::string error;
    if (!parsed.parse(arguments, kOptions, error))
        return fail(error);
    const auto& args = parsed.positional();
    // The parser accepts both options for either word, so the pairing is enforced here: "delta
    // make A B C --level 5" matches neither branch and ends at the usage text.
    if (!args.empty() && args[0] == "make" && !parsed.option("level"))
        return make(parsed);
    if (!args.empty() && args[0] == "apply" && !parsed.option("kind"))
        return apply(parsed);
    return fail("usage: delta make OLD NEW OUT [--kind 2|3] | delta apply DELTA SOURCE OUT [--level N]");
}

}  // namespace publish
