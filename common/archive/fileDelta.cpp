#include "archive/fileDelta.h"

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
      !deltaMd5Matches(deltaFile) || md5Of(source) != header.sourceIdentity ||
      header.targetSize > kMaxDeltaRawSize || !unpackDeltaPayload(deltaFile, header, vcdiff)) {
    return false;
  }
  std::vector<uint8_t> target(header.targetSize);
  size_t produced = 0;
  if (vcdiffDecode(vcdiff, source, target, produced) != 0 || produced != target.size() ||
      md5Of(target) != header.targetIdentity) {
    return false;
  }
  out = std::move(target);
  return true;
}
