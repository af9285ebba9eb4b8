/*
 * Rebuilds a target from a source and a delta, and accepts it when the size and both MD5s agree
 * with the delta's header. The overload taking a sink does the decoding; the in-memory overload
 * collects its windows in a vector, and the file version feeds them to a streamed write. Windows
 * reach the sink before the MD5s are known, so a receiver must treat them as provisional until the
 * call returns true.
 */
#include "archive/fileDelta.h"

#include <cerrno>

#include "archive/backgroundMd5.h"
#include "archive/deltaHeader.h"
#include "archive/fileIo.h"
#include "archive/vcdiff.h"
#include "platform/files.h"

bool applyFileDelta(const std::filesystem::path& deltaPath, std::span<const uint8_t> source,
                    std::vector<uint8_t>& out) {
    std::vector<uint8_t> deltaFile;
    return readWholeFile(deltaPath, deltaFile, kMaxDeltaRawSize) && applyFileDelta(deltaFile, source, out);
}

bool applyFileDelta(std::span<const uint8_t> deltaFile, std::span<const uint8_t> source,
                    std::vector<uint8_t>& out) {
    DeltaHeader header;
    // Decoded here just for the target size, which must pass the limit before reserve() uses it;
    // the sink overload decodes the header again and also checks the type.
    if (!DeltaHeader::decode(deltaFile, header) || header.targetSize > kMaxDeltaRawSize)
        return false;
    // Reserved, not sized: the windows are copied in once, without clearing the area first.
    std::vector<uint8_t> target;
    target.reserve(header.targetSize);
    const bool applied = applyFileDelta(deltaFile, source, [&](std::span<const uint8_t> piece) {
        target.insert(target.end(), piece.begin(), piece.end());
        return true;
    });
    if (applied)
        out = std::move(target);
    return applied;
}

bool applyFileDelta(std::span<const uint8_t> deltaFile, std::span<const uint8_t> source,
                    const DeltaTargetSink& sink) {
    DeltaHeader header;
    std::vector<uint8_t> vcdiff;
    if (!DeltaHeader::decode(deltaFile, header) || header.type != DeltaType::file ||
        header.targetSize > kMaxDeltaRawSize) {
        return false;
    }
    // Both large MD5s run beside the decoding: the source's from the start, the target's on copies
    // of the windows, so that neither holds up the decoder. A source that is not the delta's fails
    // once both are known.
    Md5Builder sourceMd5, targetMd5;
    // Declared after the builders they work on, so an early return destroys the hashers first.
    BackgroundMd5 sourceHashing(sourceMd5), targetHashing(targetMd5);
    sourceHashing.add(source);
    if (!deltaMd5Matches(deltaFile) || !unpackDeltaPayload(deltaFile, header, vcdiff))
        return false;

    size_t produced = 0;
    const int result = vcdiffDecodeWindows(vcdiff, source, [&](std::span<const uint8_t> window) {
        // produced stays at or below targetSize, so the subtraction cannot wrap: with a target of
        // 100 bytes and 90 produced, a window of 11 is refused.
        if (window.size() > header.targetSize - produced)
            return false;
        produced += window.size();
        targetHashing.addCopy(window);
        return sink(window);
    });
    if (result != 0 || produced != header.targetSize)
        return false;
    // Both hashers must be complete before finish() takes the digests from their builders.
    sourceHashing.complete();
    targetHashing.complete();
    return targetMd5.finish() == header.targetIdentity && sourceMd5.finish() == header.sourceIdentity;
}

FileDeltaOutcome applyFileDeltaToFile(const std::filesystem::path& deltaPath, std::span<const uint8_t> source,
                                      const std::filesystem::path& targetPath, int* writeError) {
    std::vector<uint8_t> deltaFile;
    if (!readWholeFile(deltaPath, deltaFile, kMaxDeltaRawSize))
        return FileDeltaOutcome::refused;
    bool applied = false;
    const platform::Status written =
        platform::writeWholeFileStreamed(targetPath, [&](const platform::ChunkWriter& write) {
            applied = applyFileDelta(deltaFile, source, write);
            return applied;
        });
    if (written)
        return FileDeltaOutcome::applied;
    // A sink that fails to write also makes the apply return false, so applied alone cannot tell
    // the cases apart. Refusal needs a false apply together with ECANCELED; other errors count as
    // a failed write.
    if (!applied && written.error() == ECANCELED)
        return FileDeltaOutcome::refused;
    if (writeError != nullptr)
        *writeError = written.error();
    return FileDeltaOutcome::writeFailed;
}
