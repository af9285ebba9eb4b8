#pragma once
// Resources embedded in an executable file, looked up by number: an indexed block appended to
// the end of the file. Rewriting the block (branding) needs no recompilation, and the block
// travels with every copy of the file.
//
// Block layout, all integers little-endian:
//   resource bytes, one resource after another
//   index: per resource  u32 id, u32 reserved (0), u64 offset from block start, u64 size
//   trailer (24 bytes):  "VLMRSRC1", u32 format (1), u32 resource count, u64 block size
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

using ResourceId = uint32_t;

// Resource numbers of the launcher.
inline constexpr ResourceId kConfigResource = 109;
inline constexpr ResourceId kTextsResource = 110;

struct Resource {
    ResourceId id = 0;
    std::vector<uint8_t> data;
};

enum class ResourceStatus {
    ok,
    cannotRead,   // the file cannot be opened or read
    malformed,    // a resource block is present but inconsistent
    cannotWrite,  // the output file cannot be written
    invalidText,  // a text resource given as UTF-8 is not valid UTF-8
};

[[nodiscard]] std::string_view resourceStatusText(ResourceStatus status);

// Parses the block at the end of `file` (the whole file, or any tail that holds the whole
// block). `programSize` receives the number of bytes before the block. A file without a block
// is valid and has no resources.
[[nodiscard]] bool parseResourceBlock(std::span<const uint8_t> file, std::vector<Resource>& resources,
                                      uint64_t& programSize);

// The block that holds these resources, in the given order.
[[nodiscard]] std::vector<uint8_t> buildResourceBlock(std::span<const Resource> resources);

// Lists the resources of an executable file.
[[nodiscard]] ResourceStatus readResources(const std::filesystem::path& file,
                                           std::vector<Resource>& resources);

// Writes `target` as the program part of `source` followed by a block in which each resource
// of `changes` replaces the one with its number or is added after the others; the remaining
// resources of `source` are kept. `target` may be `source`. The target is written beside
// itself first and renamed into place, so a failed write leaves an existing file unchanged;
// it keeps the source's permission bits.
[[nodiscard]] ResourceStatus replaceResources(const std::filesystem::path& source,
                                              const std::filesystem::path& target,
                                              std::span<const Resource> changes);

// Branding: `target` becomes a copy of `source` whose configuration (109) and, when given,
// texts (110) are the UTF-8 texts `config` and `texts` in resource form.
[[nodiscard]] ResourceStatus brandExecutable(const std::filesystem::path& source,
                                             const std::filesystem::path& target, std::string_view config,
                                             const std::string_view* texts = nullptr);

// One resource of the running program; false when it has none with this number. The block is
// read from the own executable file once and kept.
[[nodiscard]] bool loadOwnResource(ResourceId id, std::vector<uint8_t>& data);
