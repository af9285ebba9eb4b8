#pragma once
// Builders shared by the archive tests: contents and archives in the StoreBuffer.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archive/archiveFile.h"
#include "support/fileContent.h"

namespace archive_test {

// Compressible text-like bytes, different per seed.
inline std::vector<uint8_t> sampleContent(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>('a' + (random() % 7));
    return out;
}

inline std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out)
        b = static_cast<uint8_t>(random());
    return out;
}

struct FileSpec {
    std::string name;
    std::vector<uint8_t> content;
    int kind = 2;
    int level = 9;
};

// Builds an archive from files in store and returns it finished.
inline bool buildArchive(StoreBuffer& store, const std::vector<FileSpec>& files, uint32_t dataKind,
                         BuiltArchive& out, int level = 9) {
    store.reset();
    TocBuilder toc;
    for (const FileSpec& file : files) {
        if (!addFile(toc, store, file.kind, file.content, file.name, file.level))
            return false;
    }
    return finishArchive(out, store, dataKind, toc, level);
}

// The whole file writeArchive would write, without padding.
inline std::vector<uint8_t> archiveBytes(const BuiltArchive& built, const StoreBuffer& store) {
    std::vector<uint8_t> bytes(built.headerBytes.begin(), built.headerBytes.end());
    bytes.insert(bytes.end(), store.contents().begin(), store.contents().end());
    bytes.insert(bytes.end(), built.tocBlock.begin(), built.tocBlock.end());
    return bytes;
}

}  // namespace archive_test
