#pragma once
// CPU time the archive work spends per stage, summed over every thread that does it, so a
// measurement can tell where an installation or a data check goes. Cheap enough to stay on.
#include <cstddef>

enum class ArchiveStage : unsigned char {
    read,      // reading archives and files
    hash,      // MD5 of what was read, on the helper thread that follows the reads
    decode,    // inflating entries and blocks
    delta,     // applying deltas
    compress,  // compressing entries and blocks
    write,     // writing archives and files
    count
};

// Adds the calling thread's CPU time from construction to destruction to one stage.
class StageClock {
public:
    explicit StageClock(ArchiveStage stage);
    ~StageClock();
    StageClock(const StageClock&) = delete;
    StageClock& operator=(const StageClock&) = delete;

private:
    ArchiveStage stage_;
    double start_;
};

[[nodiscard]] double stageCpuSeconds(ArchiveStage stage);
[[nodiscard]] const char* stageName(ArchiveStage stage);
