/*
 * Fetches files from the update server and accepts them only if their MD5 matches the one the
 * server publishes beside them under the same name plus ".md5". fileNeedUpdate compares a local
 * file with that digest, and downloadFile receives a body in memory, checks it and then writes it.
 * Byte counts go into the shared ProgressState, whose shutdown flag also ends a running transfer.
 * Failures are logged here and reach the caller as a plain result.
 */
#include "launcher/fileDownload.h"

#include "http/httpcurl.h"
#include "kernel/logs.h"
#include "launcher/httpconn.h"
#include "launcher/progressState.h"
#include "platform/files.h"
#include "platform/gamePath.h"

#include <algorithm>
#include <limits>

namespace launcher {
namespace {

// Checksum characters are not validated: anything but a hex digit counts as 0, so a page that
// is no checksum simply yields a digest that matches nothing.
std::uint8_t nibble(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return 0;
}

std::string checksumResource(std::string_view name) {
    return std::string(name) + ".md5";
}

}  // namespace

// Returns the length of the answer, or checksumUnavailable if the request fails or the text is too
// short. `digest` is written only on success, so callers must test the result before they use it.
std::int32_t queryFileMD5(const UpdateServer& server, std::string_view resource, Md5Digest& digest) {
    http::HttpSyncRequest request;
    long httpCode = 0;
    if (request.send(server.baseAddress + std::string(resource), &httpCode) != 0) {
        LOG(LL_EMERGENCE, "md5 file failed httpCode: %i", static_cast<int>(httpCode));
        return checksumUnavailable;
    }
    const std::string& answer = request.body();
    if (answer.size() < checksumTextLength) {
        // Fewer than 32 characters carry no complete digest; a guessed one would be compared.
        LOG(LL_EMERGENCE, "md5 file too short: %i characters", static_cast<int>(answer.size()));
        return checksumUnavailable;
    }
    for (std::size_t i = 0; i < digest.bytes.size(); ++i) {
        // Two characters make one byte, the high half first: "a7" gives (10 << 4) | 7 = 0xA7.
        // Characters after the 32nd are ignored, so a line end does no harm.
        digest.bytes[i] = static_cast<std::uint8_t>((nibble(answer[2 * i]) << 4) | nibble(answer[2 * i + 1]));
    }
    // Capped one below checksumUnavailable, so that a very long answer can neither equal that
    // value nor overflow the 32-bit result.
    return static_cast<std::int32_t>(
        std::min<std::size_t>(answer.size(), static_cast<std::size_t>(checksumUnavailable - 1)));
}

// Every doubt counts as yes: a local file that cannot be read or a checksum that cannot be fetched
// both ask for an update. An unreadable file is settled before the server is contacted.
bool fileNeedUpdate(const UpdateServer& server, std::string_view name) {
    const auto content = platform::readWholeFile(platform::fromGamePath(name), platform::ShareRead | platform::ShareWrite);
    if (!content) {
        return true;
    }
    Md5Digest serverDigest;
    if (queryFileMD5(server, checksumResource(name), serverDigest) == checksumUnavailable) {
        LOG(LL_ERROR, "Requested resource checksum is not available %s", std::string(name).c_str());
        return true;
    }
    return md5Of(*content) != serverDigest;
}

// Leaves the whole body on `complete` and an empty one on `shutdown`. After a failed receive it
// keeps the chunks that arrived in full, so the caller must go by the result and not by the size.
// A length of 0 is complete at once.
BodyResult receiveBodyInChunks(HttpConnection& connection, std::int32_t length, ProgressState& progress,
                               std::vector<std::uint8_t>& body) {
    body.clear();
    // Must come before the cast, which would turn -1 into the largest size_t.
    if (length < 0) {
        return BodyResult::failed;
    }
    const auto wanted = static_cast<std::size_t>(length);
    // Has to precede the first setProgressDone, which divides by this total.
    progress.setTransfer(length);
    bool reserved = true;
    try {
        // The length comes from the server, so a size that cannot be allocated is an ordinary
        // failure here. With the room reserved, the resizes below neither reallocate nor move the
        // data.
        body.reserve(wanted);
    } catch (const std::exception&) {
        reserved = false;
    }
    if (!reserved) {
        LOG(LL_ERROR, "Cannot reserve %i bytes for a download", length);
        return BodyResult::failed;
    }
    while (body.size() < wanted) {
        // Polled once per chunk, so a shutdown waits for the chunk being received but not for the
        // rest of the file.
        if (progress.shutdownRequested.load()) {
            body.clear();
            body.shrink_to_fit();
            return BodyResult::shutdown;
        }
        const std::size_t start = body.size();
        // The last chunk is cut to what is left, so the loop ends at exactly `wanted` bytes.
        const std::size_t chunk = std::min(downloadChunkBytes, wanted - start);
        body.resize(start + chunk);
        if (!connection.receiveAll(std::span<std::uint8_t>(body.data() + start, chunk))) {
            // Takes back the space of the chunk that did not arrive in full.
            body.resize(start);
            return BodyResult::failed;
        }
        progress.setProgressDone(static_cast<std::int64_t>(body.size()));
    }
    return BodyResult::complete;
}

// Returns true only once the file is written. The body is held in memory until its digest has
// matched, so a broken transfer never reaches the old file.
bool downloadFile(const UpdateServer& server, ProgressState& progress, std::optional<std::string_view> folder,
                  std::string_view name) {
    const std::string nameText(name);
    platform::Path localPath = platform::fromGamePath(name);
    if (folder) {
        const platform::Path folderPath = platform::fromGamePath(*folder);
        (void)platform::createDirectories(folderPath);  // a failure shows when the file is written
        localPath = folderPath / localPath;
    }
    const auto notAvailable = [&nameText] { LOG(LL_ERROR, "Requested resource is not available %s", nameText.c_str()); };

    std::vector<std::uint8_t> body;
    {
        // The block ends the connection's life before the checksum is requested; only `body` is
        // needed after it.
        HttpConnection connection(server.baseAddress, server.proxy);
        const std::int32_t length = connection.query(server.baseAddress, name, std::string_view{}, false);
        // A length of 0 is refused as well, so an empty file on the server counts as not
        // available.
        if (length < 1) {
            notAvailable();
            return false;
        }
        switch (receiveBodyInChunks(connection, length, progress, body)) {
        case BodyResult::complete:
            break;
        case BodyResult::shutdown:
            // No log entry, since a shutdown is not an error of the resource.
            return false;
        case BodyResult::failed:
            notAvailable();
            return false;
        }
    }

    Md5Digest expected;
    if (queryFileMD5(server, checksumResource(name), expected) == checksumUnavailable) {
        LOG(LL_ERROR, "Cannot obtain checksum for file %s", nameText.c_str());
        return false;
    }
    if (md5Of(body) != expected) {
        LOG(LL_ERROR, "Checksums are not equal %s", nameText.c_str());
        return false;
    }
    // Written to a temporary sibling and renamed over the old file, so a failure at any point
    // leaves the old file whole.
    if (!platform::writeWholeFile(localPath, body)) {
        LOG(LL_ERROR, "Failed to write %s", localPath.string().c_str());
        return false;
    }
    return true;
}

// Appends to `out` without clearing it, and the result tells whether `out` holds anything at all.
// Names already in it therefore count too.
bool companionFilesNeedingUpdate(const UpdateServer& server, std::span<const std::string> companionFiles,
                                 std::vector<std::string>& out) {
    for (const std::string& name : companionFiles) {
        if (fileNeedUpdate(server, name)) {
            out.push_back(name);
        }
    }
    return !out.empty();
}

}  // namespace launcher
