/*
 * Fetches version texts from the update server and follows them from one version to the next.
 * Every request goes through queryUpdateInfo, which fetches, checks the signature when keys are in
 * use, and only then parses. buildVersionChain feeds the name in each answer back as the next
 * query.
 */
#include "engine/updateInfo.h"

#include <algorithm>
#include <cstdint>

#include "kernel/logs.h"
#include "engine/releaseVerification.h"
#include "http/httpconn.h"
#include "signature/releaseSignature.h"

namespace launcher {

UpdateInfoResult queryUpdateInfo(HttpConnection& connection, std::string_view baseAddress,
                                 std::string_view name, bool close, ClientVersionInfo& record) {
    const ReleaseKeys& keys = releaseKeys();
    std::vector<std::uint8_t> body;
    // With signature checking a second request follows, so the caller's close is held back for
    // that one.
    if (!connection.query(baseAddress, name, body, close && !keys.checking))
        return UpdateInfoResult::requestFailed;
    if (body.empty())
        return UpdateInfoResult::unknown;
    if (keys.checking) {
        std::vector<std::uint8_t> signatureFile;
        if (!connection.query(baseAddress, std::string(name) + std::string(signature::signatureSuffix),
                              signatureFile, close))
            return UpdateInfoResult::requestFailed;
        // A rejected signature gives the same result as malformed text, and the body does not
        // reach the parser.
        if (!acceptSigned(keys, name, body, signatureFile))
            return UpdateInfoResult::unparsable;
    }
    if (!parseVersionText(std::span<const std::uint8_t>(body), record)) {
        LOG(LL_ERROR, "Unusable version text for %.*s (%zu bytes)", static_cast<int>(name.size()),
            name.data(), body.size());
        return UpdateInfoResult::unparsable;
    }
    return UpdateInfoResult::found;
}

UpdateInfoResult queryLatestVersion(HttpConnection& connection, std::string_view baseAddress, bool close,
                                    ClientVersionInfo& record) {
    return queryUpdateInfo(connection, baseAddress, latestVersionResource, close, record);
}

VersionChainResult buildVersionChain(HttpConnection& connection, std::string_view baseAddress,
                                     const ClientVersionInfo& next, VersionChain& chain) {
    // Drops earlier contents. After a later failure, members may hold part of the walk while
    // target is still blank, so use the chain only on complete.
    chain = VersionChain{};
    if (!next.hasName())
        return VersionChainResult::failed;
    chain.members.push_back(next);
    for (;;) {
        ClientVersionInfo answer;
        // An unknown version fails the walk too: a version the server named must have its own
        // answer.
        if (queryUpdateInfo(connection, baseAddress, chain.members.back().nameView(), false, answer) !=
            UpdateInfoResult::found) {
            return VersionChainResult::failed;
        }
        if (!answer.hasName()) {
            // An answer's digest belongs to the version asked about, so the last member still
            // carries its predecessor's. If A's answer names B and B's names nothing, target is B
            // with the digest from B's answer.
            chain.target = chain.members.back();
            chain.target.digest = answer.digest;
            return VersionChainResult::complete;
        }
        const bool repeated =
            std::any_of(chain.members.begin(), chain.members.end(),
                        [&](const ClientVersionInfo& m) { return m.nameView() == answer.nameView(); });
        // Tested before adding: 1000 members are allowed if the next answer names nothing, and A,
        // B, A stops at the second A.
        if (repeated || chain.members.size() >= maxVersionChainLength) {
            LOG(LL_ERROR, "Version chain does not end: %s follows %s", answer.name,
                chain.members.back().name);
            return VersionChainResult::failed;
        }
        chain.members.push_back(answer);
    }
}

}  // namespace launcher
