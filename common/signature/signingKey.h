#pragma once
// The studio's Ed25519 private key. Its file is PEM (PKCS #8), created readable by its owner
// only and never overwritten; the key itself is never printed or logged.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "signature/publicKey.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace signature {

class SigningKey {
public:
    SigningKey(SigningKey&& other) noexcept;
    SigningKey& operator=(SigningKey&& other) noexcept;
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;
    ~SigningKey();

    [[nodiscard]] static std::optional<SigningKey> generate();
    // Fails (with a one-line reason naming the file) for anything but an Ed25519 private key.
    [[nodiscard]] static std::optional<SigningKey> load(const std::filesystem::path& path,
                                                        std::string& error);
    // Writes a new key file; an existing file is an error and stays as it was.
    [[nodiscard]] bool save(const std::filesystem::path& path, std::string& error) const;

    [[nodiscard]] PublicKey publicKey() const;
    [[nodiscard]] std::optional<std::array<std::uint8_t, 64>> sign(
        std::span<const std::uint8_t> message) const;

private:
    explicit SigningKey(EVP_PKEY* key) : key_(key) {}
    EVP_PKEY* key_ = nullptr;
};

// Checks an Ed25519 signature of `message` by `key`.
[[nodiscard]] bool verifyEd25519(const PublicKey& key, std::span<const std::uint8_t> message,
                                 std::span<const std::uint8_t, 64> signature);

}  // namespace signature
