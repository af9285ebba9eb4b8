/*
 * Feeds arbitrary bytes to `readArchive` with its flag on and off, reusing one `Archive`, and
 * examines further whatever is accepted.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/archiveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    Archive archive;
    if (readArchive(bytes, archive, true)) {
        (void)verifyArchiveContents(archive);
    }
    if (readArchive(bytes, archive, false)) {
        (void)computeTocIdentity(archive);
    }
    return 0;
}
