#pragma once
// The detached signature "NAME.sig" published beside a file NAME: three text lines
//   velmora-signature ed25519
//   key <64 hex digits: the public key that signed>
//   signature <128 hex digits>
// Line ends may be "\n" or "\r\n" (a server or an editor may change them); the last line end is
// optional. Anything else is not a signature file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "signature/publicKey.h"

namespace signature {

// Larger answers are no signature file; nothing beyond this is looked at.
inline constexpr std::size_t maxSignatureFileBytes = 512;

struct SignatureFile {
    PublicKey key;
    std::array<std::uint8_t, 64> signature{};

    bool operator==(const SignatureFile&) const = default;
};

[[nodiscard]] bool parseSignatureFile(std::span<const std::uint8_t> bytes, SignatureFile& out);
[[nodiscard]] std::string signatureFileText(const SignatureFile& file);

}  // namespace signature
