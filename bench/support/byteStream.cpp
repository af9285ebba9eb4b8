/*
 * Writes pseudo-random bytes to a file through one reused 1 MiB buffer, so memory use does not
 * grow with the file size.
 */
#include "support/byteStream.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace benchsupport {

bool ByteStream::writeFile(const std::filesystem::path& path, uint64_t size,
                           const std::function<void(std::span<const uint8_t>)>& onBlock) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::vector<uint8_t> block(1u << 20);
    for (uint64_t left = size; left > 0;) {
        const size_t piece = size_t(std::min<uint64_t>(left, block.size()));
        // Each fill draws one value beyond its whole words, so another block size would change the
        // bytes a seed gives.
        fill(block.data(), piece);
        if (onBlock)
            onBlock(std::span(block).first(piece));
        if (std::fwrite(block.data(), 1, piece, file) != piece) {
            std::fclose(file);
            return false;
        }
        left -= piece;
    }
    // Buffered bytes may reach the file only here, so a failed close is a failed write.
    return std::fclose(file) == 0;
}

}  // namespace benchsupport
