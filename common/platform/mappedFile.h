#pragma once
// A whole file mapped read-only: its bytes without copying them (pages come from the file
// cache).

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/ownedHandle.h"
#include "platform/result.h"

namespace platform {

class MappedFile {
public:
    MappedFile() = default;

    // Maps a regular file of at most maxSize bytes (EFBIG beyond); an empty file maps to no
    // bytes. A failure leaves an earlier mapping in place.
    Status open(const std::filesystem::path& path, std::uint64_t maxSize);
    std::span<const std::uint8_t> bytes() const {
        return {static_cast<const std::uint8_t*>(pages_.get().base), pages_.get().size};
    }

private:
    Mapping pages_;
};

}  // namespace platform
