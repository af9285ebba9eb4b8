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

#include "platform/result.h"

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    [[nodiscard]] bool open(const std::filesystem::path& path);
    uint64_t size() const { return size_; }
    // Reads exactly out.size() bytes at offset.
    [[nodiscard]] bool readAt(uint64_t offset, std::span<uint8_t> out);

private:
    int descriptor_ = -1;
    uint64_t size_ = 0;
};

// A whole file mapped read-only: its bytes without copying them (pages come from the file cache).
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Fails for anything but a regular file, or one larger than maxSize.
    [[nodiscard]] bool open(const std::filesystem::path& path, uint64_t maxSize);
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Reads the whole file; fails when it is larger than maxSize.
[[nodiscard]] bool readWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out,
                                 uint64_t maxSize);

// Writes the pieces, in order, to a temporary file beside path and renames it over path. A failure
// carries the system error.
[[nodiscard]] platform::Status replaceFile(const std::filesystem::path& path,
                                           std::initializer_list<std::span<const uint8_t>> pieces);
