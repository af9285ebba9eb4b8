#pragma once
// Public release keys: a raw Ed25519 public key (32 bytes, written as 64 hex digits), and the
// keys a launcher trusts. A launcher holds at most two, the current and the next one, so a
// studio can move to a new key without a release that older launchers refuse.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace signature {

struct PublicKey {
    std::array<std::uint8_t, 32> bytes{};

    std::string toHex() const;
    // 64 hex digits, surrounding blanks and line ends ignored.
    [[nodiscard]] static std::optional<PublicKey> fromHex(std::string_view text);

    bool operator==(const PublicKey&) const = default;
};

inline constexpr std::size_t maxTrustedKeys = 2;

class TrustedKeys {
public:
    // False (nothing added) when the key is already there or both places are taken.
    [[nodiscard]] bool add(const PublicKey& key);
    void clear() { keys_.clear(); }
    // A launcher without keys checks nothing, as launchers always did.
    [[nodiscard]] bool empty() const { return keys_.empty(); }
    [[nodiscard]] bool contains(const PublicKey& key) const;
    [[nodiscard]] std::span<const PublicKey> keys() const { return keys_; }

private:
    std::vector<PublicKey> keys_;
};

}  // namespace signature
