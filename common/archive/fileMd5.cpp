/*
 * Computes a file's MD5 through one reused buffer of 1 MiB, so memory use does not grow with the
 * file.
 */
#include "archive/fileMd5.h"

#include <vector>

namespace {

constexpr std::size_t chunkBytes = 1u << 20;

}  // namespace

std::optional<Md5Digest> md5OfFile(const platform::Path& path, unsigned share) {
    platform::Result<platform::File> file =
        platform::File::open(path, platform::Access::Read, platform::Disposition::OpenExisting, share);
    if (!file)
        return std::nullopt;
    Md5Builder md5;
    std::vector<std::uint8_t> buffer(chunkBytes);
    for (;;) {
        platform::Result<std::size_t> got = file->read(buffer);
        if (!got)
            return std::nullopt;
        // Zero bytes mean the end of the file; a read error has already returned, so no digest of
        // a partial read gets out.
        if (*got == 0)
            break;
        md5.update(std::span<const std::uint8_t>(buffer.data(), *got));
    }
    return md5.finish();
}
