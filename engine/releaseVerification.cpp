/*
 * Decides whether downloaded content may be used, by checking a detached signature against the
 * keys named in the configuration. loadReleaseKeys fills the key set, fetchSignature gets the
 * signature bytes and acceptSigned judges them, letting everything pass while checking is off. The
 * set behind releaseKeys is handed out by mutable reference without a lock, so it has to be loaded
 * before other threads read it.
 */
#include "engine/releaseVerification.h"

#include "engine/fileDownload.h"
#include "http/httpcurl.h"
#include "kernel/logs.h"
#include "signature/releaseSignature.h"

namespace launcher {

namespace {

constexpr long httpOk = 200;

void loadKey(const ConfigTable& table, std::string_view configKey, ReleaseKeys& keys) {
    const std::string text = lookupNarrow(table, configKey);
    if (text.empty())
        return;
    // Set before the text is parsed, so a mistyped key leaves checking on with no key added
    // instead of looking like an absent one.
    keys.checking = true;
    const auto key = signature::PublicKey::fromHex(text);
    if (!key) {
        LOG(LL_ERROR, "Unusable %.*s in the configuration: nothing published is accepted",
            static_cast<int>(configKey.size()), configKey.data());
        return;
    }
    (void)keys.trusted.add(*key);  // the same key twice counts once
}

}  // namespace

ReleaseKeys& releaseKeys() {
    static ReleaseKeys keys;
    return keys;
}

void loadReleaseKeys(const ConfigTable& table, ReleaseKeys& keys) {
    // Starting from an empty set keeps a second load from mixing old keys with new ones.
    keys = ReleaseKeys{};
    loadKey(table, configKeys::releasePublicKey, keys);
    loadKey(table, configKeys::releasePublicKeyNext, keys);
}

bool acceptSigned(const ReleaseKeys& keys, std::string_view name, std::span<const std::uint8_t> content,
                  std::span<const std::uint8_t> signatureFile) {
    if (!keys.checking)
        return true;
    const signature::VerifyResult result =
        signature::verifyRelease(keys.trusted, name, content, signatureFile);
    if (result == signature::VerifyResult::valid)
        return true;
    const std::string_view reason = signature::verifyResultText(result);
    LOG(LL_ERROR, "Signature check failed for %.*s: %.*s", static_cast<int>(name.size()), name.data(),
        static_cast<int>(reason.size()), reason.data());
    return false;
}

std::vector<std::uint8_t> fetchSignature(const UpdateServer& server, std::string_view name) {
    http::HttpSyncRequest request;
    long httpCode = 0;
    const std::string resource = std::string(name) + std::string(signature::signatureSuffix);
    // Only status 200 counts, so the body of an error page is not taken for a signature; each kind
    // of failure gives the same empty result.
    if (request.send(server.baseAddress + resource, &httpCode) != 0 || httpCode != httpOk)
        return {};
    const std::string& body = request.body();
    return {body.begin(), body.end()};
}

platform::Path signatureSibling(const platform::Path& file) {
    platform::Path sibling = file;
    sibling += std::string(signature::signatureSuffix);
    return sibling;
}

std::string updaterKeysArgument(const ReleaseKeys& keys) {
    std::string text;
    for (const signature::PublicKey& key : keys.trusted.keys())
        text += (text.empty() ? "" : ",") + key.toHex();
    return text;
}

}  // namespace launcher
