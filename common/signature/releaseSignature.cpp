/*
 * Signing and checking both build their message with signedMessage, so the two sides agree byte
 * for byte on what a signature covers. signRelease passes that message to the key and writes the
 * result as text beside the public key. verifyRelease tests presence, form and trust in the key
 * first, and hashes the content only for a file that got that far.
 */
#include "signature/releaseSignature.h"

#include <openssl/evp.h>

#include <vector>

#include "signature/signatureFile.h"

namespace signature {

namespace {

// Part of every signed message: changing one character makes all signatures made before fail to
// verify.
constexpr std::string_view signedContext = "velmora release signature 1";

std::optional<std::vector<std::uint8_t>> signedMessage(std::string_view name,
                                                       std::span<const std::uint8_t> content) {
    std::vector<std::uint8_t> message(signedContext.begin(), signedContext.end());
    // The zero bytes mark where the context and the name end. For the name "a.exe" the message is
    // 27 + 1 + 5 + 1 + 32 = 66 bytes.
    message.push_back(0);
    message.insert(message.end(), name.begin(), name.end());
    message.push_back(0);
    const std::size_t digestAt = message.size();
    message.resize(digestAt + 32);
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), message.data() + digestAt, &length, EVP_sha256(),
                   nullptr) != 1 ||
        length != 32)
        return std::nullopt;
    return message;
}

}  // namespace

std::string_view verifyResultText(VerifyResult result) {
    switch (result) {
        case VerifyResult::valid:
            return "signature valid";
        case VerifyResult::missing:
            return "no signature published";
        case VerifyResult::malformed:
            return "the signature file is unreadable";
        case VerifyResult::untrustedKey:
            return "signed with a key this launcher does not trust";
        case VerifyResult::mismatch:
            return "the signature does not match";
    }
    return "the signature does not match";
}

std::optional<std::string> signRelease(const SigningKey& key, std::string_view name,
                                       std::span<const std::uint8_t> content) {
    const auto message = signedMessage(name, content);
    if (!message)
        return std::nullopt;
    const auto signature = key.sign(*message);
    if (!signature)
        return std::nullopt;
    return signatureFileText(SignatureFile{key.publicKey(), *signature});
}

VerifyResult verifyRelease(const TrustedKeys& keys, std::string_view name,
                           std::span<const std::uint8_t> content,
                           std::span<const std::uint8_t> signatureFile) {
    if (signatureFile.empty())
        return VerifyResult::missing;
    SignatureFile parsed;
    if (!parseSignatureFile(signatureFile, parsed))
        return VerifyResult::malformed;
    if (!keys.contains(parsed.key))
        return VerifyResult::untrustedKey;
    // A failed hash also ends as mismatch, so valid is reached only after a completed signature
    // check.
    const auto message = signedMessage(name, content);
    if (!message || !verifyEd25519(parsed.key, *message, parsed.signature))
        return VerifyResult::mismatch;
    return VerifyResult::valid;
}

}  // namespace signature
