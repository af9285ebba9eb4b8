#pragma once
// A deterministic synthetic game in several versions, as a studio's build would produce them:
// data/startup.af, data/pcache.af and more archives of many entries (stored, zlib, LZMA2; some
// compressed below level 9), loose files, and between versions entries and files added, changed,
// deleted, re-stored with another kind, moved, and a file replaced so wholly that no delta pays.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace publish {

struct SampleOptions {
    int versions = 3;
    uint64_t size = 4u << 20;  // game data of the first version, in bytes (roughly)
    uint64_t seed = 1;
};

// "1.0.0", "1.1.0", ... for index 0, 1, ...
std::string sampleVersionName(int index);

// Writes outDir/NAME for every version; a version folder that already exists is an error and is
// left alone. Each folder is written beside its final name and renamed when complete.
[[nodiscard]] bool writeSampleGame(const std::filesystem::path& outDir, const SampleOptions& options,
                                   std::vector<std::string>& names, std::string& error);

}  // namespace publish
