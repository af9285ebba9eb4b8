#include "archive/fileDelta.h"

#include <cstring>

#include "archive/backgroundMd5.h"
#include "archive/deltaHeader.h"
#include "archive/fileIo.h"
#include "archive/vcdiff.h"

bool applyFileDelta(const std::filesystem::path& deltaPath, std::span<const uint8_t> source,
                    std::vector<uint8_t>& out) {
  std::vector<uint8_t> deltaFile;
  return readWholeFile(deltaPath, deltaFile, kMaxDeltaRawSize) &&
         applyFileDelta(deltaFile, source, out);
}

bool applyFileDelta(std::span<const uint8_t> deltaFile, std::span<const uint8_t> source,
                    std::vector<uint8_t>& out) {
  DeltaHeader header;
  std::vector<uint8_t> vcdiff;
  if (!DeltaHeader::decode(deltaFile, header) || header.type != DeltaType::file ||
      header.targetSize > kMaxDeltaRawSize) {
    return false;
  }
  // Both large MD5s run beside the decoding: the source's from the start, the target's following
  // the output as it is produced. A source that is not the delta's fails once both are known.
  Md5Builder sourceMd5;
  BackgroundMd5 sourceHashing(sourceMd5, source, true);
  if (!deltaMd5Matches(deltaFile) || !unpackDeltaPayload(deltaFile, header, vcdiff)) return false;

  // Reserved, not sized: the windows are copied in once, without clearing the area first.
  std::vector<uint8_t> target;
  target.reserve(header.targetSize);
  Md5Builder targetMd5;
  BackgroundMd5 targetHashing(targetMd5, std::span<const uint8_t>(target.data(), header.targetSize));
  const int result = vcdiffDecodeWindows(vcdiff, source, [&](std::span<const uint8_t> window) {
    if (window.size() > header.targetSize - target.size()) return false;
    target.insert(target.end(), window.begin(), window.end());
    targetHashing.ready(target.size());
    return true;
  });
  if (result != 0 || target.size() != header.targetSize) return false;
  targetHashing.complete();
  sourceHashing.complete();
  if (targetMd5.finish() != header.targetIdentity || sourceMd5.finish() != header.sourceIdentity) {
    return false;
  }
  out = std::move(target);
  return true;
}
