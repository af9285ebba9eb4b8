/*
 * SigningKey is the sole owner of one OpenSSL key, which is generated or loaded from PEM and freed
 * exactly once. Moving hands the pointer on and leaves null behind, so a moved-from object may
 * only be destroyed or assigned to. Signing uses the private key, while verifyEd25519 needs just
 * the raw public bytes and builds a temporary OpenSSL key from them.
 */
#include "signature/signingKey.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace signature {

namespace {

// A private key file is a few hundred bytes; a larger file is not one.
constexpr std::uint64_t maxKeyFileBytes = 16 * 1024;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Key material read from or written to a file is wiped before its memory is released.
void wipe(std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace

SigningKey::SigningKey(SigningKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
    // Without this test a self-move would free the key and then keep the dangling pointer.
    if (this != &other) {
        EVP_PKEY_free(key_);
        key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
}

SigningKey::~SigningKey() {
    EVP_PKEY_free(key_);
}

std::optional<SigningKey> SigningKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr)
        return std::nullopt;
    return SigningKey(key);
}

std::optional<SigningKey> SigningKey::load(const std::filesystem::path& path, std::string& error) {
    auto bytes = platform::readWholeFile(path, platform::ShareRead, maxKeyFileBytes);
    if (!bytes) {
        error = path.string() + ": cannot read the signing key: " + platform::errorText(bytes.error());
        return std::nullopt;
    }
    // The BIO reads the vector's memory in place without copying it, so the bytes may be wiped
    // only after the PEM has been parsed. The size limit on the read keeps the cast to int in
    // range.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    // Comes before both error returns, so the file's bytes are wiped whether or not they held a
    // key.
    wipe(*bytes);
    if (key == nullptr) {
        error = path.string() + ": not a private key file";
        return std::nullopt;
    }
    // PEM can just as well hold an RSA or EC key. No SigningKey owns the pointer yet, so this path
    // has to free it by hand.
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        error = path.string() + ": not an Ed25519 key";
        return std::nullopt;
    }
    return SigningKey(key);
}

bool SigningKey::save(const std::filesystem::path& path, std::string& error) const {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_secmem()));
    // No cipher is passed, so the PEM text is unencrypted; the memory BIO that holds it uses
    // OpenSSL's secure heap where one is set up.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        error = "cannot encode the signing key";
        return false;
    }
    char* data = nullptr;
    // `data` points into the BIO's own buffer: it must not be freed here and is valid only while
    // `bio` lives.
    const long size = BIO_get_mem_data(bio.get(), &data);
    const platform::Status written = platform::writeNewPrivateFile(
        path, std::span(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)));
    if (!written) {
        error = path.string() + ": cannot write the signing key: " + platform::errorText(written.error());
        return false;
    }
    return true;
}

PublicKey SigningKey::publicKey() const {
    PublicKey key;
    std::size_t length = key.bytes.size();
    // `length` goes in as the room available and comes back as the bytes written. On failure the
    // result is a default PublicKey, never a partly filled one.
    if (EVP_PKEY_get_raw_public_key(key_, key.bytes.data(), &length) != 1 || length != key.bytes.size())
        key = PublicKey{};
    return key;
}

std::optional<std::array<std::uint8_t, 64>> SigningKey::sign(std::span<const std::uint8_t> message) const {
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    std::array<std::uint8_t, 64> signature{};
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so the digest argument must be null and the message has to be
    // passed whole in one call, not in pieces.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
        length != signature.size())
        return std::nullopt;
    return signature;
}

bool verifyEd25519(const PublicKey& key, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 64> signature) {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes.data(), key.bytes.size()));
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    // EVP_DigestVerify returns 0 for a wrong signature and may return a negative value for other
    // errors, so only exactly 1 counts as a match.
    return pkey && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

}  // namespace signature
