#pragma once
// Fast pseudo-random bytes (xorshift64*), so that generating a large sample takes little time
// and compresses at nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace benchsupport {

class ByteStream {
public:
    explicit ByteStream(uint64_t seed) : state_(seed | 1) {}
    void fill(uint8_t* out, size_t size) {
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            const uint64_t value = next();
            for (int b = 0; b < 8; ++b)
                out[i + size_t(b)] = uint8_t(value >> (8 * b));
        }
        for (const uint64_t value = next(); i < size; ++i)
            out[i] = uint8_t(value >> (8 * (i % 8)));
    }

    // Writes the stream's next `size` bytes to a new file at `path`, a block at a time, handing each
    // block to `onBlock` as well (a digest, say).
    [[nodiscard]] bool writeFile(const std::filesystem::path& path, uint64_t size,
                                 const std::function<void(std::span<const uint8_t>)>& onBlock = {});

private:
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    uint64_t state_;
};

}  // namespace benchsupport
