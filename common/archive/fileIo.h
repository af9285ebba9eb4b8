#pragma once
// Plain file access for the archive formats: reading at offsets, reading whole files with a size
// limit, mapping a file to read it in place, and replacing a file so that a failed write never
// destroys the previous content.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/mappedFile.h"
#include "platform/result.h"
#include "platform/plainFile.h"

class InputFile {
public:
    [[nodiscard]] bool open(const std::filesystem::path& path);
    uint64_t size() const { return file_.size(); }
    // Reads exactly out.size() bytes at offset.
    [[nodiscard]] bool readAt(uint64_t offset, std::span<uint8_t> out);

private:
    platform::PlainFile file_;
};

// A whole file mapped read-only; open fails for anything but a regular file, or one larger
// than maxSize.
using MappedFile = platform::MappedFile;

// Reads the whole file; fails when it is larger than maxSize.
[[nodiscard]] bool readWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out,
                                 uint64_t maxSize);

// Writes the pieces, in order, to a temporary file beside path and renames it over path. A failure
// carries the system error.
[[nodiscard]] platform::Status replaceFile(const std::filesystem::path& path,
                                           std::initializer_list<std::span<const uint8_t>> pieces);
