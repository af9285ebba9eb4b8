#pragma once
// The files of one version step F -> T, written into the step torrent's folder: per changed file
// an archive delta (KVAD) or plain-file delta (KVDF) "path.delta", or the whole new file when a
// delta would not be smaller, an empty "path.deleted" for each file T no longer has, and T's
// "kv.version". Unchanged files (same content; for archives the same TOC identity) are left out.
#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/deltaMaker.h"
#include "publish/gameFiles.h"

namespace publish {

struct StepStatistics {
    int archiveDeltas = 0;
    int fileDeltas = 0;
    int wholeFiles = 0;
    int deleted = 0;
    int unchanged = 0;
    uint64_t bytes = 0;  // all step files together
};

// The deltas a release makes: VCDIFF at level 9 with DJW secondary compression, payloads LZMA2.
DeltaOptions releaseDeltaOptions();

// from and to hold the files as published (their sources are read); out must exist and be empty.
[[nodiscard]] bool buildStep(const GameFileSet& from, const GameFileSet& to,
                             const std::string& targetVersionText, const std::filesystem::path& out,
                             const DeltaOptions& options, StepStatistics& statistics, std::string& error);

}  // namespace publish
