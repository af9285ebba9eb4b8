#include "archive/md5.h"

#include <cstring>

Md5Digest Md5Digest::fromBytes(std::span<const uint8_t, 16> raw) {
    Md5Digest digest;
    std::memcpy(digest.bytes.data(), raw.data(), 16);
    return digest;
}

std::string Md5Digest::toHex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (size_t i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

bool Md5Digest::fromHex(std::string_view text, Md5Digest& out) {
    if (text.size() != 32)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    Md5Digest digest;
    for (size_t i = 0; i < 16; ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        digest.bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    out = digest;
    return true;
}

Md5Builder::Md5Builder() : context_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(context_, EVP_md5(), nullptr);
}

Md5Builder::~Md5Builder() {
    EVP_MD_CTX_free(context_);
}

void Md5Builder::update(std::span<const uint8_t> bytes) {
    if (!bytes.empty())
        EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

Md5Digest Md5Builder::finish() {
    Md5Digest digest;
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest.bytes.data(), &length);
    EVP_DigestInit_ex(context_, EVP_md5(), nullptr);
    return digest;
}

Md5Digest md5Of(std::span<const uint8_t> bytes) {
    Md5Builder builder;
    builder.update(bytes);
    return builder.finish();
}

Md5Digest md5Of(std::span<const uint8_t> first, std::span<const uint8_t> second) {
    Md5Builder builder;
    builder.update(first);
    builder.update(second);
    return builder.finish();
}

bool md5Matches(std::span<const uint8_t> bytes, std::span<const uint8_t, 16> stored) {
    return md5Of(bytes) == Md5Digest::fromBytes(stored);
}
