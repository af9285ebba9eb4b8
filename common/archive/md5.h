#pragma once
// MD5 (RFC 1321) digests as a value type, and the helpers every format uses.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <openssl/evp.h>

struct Md5Digest {
    std::array<uint8_t, 16> bytes{};

    static Md5Digest fromBytes(std::span<const uint8_t, 16> raw);
    // 32 lower-case hex digits, high nibble first.
    std::string toHex() const;
    // Accepts exactly 32 hex digits of either case.
    [[nodiscard]] static bool fromHex(std::string_view text, Md5Digest& out);

    bool operator==(const Md5Digest&) const = default;
};

// Incremental MD5 over several pieces.
class Md5Builder {
public:
    Md5Builder();
    ~Md5Builder();
    Md5Builder(const Md5Builder&) = delete;
    Md5Builder& operator=(const Md5Builder&) = delete;

    void update(std::span<const uint8_t> bytes);
    Md5Digest finish();

private:
    EVP_MD_CTX* context_;
};

Md5Digest md5Of(std::span<const uint8_t> bytes);
Md5Digest md5Of(std::span<const uint8_t> first, std::span<const uint8_t> second);
// True when the MD5 of bytes equals the 16 stored bytes.
bool md5Matches(std::span<const uint8_t> bytes, std::span<const uint8_t, 16> stored);
