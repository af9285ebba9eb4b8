// Archive benchmarks, each measured in a child process (wall time, peak resident memory):
//   1. applying a plain-file delta to a large file and writing the target, against `xdelta3 -d`
//      on the same VCDIFF;
//   2. fully verifying archives (every entry decompressed and hashed), against `md5sum`;
//   3. building a large archive at level 9 and at level 0.
// Sizes: VELMORA_BENCH_MB (default 256) for 1 and 3, VELMORA_BENCH_VERIFY_MB (default 1024) for 2.
// Entry kind for 2 and 3: VELMORA_BENCH_KIND (default 2); small entries in 3: VELMORA_BENCH_SMALL_KB
// (default 16). VELMORA_BENCH_ONLY (digits, e.g. "13")
// runs only the benchmarks named.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/archiveFile.h"
#include "archive/compression.h"
#include "archive/deltaHeader.h"
#include "archive/fileDelta.h"
#include "archive/fileIo.h"
#include "support/benchEnv.h"
#include "support/benchRun.h"
#include "support/scratchFolder.h"

namespace {

namespace fs = std::filesystem;
// Times archive operations by preparing inputs in the parent process and running each measured
// piece of work in a child, so peak memory and CPU time are counted per run. main reads the
// settings, creates a scratch folder and calls the selected benchmarks in order; each one
// generates its data with content, measures through benchsupport, prints with line and removes its
// files after a complete run. The children are forked, so whatever the parent still holds at that
// moment counts towards them; large buffers are therefore released first. The archive builds share
// the one StoreBuffer instance, which buildArchiveFile resets before it fills it.
constexpr size_t kMiB = 1u << 20;

// Game-data-like content: runs of text with random bytes mixed in.
std::vector<uint8_t> content(size_t size, uint32_t seed) {
    // The generator's sequence is fixed by the seed, so equal seeds and sizes give equal bytes and
    // runs stay comparable.
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        const uint32_t r = random();
        // Bits 8 and 9 are both zero in about one of four draws, and then the low byte is used as
        // it is; otherwise a letter from 'a' to 'm' is written. For example 0x041 gives the byte
        // 0x41, while 0x141 (321) gives 'a' + 9, which is 'j'.
        out[i] = (r & 0x300) == 0 ? static_cast<uint8_t>(r) : static_cast<uint8_t>('a' + r % 13);
    }
    return out;
}

bool writeBytes(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A run that was not ok is still printed, marked with "!!". The caller chooses the amount behind
// the rate, so rows can only be compared when they were given the same megabytes.
void line(const char* what, const benchsupport::ChildRun& m, double megabytes) {
    std::printf("  %-36s %s %7.2f s (cpu %6.2f s) %8.1f MB/s  peak RSS %5ld MiB\n", what, m.ok ? "  " : "!!",
                m.seconds, m.cpuSeconds, megabytes / m.seconds, m.peakKiB / 1024);
}

void fileDeltaBench(const fs::path& dir, size_t megabytes) {
    std::printf("1. plain-file delta on a %zu MiB file\n", megabytes);
    auto older = content(megabytes * kMiB, 1);
    auto newer = older;
    std::mt19937 random(2);
    for (int edit = 0; edit < 64; ++edit) {
        // The position is at most size - 4097, so the last byte of an edit lands at size - 2050 at
        // the latest, inside the file. This needs a file larger than 4096 bytes. Edits may
        // overlap, so the 64 of them change at most 128 KiB.
        const size_t at = random() % (newer.size() - 4096);
        for (size_t i = 0; i < 2048; ++i)
            newer[at + i] = static_cast<uint8_t>(random());
    }
    const fs::path oldPath = dir / "old.bin", newPath = dir / "new.bin";
    if (!writeBytes(oldPath, older) || !writeBytes(newPath, newer))
        return;
    const fs::path vcdiffPath = dir / "delta.vcdiff", deltaPath = dir / "delta.kvdf";
    // The shell also returns a nonzero status when it cannot find xdelta3, so a missing program
    // ends this benchmark here, before anything is measured.
    if (std::system(
            ("xdelta3 -e -f -s " + oldPath.string() + " " + newPath.string() + " " + vcdiffPath.string())
                .c_str()) != 0) {
        std::printf("  xdelta3 -e failed\n");
        return;
    }
    std::vector<uint8_t> vcdiff, deltaFile;
    if (!readWholeFile(vcdiffPath, vcdiff, 1u << 31))
        return;
    // The digests and the size are taken from the two vectors, so the header has to be filled
    // before they are freed below.
    DeltaHeader header;
    header.type = DeltaType::file;
    header.payloadKind = 2;
    header.sourceIdentity = md5Of(older);
    header.targetIdentity = md5Of(newer);
    header.targetSize = static_cast<uint32_t>(newer.size());
    if (!packDelta(header, vcdiff, 6, deltaFile) || !writeBytes(deltaPath, deltaFile))
        return;
    // Freed, not just emptied: the children are forked from this process and would count its pages.
    std::vector<uint8_t>().swap(older);
    std::vector<uint8_t>().swap(newer);
    std::printf("  delta: %zu bytes of VCDIFF\n", vcdiff.size());

    // Alternating rounds, each side's median kept: a run pays for the writeback the previous one
    // left behind, so no side may always go first. Ours flushes the new file to disk before it
    // replaces the old one; the third side shows the reference with the same flush.
    const std::string xdelta = "xdelta3 -d -f -s " + oldPath.string() + " " + vcdiffPath.string() + " ";
    const std::string flushedOut = (dir / "out.flushed").string();
    std::vector<benchsupport::ChildRun> ours, reference, flushed;
    for (int round = 0; round < 5; ++round) {
        // The source is opened inside the child so that its cost counts for our side, just as
        // xdelta3 opens its own source.
        ours.push_back(benchsupport::runInChild([&] {
            MappedFile source;
            return source.open(oldPath, 1u << 31) &&
                   applyFileDeltaToFile(deltaPath, source.bytes(), dir / "out.ours") ==
                       FileDeltaOutcome::applied;
        }));
        reference.push_back(benchsupport::runShell(xdelta + (dir / "out.xdelta3").string()));
        // The sync runs only after a successful decode and names just the output file, so
        // unrelated dirty data is not what it asks to flush.
        flushed.push_back(benchsupport::runShell(xdelta + flushedOut + " && sync " + flushedOut));
    }
    const benchsupport::ChildRun oursMedian = benchsupport::medianRun(ours);
    const benchsupport::ChildRun referenceMedian = benchsupport::medianRun(reference);
    const benchsupport::ChildRun flushedMedian = benchsupport::medianRun(flushed);
    line("applyFileDeltaToFile (median of 5)", oursMedian, static_cast<double>(megabytes));
    line("xdelta3 -d (median of 5)", referenceMedian, static_cast<double>(megabytes));
    line("xdelta3 -d, then sync (median of 5)", flushedMedian, static_cast<double>(megabytes));
    // A ratio below 1 means ours was faster: 2.2 s against 2.0 s prints 1.10, right at the target.
    std::printf(
        "  ratio ours / xdelta3: %.2f wall, %.2f cpu (target at most 1.1); against xdelta3 + sync: %.2f "
        "wall\n",
        oursMedian.seconds / referenceMedian.seconds, oursMedian.cpuSeconds / referenceMedian.cpuSeconds,
        oursMedian.seconds / flushedMedian.seconds);
    for (const char* name :
         {"old.bin", "new.bin", "out.ours", "out.xdelta3", "out.flushed", "delta.vcdiff", "delta.kvdf"})
        fs::remove(dir / name);
}

// One archive of entries of entrySize bytes (the last one shorter) built in store.
bool buildArchiveFile(StoreBuffer& store, size_t bytes, int kind, int level, uint32_t seed,
                      const fs::path& path, size_t entrySize = kMiB) {
    store.reset();
    TocBuilder toc;
    // All entries are slices of this one 4 MiB block, which keeps memory small however large the
    // archive is. Generating it is part of the measured time when the build runs in a child.
    const auto block = content(4 * kMiB, seed);
    for (size_t done = 0, index = 0; done < bytes; ++index) {
        const size_t size = std::min(entrySize, bytes - done);
        // Spreads the slice starts over the block while keeping offset + size inside it; entrySize
        // must stay below the block's 4 MiB. With 1 MiB entries the step is 506816 and the modulus
        // 3145728, so index 6 starts at 3040896 and index 7 wraps to 401984.
        const size_t offset = (index * 7919 * 64) % (block.size() - entrySize);
        if (!addFile(toc, store, kind, std::span<const uint8_t>(block).subspan(offset, size),
                     "data/entry" + std::to_string(index), level)) {
            return false;
        }
        done += size;
    }
    BuiltArchive built;
    return finishArchive(built, store, 0, toc, level) && writeArchive(path, built, store);
}

void verifyBench(const fs::path& dir, size_t megabytes, int kind) {
    std::printf("2. full verification of %zu MiB of archives (entry kind %d)\n", megabytes, kind);
    std::vector<fs::path> files;
    std::string list;
    StoreBuffer& store = StoreBuffer::instance();
    // Splits the content into archives of at most 256 MiB: 600 gives 256, 256 and 88. The index
    // doubles as the seed, so the archives differ in content.
    for (size_t done = 0, i = 0; done < megabytes; ++i) {
        const size_t size = std::min<size_t>(256, megabytes - done);
        files.push_back(dir / ("verify" + std::to_string(i) + ".af"));
        if (!buildArchiveFile(store, size * kMiB, kind, 1, static_cast<uint32_t>(i), files.back())) {
            std::printf("  building the archives failed\n");
            return;
        }
        list += " " + files.back().string();
        done += size;
    }
    store.reset();
    uint64_t onDisk = 0;
    for (const auto& file : files)
        onDisk += fs::file_size(file);
    // Both sides are rated by the bytes on disk, since those are what md5sum reads.
    const double diskMB = static_cast<double>(onDisk) / kMiB;
    const benchsupport::ChildRun ours = benchsupport::runInChild([&] {
        for (const auto& file : files) {
            // Declared inside the loop, so one archive is destroyed before the next is read and
            // the peak does not grow with their number.
            Archive archive;
            if (!readArchive(file, archive, true) || !verifyArchiveContents(archive))
                return false;
        }
        return true;
    });
    const benchsupport::ChildRun reference = benchsupport::runShell("md5sum" + list + " >/dev/null");
    std::printf("  %.0f MiB on disk, %zu MiB of content\n", diskMB, megabytes);
    line("readArchive + verifyArchiveContents", ours, diskMB);
    line("md5sum", reference, diskMB);
    std::printf("  ratio ours / md5sum: %.2f wall, %.2f cpu\n", ours.seconds / reference.seconds,
                ours.cpuSeconds / reference.cpuSeconds);
    for (const auto& file : files)
        fs::remove(file);
}

void buildBench(const fs::path& dir, size_t megabytes, int kind, size_t smallKiB) {
    std::printf("3. building a %zu MiB archive (entry kind %d)\n", megabytes, kind);
    for (int level : {9, 0}) {
        // The store is filled in the child's copy of the process, so one level's build leaves
        // nothing in the parent for the next.
        const benchsupport::ChildRun m = benchsupport::runInChild([&] {
            return buildArchiveFile(StoreBuffer::instance(), megabytes * kMiB, kind, level, 5,
                                    dir / "build.af");
        });
        const std::string what = "level " + std::to_string(level);
        line(what.c_str(), m, static_cast<double>(megabytes));
        fs::remove(dir / "build.af");
    }
    // Many small entries, as game data mostly is: per-entry costs show here.
    const size_t smallMegabytes = std::max<size_t>(1, megabytes / 16);
    // With the defaults this is 256 / 16 = 16 MiB in 16 KiB entries, so 1024 of them.
    const benchsupport::ChildRun m = benchsupport::runInChild([&] {
        return buildArchiveFile(StoreBuffer::instance(), smallMegabytes * kMiB, kind, 9, 5, dir / "build.af",
                                smallKiB * 1024);
    });
    const std::string what =
        "level 9, " + std::to_string(smallMegabytes) + " MiB in " + std::to_string(smallKiB) + " KiB entries";
    line(what.c_str(), m, static_cast<double>(smallMegabytes));
    fs::remove(dir / "build.af");
}

}  // namespace

int main() {
    uint64_t megabytes = 0, verifyMegabytes = 0, kind = 0, smallKiB = 0;
    if (!benchsupport::countFromEnv("VELMORA_BENCH_MB", 256, megabytes) ||
        !benchsupport::countFromEnv("VELMORA_BENCH_VERIFY_MB", 1024, verifyMegabytes) ||
        !benchsupport::countFromEnv("VELMORA_BENCH_KIND", 2, kind, 0) ||
        !benchsupport::countFromEnv("VELMORA_BENCH_SMALL_KB", 16, smallKiB))
        return 2;
    // The range is checked before the cast, because 4294967298 would otherwise be narrowed to 2
    // and pass as a usable kind.
    if (kind > UINT32_MAX || !isUsableKind(static_cast<uint32_t>(kind))) {
        std::fprintf(stderr, "VELMORA_BENCH_KIND: %llu is no entry kind that can be written\n",
                     static_cast<unsigned long long>(kind));
        return 2;
    }
    const benchsupport::ScratchFolder scratch("velmora-archive-bench");
    if (!scratch.created())
        return 1;
    const fs::path& dir = scratch.path();
    const char* onlyText = std::getenv("VELMORA_BENCH_ONLY");
    const std::string only = onlyText != nullptr ? onlyText : "123";
    // Each digit is only searched for, so their order does not matter: "31" runs the first
    // benchmark and then the third.
    if (only.find('1') != std::string::npos)
        fileDeltaBench(dir, megabytes);
    if (only.find('2') != std::string::npos)
        verifyBench(dir, verifyMegabytes, int(kind));
    if (only.find('3') != std::string::npos)
        buildBench(dir, megabytes, int(kind), smallKiB);
    return 0;
}
