#pragma once
// The one bounds-checked reader for outside input: little-endian integers, fixed-size fields and
// zero-terminated names. Every read either succeeds completely or fails and leaves the position
// unchanged; nothing ever reads past the end of the span.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

    size_t position() const { return position_; }
    size_t remaining() const { return data_.size() - position_; }
    bool atEnd() const { return position_ == data_.size(); }

    [[nodiscard]] bool seek(size_t position) {
        if (position > data_.size())
            return false;
        position_ = position;
        return true;
    }
    [[nodiscard]] bool skip(size_t count) {
        if (count > remaining())
            return false;
        position_ += count;
        return true;
    }
    [[nodiscard]] bool u8(uint8_t& out) {
        if (remaining() < 1)
            return false;
        out = data_[position_++];
        return true;
    }
    [[nodiscard]] bool u16(uint16_t& out) {
        if (remaining() < 2)
            return false;
        out = static_cast<uint16_t>(data_[position_] | data_[position_ + 1] << 8);
        position_ += 2;
        return true;
    }
    [[nodiscard]] bool u32(uint32_t& out) {
        if (remaining() < 4)
            return false;
        out = load32(data_.data() + position_);
        position_ += 4;
        return true;
    }
    [[nodiscard]] bool u64(uint64_t& out) {
        uint32_t low = 0, high = 0;
        if (remaining() < 8)
            return false;
        low = load32(data_.data() + position_);
        high = load32(data_.data() + position_ + 4);
        position_ += 8;
        out = static_cast<uint64_t>(high) << 32 | low;
        return true;
    }
    // A view of the next count bytes.
    [[nodiscard]] bool bytes(size_t count, std::span<const uint8_t>& out) {
        if (count > remaining())
            return false;
        out = data_.subspan(position_, count);
        position_ += count;
        return true;
    }
    template <size_t N>
    [[nodiscard]] bool fixed(std::array<uint8_t, N>& out) {
        if (N > remaining())
            return false;
        std::memcpy(out.data(), data_.data() + position_, N);
        position_ += N;
        return true;
    }
    // A name up to its terminating zero (which must be present); the position moves past the zero.
    [[nodiscard]] bool cString(std::string_view& out) {
        const uint8_t* start = data_.data() + position_;
        const void* zero = std::memchr(start, 0, remaining());
        if (zero == nullptr)
            return false;
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
        out = std::string_view(reinterpret_cast<const char*>(start), length);
        position_ += length + 1;
        return true;
    }

    static uint32_t load32(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

private:
    std::span<const uint8_t> data_;
    size_t position_ = 0;
};
