#pragma once
// The version queries of the update server: the update information of one version (the resource
// named like the version: the following version's name and the server's digest of the named
// one), the newest version ("latest.version"), and the chain from the installed version to the
// newest one.

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/clientVersionInfo.h"

namespace launcher {

class HttpConnection;

enum class UpdateInfoResult {
    found,          // parsed into the record
    unknown,        // the server has nothing for the name (404, 301, 302 or an empty 200)
    requestFailed,  // no answer
    unparsable,     // an answer that is no version text (or names an unsafe version), or one
                    // without a valid signature when the launcher checks signatures
};

inline constexpr std::string_view latestVersionResource = "latest.version";

// Asks `baseAddress` (the base update address) + `name` over `connection` and parses the answer
// into `record`. With release keys, "NAME.sig" is asked for over the same connection.
[[nodiscard]] UpdateInfoResult queryUpdateInfo(HttpConnection& connection, std::string_view baseAddress,
                                               std::string_view name, bool close, ClientVersionInfo& record);
// The same for "latest.version".
[[nodiscard]] UpdateInfoResult queryLatestVersion(HttpConnection& connection, std::string_view baseAddress,
                                                  bool close, ClientVersionInfo& record);

// A chain never holds more versions than this; a longer (or circular) answer is refused instead
// of walking forever.
inline constexpr std::size_t maxVersionChainLength = 1000;

struct VersionChain {
    // The versions after the installed one, oldest first; the last is the newest.
    std::vector<ClientVersionInfo> members;
    // {newest name, the newest version's digest}: what the installation is brought to.
    ClientVersionInfo target;
};

enum class VersionChainResult {
    complete,
    failed,  // a request failed, an answer was empty or unparsable, a name repeated, or the chain
             // grew beyond maxVersionChainLength
};

// Walks from `next` (the server's answer about the installed version; it must name a version)
// over one keep-alive connection until an answer names no version.
[[nodiscard]] VersionChainResult buildVersionChain(HttpConnection& connection, std::string_view baseAddress,
                                                   const ClientVersionInfo& next, VersionChain& chain);

}  // namespace launcher
