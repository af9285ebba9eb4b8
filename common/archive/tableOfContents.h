#pragma once
// The installation's table of contents ".toc": a KVCD container (padded to 128 KiB) holding an
// image with one record per archive and loose file, and one entry record per file inside an
// archive, found by name through a hash table.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/md5.h"
#include "platform/fileTime.h"

inline constexpr size_t kTocImageHeaderSize = 68;
inline constexpr size_t kTocFileRecordSize = 288;
inline constexpr size_t kTocRecordPathUnits = 128;  // including the terminating zero
inline constexpr uint32_t kTocFileAlignment = 131072;
inline constexpr uint16_t kStartupArchiveIndex = 0xFFFE;
inline constexpr uint16_t kPcacheArchiveIndex = 0xFFFF;
inline constexpr char kTocFileName[] = ".toc";

enum TocRecordKind : uint32_t { kTocLooseFile = 0, kTocArchive = 1 };

struct TocFileRecord {
    uint32_t kind = kTocLooseFile;
    Md5Digest identity;  // an archive's TOC identity, or a loose file's content MD5
    platform::FileTime lastWriteTime;
    uint32_t size = 0;
    std::u16string path;  // as the game file list holds it
};

struct TocEntryRecord {
    uint32_t flags = 0;
    uint32_t dataOffset = 0;
    uint32_t storedSize = 0;
    uint32_t rawSize = 0;
    uint16_t archiveIndex = 0;
    std::string_view name;  // points into the image
    uint32_t imageOffset = 0;
};

// A TOC image, checked on parse: every count, offset and name lies inside the image.
class TocImage {
public:
    [[nodiscard]] bool parse(std::vector<uint8_t> image);
    // Unpacks a ".toc" file's bytes, then parses.
    [[nodiscard]] bool load(std::span<const uint8_t> tocFile);

    uint32_t rebuildMarker() const;  // the word at offset 0; non-zero asks for a rebuild
    Md5Digest dataIdentity() const;
    uint32_t otherArchiveCount() const;
    uint32_t slotCount() const { return slotCount_; }
    const std::vector<TocFileRecord>& records() const { return records_; }
    const std::vector<TocEntryRecord>& entries() const { return entries_; }
    const std::vector<uint8_t>& bytes() const { return image_; }

    // The entry found by the hash table (the first inserted one when names repeat).
    const TocEntryRecord* find(std::string_view name) const;
    // Rewrites a record's last-write time in the image.
    void setLastWriteTime(size_t record, platform::FileTime time);

private:
    std::vector<uint8_t> image_;
    std::vector<TocFileRecord> records_;
    std::vector<TocEntryRecord> entries_;
    std::unordered_map<uint32_t, uint32_t> byOffset_;  // entry record offset -> index in entries_
    uint32_t slotCount_ = 0;
};

// Builds the image from the game file list and the files below root (paths with `\` or `/`).
// Fails when "data/startup.af" or "data/pcache.af" is missing or any file cannot be read.
[[nodiscard]] bool buildTocImage(std::span<const std::u16string> gameFiles, const std::filesystem::path& root,
                                 std::vector<uint8_t>& image, Md5Digest& dataIdentity);

// Builds the image and writes root/".toc"; the previous file stays when anything fails.
[[nodiscard]] bool BuildTOC(std::span<const std::u16string> gameFiles, const std::filesystem::path& root,
                            Md5Digest* dataIdentity = nullptr);

// The data identity over records, as stored at image offset 4.
Md5Digest computeDataIdentity(std::span<const TocFileRecord> records);
