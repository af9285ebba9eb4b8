#pragma once
// What a launcher branded with release keys checks before use: every downloaded program
// (launcher, updater, companion files) and every version text must come with a "NAME.sig" made
// with one of its keys. A launcher without keys checks nothing, as launchers always did.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/configTable.h"
#include "platform/files.h"
#include "signature/publicKey.h"

namespace launcher {

struct UpdateServer;

struct ReleaseKeys {
    signature::TrustedKeys trusted;
    // Set when the configuration names a key, even an unusable one: a launcher meant to check
    // must not fall back to accepting everything because its key was mistyped.
    bool checking = false;
};

// The process-wide keys, set at start from the configuration before other threads run.
[[nodiscard]] ReleaseKeys& releaseKeys();

// Reads `release_public_key` and `release_public_key_next`; an unusable value is logged.
void loadReleaseKeys(const ConfigTable& table, ReleaseKeys& keys);

// True when `keys` check nothing or the signature file is valid for `name` and `content`;
// otherwise logs the file name and the reason.
[[nodiscard]] bool acceptSigned(const ReleaseKeys& keys, std::string_view name,
                                std::span<const std::uint8_t> content,
                                std::span<const std::uint8_t> signatureFile);

// Requests "NAME.sig" below the base address; empty when the server has none (or no answer).
[[nodiscard]] std::vector<std::uint8_t> fetchSignature(const UpdateServer& server, std::string_view name);

// "NAME.sig" beside a file.
[[nodiscard]] platform::Path signatureSibling(const platform::Path& file);

// The keys as the updater's "/kvkeys" value (hex keys joined by ','); empty without keys.
[[nodiscard]] std::string updaterKeysArgument(const ReleaseKeys& keys);

}  // namespace launcher
