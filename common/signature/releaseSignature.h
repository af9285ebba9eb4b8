#pragma once
// Signatures of published files. A signature covers the file's name on the server as well as
// its content, so a signed file cannot be served in another's place (an old updater as the
// launcher, one version's update information as another's). What is signed is a fixed context
// text, the name, a zero byte and the SHA-256 of the content, so a large file is never copied
// to be signed.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "signature/publicKey.h"
#include "signature/signingKey.h"

namespace signature {

enum class VerifyResult {
    valid,
    missing,       // no signature file (the server published none)
    malformed,     // an answer that is no signature file
    untrustedKey,  // signed, but with a key this launcher does not hold
    mismatch,      // signed with a trusted key, but not this name and content
};

// A short reason for the log, e.g. "no signature published".
[[nodiscard]] std::string_view verifyResultText(VerifyResult result);

// The content of "NAME.sig" for `content` published as `name`; nothing when signing failed.
[[nodiscard]] std::optional<std::string> signRelease(const SigningKey& key, std::string_view name,
                                                     std::span<const std::uint8_t> content);

// Checks the server's "NAME.sig" (empty when there was none) against the trusted keys.
[[nodiscard]] VerifyResult verifyRelease(const TrustedKeys& keys, std::string_view name,
                                         std::span<const std::uint8_t> content,
                                         std::span<const std::uint8_t> signatureFile);

inline constexpr std::string_view signatureSuffix = ".sig";

}  // namespace signature
