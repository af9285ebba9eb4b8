/*
 * Reads the update server's short text answers. Digest parsing checks nothing but the length,
 * whereas the maintenance form is checked character by character and sets its output only when the
 * whole answer fits.
 */
#include "engine/checksumAnswer.h"

#include <algorithm>

#include "contract/checksumText.h"

namespace launcher {

namespace {

constexpr std::size_t maintenanceAnswerLimit = 16;

}  // namespace

bool isChecksumStatus(long httpCode) {
    return httpCode >= 200 && httpCode < 300;
}

std::optional<Md5Digest> parseFileChecksum(std::string_view answer) {
    if (answer.size() < contract::checksumDigits)
        return std::nullopt;
    Md5Digest digest;
    digest.bytes = contract::decodeDigestText(answer).digest;
    return digest;
}

std::optional<LauncherChecksum> parseLauncherChecksum(std::string_view answer) {
    const std::optional<Md5Digest> digest = parseFileChecksum(answer);
    if (!digest)
        return std::nullopt;
    // With exactly 32 characters the last one is a digit of the digest, so neither marker is set.
    return LauncherChecksum{*digest, answer.back() == contract::serversClosedMarker,
                            answer.back() == contract::seedingMarker};
}

bool parseMaintenanceAnswer(std::string_view answer, std::int64_t& since) {
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.remove_suffix(1);
    // At most 14 digits can follow the marker, so the sum below cannot overflow 64 bits.
    if (answer.size() < 2 || answer.size() >= maintenanceAnswerLimit ||
        answer.front() != contract::serversClosedMarker)
        return false;
    std::int64_t value = 0;
    for (const char c : answer.substr(1)) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    since = value;
    return true;
}

// From 1000 to 1179 is 179 / 60 = 2 minutes; a clock behind `since` still gives 1.
std::int64_t maintenanceMinutes(std::int64_t since, std::int64_t now) {
    return std::max<std::int64_t>(1, (now - since) / 60);
}

}  // namespace launcher
