/*
 * Wraps OpenSSL's MD5 in a reusable builder and a plain digest value. The one-call helpers create
 * a builder, feed it and finish it.
 */
#include "archive/md5.h"

#include <cstring>

#include "contract/hexText.h"

Md5Digest Md5Digest::fromBytes(std::span<const uint8_t, 16> raw) {
    Md5Digest digest;
    std::memcpy(digest.bytes.data(), raw.data(), 16);
    return digest;
}

std::string Md5Digest::toHex() const {
    return contract::hexOf(bytes);
}

bool Md5Digest::fromHex(std::string_view text, Md5Digest& out) {
    // Decoded into a local first, so invalid text leaves out unchanged.
    Md5Digest digest;
    if (!contract::bytesFromHex(text, digest.bytes))
        return false;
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
    // Restarts the context, so the same builder can hash a new message after finish().
    EVP_DigestInit_ex(context_, EVP_md5(), nullptr);
    return digest;
}

Md5Digest md5Of(std::span<const uint8_t> bytes) {
    Md5Builder builder;
    builder.update(bytes);
    return builder.finish();
}

// Gives the digest of the two pieces joined, without copying them into one buffer; their order
// matters.
Md5Digest md5Of(std::span<const uint8_t> first, std::span<const uint8_t> second) {
    Md5Builder builder;
    builder.update(first);
    builder.update(second);
    return builder.finish();
}

// Takes the stored digest as raw bytes, as it lies in a file, and converts it for the comparison.
bool md5Matches(std::span<const uint8_t> bytes, std::span<const uint8_t, 16> stored) {
    return md5Of(bytes) == Md5Digest::fromBytes(stored);
}
