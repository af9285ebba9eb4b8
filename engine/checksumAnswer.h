#pragma once
// What the update server answers for a ".md5" resource. A companion file's checksum is 32 hex
// digits; the launcher's own checksum may end in a marker, or come in the maintenance form. The
// digits are not validated: a character that is no hex digit counts as 0, so a text that is no
// checksum yields a digest that matches nothing.

#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/md5.h"

namespace launcher {

// Only a successful HTTP answer carries a checksum; an error page is a failed query, however
// long it is.
[[nodiscard]] bool isChecksumStatus(long httpCode);

// The digest of the first 32 characters; nothing when the answer is shorter.
[[nodiscard]] std::optional<Md5Digest> parseFileChecksum(std::string_view answer);

struct LauncherChecksum {
    Md5Digest digest;
    bool serversClosed = false;     // the last character is '@'
    bool seedingRequested = false;  // the last character is '#'
};
// The digest and the marker, which is only ever the last character of the whole answer (so
// "digits\r\n@" closes the servers too). Nothing when the answer is shorter than 32 characters.
[[nodiscard]] std::optional<LauncherChecksum> parseLauncherChecksum(std::string_view answer);

// The maintenance answer in the launcher checksum's place: '@' and the decimal Unix seconds at
// which the maintenance began, shorter than 16 bytes. False for any other answer.
[[nodiscard]] bool parseMaintenanceAnswer(std::string_view answer, std::int64_t& since);
// Whole minutes since `since`, at least 1.
[[nodiscard]] std::int64_t maintenanceMinutes(std::int64_t since, std::int64_t now);

}  // namespace launcher
