// toc dump: the installation's table of contents.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "archive/tableOfContents.h"
#include "platform/gamePath.h"
#include "publish/commands.h"

namespace publish {
namespace {

// Loads the whole file before printing anything, so an unreadable or invalid one gives just the
// error. The summary comes first, then one line per file record and one per entry, in the order
// the image holds them.
int dump(std::string_view file) {
    std::vector<uint8_t> bytes;
    if (!readFileBytes(std::filesystem::path(file), bytes))
        return fail("cannot read " + std::string(file));
    TocImage image;
    if (!image.load(bytes))
        return fail(std::string(file) + " is not a valid table of contents");
    std::printf("rebuild marker: %u\n", image.rebuildMarker());
    std::printf("data identity: %s\n", image.dataIdentity().toHex().c_str());
    std::printf("other archives: %u\nrecords: %zu\nentries: %zu\nhash slots: %u\n", image.otherArchiveCount(),
                image.records().size(), image.entries().size(), image.slotCount());
    for (const TocFileRecord& record : image.records()) {
        // The stored path is UTF-16 and the conversion can fail; a placeholder is then printed, so
        // one bad path does not end the listing.
        auto path = platform::utf16ToUtf8(record.path);
        std::printf("%s %s %" PRIu64 " %u %s\n", record.kind == kTocArchive ? "archive" : "file",
                    record.identity.toHex().c_str(), record.lastWriteTime.ticks(), record.size,
                    path ? path->c_str() : "(invalid UTF-16)");
    }
    for (const TocEntryRecord& entry : image.entries()) {
        // The name is printed by its length, so it needs no terminating zero.
        std::printf("entry %08x %u %u %u %u %.*s\n", entry.flags, entry.dataOffset, entry.storedSize,
                    entry.rawSize, entry.archiveIndex, static_cast<int>(entry.name.size()),
                    entry.name.data());
    }
    return 0;
}

}  // namespace

// Just the form "dump FILE" is accepted; any other count or word gets the usage message.
int runTocCommand(Arguments arguments) {
    if (arguments.size() == 2 && arguments[0] == "dump")
        return dump(arguments[1]);
    return fail("usage: toc dump FILE");
}

}  // namespace publish
