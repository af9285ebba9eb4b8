// Arbitrary bytes as an installation journal's payload (the journal is read back at the next
// start): the reader must end without reading past the input, every path it accepts must stay
// inside the installation folder, and what it accepts must survive being written again.

#include "engine/patchJournal.h"

#include <cstdlib>
#include <span>

namespace {

void requireInside(std::string_view path) {
    if (!path.empty() && !launcher::isSafeJournalPath(path))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    launcher::PatchJournal journal;
    if (launcher::decodeJournal(std::span<const std::uint8_t>(data, size), journal) !=
        launcher::JournalReadResult::ok)
        return 0;
    for (const auto& file : journal.patchedFiles) {
        if (file.path.empty())
            std::abort();
        requireInside(file.path);
    }
    for (const auto& files : journal.torrents) {
        for (const auto& path : files)
            requireInside(path);
    }
    const std::vector<std::uint8_t> written = launcher::encodeJournal(journal);
    launcher::PatchJournal again;
    if (launcher::decodeJournal(written, again) != launcher::JournalReadResult::ok ||
        launcher::encodeJournal(again) != written)
        std::abort();
    return 0;
}
