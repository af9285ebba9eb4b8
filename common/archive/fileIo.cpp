#include "archive/fileIo.h"

#include <system_error>

#include "platform/files.h"

#include <unistd.h>

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool InputFile::open(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  if (fseeko(file_, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file_);
  if (end < 0) return false;
  size_ = static_cast<uint64_t>(end);
  return true;
}

bool InputFile::readAt(uint64_t offset, std::span<uint8_t> out) {
  if (file_ == nullptr || offset > size_ || out.size() > size_ - offset) return false;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return out.empty() || std::fread(out.data(), 1, out.size(), file_) == out.size();
}

bool readWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out, uint64_t maxSize) {
  InputFile file;
  if (!file.open(path) || file.size() > maxSize) return false;
  out.resize(static_cast<size_t>(file.size()));
  return file.readAt(0, out);
}

bool replaceFile(const std::filesystem::path& path,
                 std::initializer_list<std::span<const uint8_t>> pieces) {
  // Through the platform layer, so the installation's writes share its error reporting and
  // its test seam for failing writes.
  std::filesystem::path temporary = path;
  temporary += ".partial";
  auto file = platform::File::open(temporary, platform::Access::Write, platform::Disposition::CreateAlways,
                                   platform::ShareNone);
  if (!file) return false;
  bool ok = true;
  for (std::span<const uint8_t> piece : pieces) {
    if (!piece.empty() && !file->write(piece)) {
      ok = false;
      break;
    }
  }
  ok = ok && file->flush().ok();
  file->close();
  ok = ok && platform::moveFile(temporary, path, true).ok();
  if (!ok) (void)platform::deleteFile(temporary);
  return ok;
}
