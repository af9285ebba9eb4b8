// af list | verify | extract | pack: .af archives.
#include <algorithm>
#include <cstdio>
#include <string>

#include "archive/archiveFile.h"
#include "archive/compression.h"
#include "platform/files.h"
#include "platform/gamePath.h"
#include "publish/commands.h"

namespace publish {
namespace {

int list(const std::vector<std::string_view>& args) {
    if (args.size() != 1)
        return fail("usage: af list FILE");
    Archive archive;
    if (!readArchive(std::filesystem::path(args[0]), archive, false)) {
        return fail("cannot read archive " + std::string(args[0]));
    }
    for (const ArchiveEntry& entry : archive.entries) {
        // The name is printed by its length, so it needs no terminating null.
        std::printf("%.*s %u %u %s\n", static_cast<int>(entry.name.size()), entry.name.data(), entry.kind(),
                    entry.rawSize, entry.md5.toHex().c_str());
    }
    return 0;
}

// Works in two stages with separate messages: first the archive must read as a whole, then its
// entries and identity must match. The success line comes only after both.
int verify(const std::vector<std::string_view>& args) {
    if (args.size() != 1)
        return fail("usage: af verify FILE");
    Archive archive;
    if (!readArchive(std::filesystem::path(args[0]), archive, true)) {
        return fail("archive " + std::string(args[0]) + " is damaged (header, checksums or data)");
    }
    if (!verifyArchiveContents(archive)) {
        return fail("archive " + std::string(args[0]) + " has an entry or identity that does not match");
    }
    std::printf("%s: %zu entries verified, identity %s\n", std::string(args[0]).c_str(),
                archive.entries.size(), archive.header.tocIdentity.toHex().c_str());
    return 0;
}

// Handles one entry at a time and stops at the first that fails, so the entries before it stay on
// disk.
int extract(const std::vector<std::string_view>& args) {
    if (args.size() != 2)
        return fail("usage: af extract FILE DIR");
    Archive archive;
    if (!readArchive(std::filesystem::path(args[0]), archive, true)) {
        return fail("cannot read archive " + std::string(args[0]));
    }
    const std::filesystem::path folder(args[1]);
    std::vector<uint8_t> content;
    for (const ArchiveEntry& entry : archive.entries) {
        // Entry names are outside input: nothing may land outside the target folder.
        auto target = platform::resolveGamePath(folder, entry.name);
        if (!target)
            return fail("entry name " + std::string(entry.name) + " leaves the target folder");
        // The digest is checked before the write, so a damaged entry leaves no file behind.
        if (!readEntry(archive, entry, content) || md5Of(content) != entry.md5) {
            return fail("entry " + std::string(entry.name) + " is damaged");
        }
        // An entry name may contain folders, so the parent has to exist before the file can be
        // written.
        if (!platform::createDirectories(target->parent_path()) || !writeFileBytes(*target, content)) {
            return fail("cannot write " + target->string());
        }
    }
    return 0;
}

// Checks all options before it touches the disk, then lists the folder, stages each file in the
// store, finishes the archive and writes it. The output file is written in the last step, so an
// earlier failure leaves it alone.
int pack(const std::vector<std::string_view>& args, const ParsedArguments& parsed) {
    uint64_t kind = 0, level = 0, dataKind = 0;
    if (args.size() != 2)
        return fail("usage: af pack DIR FILE [--kind 0|2|3] [--level N] [--data-kind 0|2|3]");
    // The range 0 to 3 still lets 1 through, which is no usable kind, hence the second test.
    if (!parsed.number("kind", 0, 3, 2, kind) || !isUsableKind(static_cast<uint32_t>(kind))) {
        return fail("--kind must be 0, 2 or 3");
    }
    if (!parsed.number("data-kind", 0, 3, 0, dataKind) || !isUsableKind(static_cast<uint32_t>(dataKind))) {
        return fail("--data-kind must be 0, 2 or 3");
    }
    if (!parsed.number("level", 0, 9, 9, level))
        return fail("--level must be 0 to 9");

    const std::filesystem::path folder(args[0]);
    // The filesystem calls below take this code instead of throwing, so a failure ends as a
    // message and an exit code.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return fail("not a folder: " + std::string(args[0]));
    std::vector<std::string> names;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error))
            names.push_back(it->path().lexically_relative(folder).generic_string());
    }
    // The loop ends the same way on an error as at the end of the listing. Without this test a
    // partial listing would be packed as if it were whole.
    if (error)
        return fail("cannot list " + std::string(args[0]) + ": " + error.message());
    // Directory iteration has no defined order; sorting gives the same folder the same order of
    // entries each time.
    std::sort(names.begin(), names.end());

    StoreBuffer& store = StoreBuffer::instance();
    // The store is shared by the whole process and the failure paths below do not empty it, so
    // each run has to start with a reset.
    store.reset();
    TocBuilder toc;
    std::vector<uint8_t> content;
    for (const std::string& name : names) {
        if (!readFileBytes(folder / name, content))
            return fail("cannot read " + name);
        // `kind` applies to the single entries and `dataKind` to the blocks made in finishArchive,
        // while `level` serves both.
        if (!addFile(toc, store, static_cast<int>(kind), content, name, static_cast<int>(level))) {
            return fail("the archive's data does not fit into the 300 MiB staging area (at " + name + ")");
        }
    }
    BuiltArchive built;
    // Must follow the last addFile, as it works on the finished table and the staged data. The
    // store has to stay untouched until writeArchive is done, which reads from it again.
    if (!finishArchive(built, store, static_cast<uint32_t>(dataKind), toc, static_cast<int>(level))) {
        return fail("cannot compress the archive's blocks");
    }
    if (!writeArchive(std::filesystem::path(args[1]), built, store)) {
        return fail("cannot write " + std::string(args[1]));
    }
    std::printf("%s: %u entries, identity %s\n", std::string(args[1]).c_str(), toc.count,
                built.header.tocIdentity.toHex().c_str());
    return 0;
}

}  // namespace

// Splits options from positional arguments first, so options may be judged before an action runs.
// The first positional argument picks the action and the rest go to it; the action's result is
// returned as it is.
int runAfCommand(Arguments arguments) {
    static constexpr std::string_view kOptions[] = {"kind", "level", "data-kind"};
    ParsedArguments parsed;
    std::string error;
    if (!parsed.parse(arguments, kOptions, error))
        return fail(error);
    auto args = parsed.positional();
    if (args.empty())
        return fail("usage: af list|verify|extract|pack ...");
    // A copy of the view, which points at the argument's characters and not into `args`, so it
    // stays valid after the erase.
    const std::string_view action = args[0];
    args.erase(args.begin());
    if (action == "pack")
        return pack(args, parsed);
    // Only pack reads options. Refusing them here means that `af list FILE --level 3` fails
    // instead of silently ignoring the level.
    if (parsed.option("kind") || parsed.option("level") || parsed.option("data-kind")) {
        return fail("options apply to af pack only");
    }
    if (action == "list")
        return list(args);
    if (action == "verify")
        return verify(args);
    if (action == "extract")
        return extract(args);
    return fail("unknown af action " + std::string(action));
}

}  // namespace publish
