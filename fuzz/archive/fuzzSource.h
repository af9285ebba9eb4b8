#pragma once
// The fixed sources the delta fuzz targets patch; the seed corpora were made against them.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archiveFile.h"

inline std::vector<uint8_t> fuzzSourceContent() {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "the quick brown fox jumps over the lazy dog " + std::to_string(i) + "\n";
    return {text.begin(), text.end()};
}

// Entries "a" (the content above, kind 2), "b" (16 bytes, kind 0), "c" (kind 3, level 1).
inline bool buildFuzzSourceArchive(StoreBuffer& store, std::vector<uint8_t>& fileBytes) {
    store.reset();
    TocBuilder toc;
    const auto content = fuzzSourceContent();
    const std::vector<uint8_t> small(16, 'b');
    if (!addFile(toc, store, 2, content, "a", 9) || !addFile(toc, store, 0, small, "b", 9) ||
        !addFile(toc, store, 3, content, "c", 1)) {
        return false;
    }
    BuiltArchive built;
    if (!finishArchive(built, store, 0, toc, 9))
        return false;
    fileBytes.assign(built.headerBytes.begin(), built.headerBytes.end());
    fileBytes.insert(fileBytes.end(), store.contents().begin(), store.contents().end());
    fileBytes.insert(fileBytes.end(), built.tocBlock.begin(), built.tocBlock.end());
    return true;
}
