#include "engine/fileDownload.h"

#include "archive/backgroundMd5.h"
#include "archive/fileMd5.h"
#include "contract/checksumText.h"
#include "engine/checksumAnswer.h"
#include "http/httpcurl.h"
#include "kernel/logs.h"
#include "http/httpconn.h"
#include "engine/progressState.h"
#include "engine/releaseVerification.h"
#include "platform/files.h"
#include "platform/gamePath.h"
#include "platform/systemThread.h"
#include "platform/virtualMemory.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace launcher {
namespace {

// A whole downloaded file is held in memory until it is verified, in pages taken straight from
// the system rather than a vector: the pages arrive zeroed, so nothing fills them before the
// socket does, and transparent huge pages make first touching hundreds of MiB take a few hundred
// page faults instead of one per 4 KiB (that, not the copying, dominated large downloads). The
// pages go back to the system as soon as the download is done with.
using DownloadBuffer = platform::PageBuffer;

// Fills `into` from the connection in chunks of at most 8192 bytes, checking for shutdown before
// each and reporting progress after each; `arrived` hears of the bytes received so far.
BodyResult receiveChunks(HttpConnection& connection, std::span<std::uint8_t> into, ProgressState& progress,
                         const std::function<void(std::size_t)>& arrived = {}) {
    std::size_t received = 0;
    while (received < into.size()) {
        if (progress.shutdownRequested.load()) {
            return BodyResult::shutdown;
        }
        const std::size_t chunk = std::min(downloadChunkBytes, into.size() - received);
        if (!connection.receiveAll(into.subspan(received, chunk))) {
            return BodyResult::failed;
        }
        received += chunk;
        if (arrived)
            arrived(received);
        progress.setProgressDone(static_cast<std::int64_t>(received));
    }
    return BodyResult::complete;
}

// Hashes and writes a body while it is still arriving, so that neither waits for the whole
// download: the MD5 on one helper thread, the file on another. The file goes to a temporary
// sibling that replaces the local file only when keep(true) says so, after the checks; until then
// the local file is untouched, and without keep(true) the temporary is removed.
class BodyFollower {
public:
    BodyFollower(std::span<const std::uint8_t> body, const platform::Path& path)
        : body_(body), path_(path), hashing_(md5_) {
        try {
            writer_ = platform::SystemThread([this] { written_ = write(path_); });
        } catch (const std::system_error&) {
            alone_ = true;  // no thread: the whole body is written once it is kept
        }
    }
    ~BodyFollower() { (void)keep(false); }
    BodyFollower(const BodyFollower&) = delete;
    BodyFollower& operator=(const BodyFollower&) = delete;

    // The body's first `count` bytes are in place. Handed on in steps, to wake the helpers seldom.
    void arrived(std::size_t count) {
        if (count - hashed_ < followStep && count != body_.size())
            return;
        hashing_.add(body_.subspan(hashed_, count - hashed_));
        hashed_ = count;
        {
            const std::lock_guard lock(mutex_);
            arrived_ = count;
        }
        changed_.notify_one();
    }

    // The MD5 of the whole body (every byte must have arrived).
    Md5Digest digest() {
        hashing_.complete();
        return md5_.finish();
    }

    // Ends the file: renamed over the local file with true, removed with false. The result of
    // writing and replacing (ECANCELED when not kept).
    platform::Status keep(bool wanted) {
        if (alone_) {
            alone_ = false;
            written_ = wanted ? platform::writeWholeFile(path_, body_) : platform::Status::failure(ECANCELED);
        }
        if (!writer_.joinable())
            return written_;
        {
            const std::lock_guard lock(mutex_);
            decided_ = true;
            kept_ = wanted;
        }
        changed_.notify_one();
        writer_.join();
        return written_;
    }

private:
    static constexpr std::size_t followStep = 1u << 20;

    platform::Status write(const platform::Path& path) {
        return platform::writeWholeFileStreamed(path, [this](const platform::ChunkWriter& writeChunk) {
            std::size_t done = 0;
            std::unique_lock lock(mutex_);
            for (;;) {
                changed_.wait(lock, [&] { return arrived_ > done || decided_; });
                if (arrived_ > done) {
                    const std::size_t until = arrived_;
                    lock.unlock();
                    const bool ok = writeChunk(body_.subspan(done, until - done));
                    lock.lock();
                    if (!ok)
                        return false;
                    done = until;
                    continue;
                }
                return kept_ && done == body_.size();
            }
        });
    }

    std::span<const std::uint8_t> body_;
    platform::Path path_;
    bool alone_ = false;
    Md5Builder md5_;
    BackgroundMd5 hashing_;
    std::size_t hashed_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t arrived_ = 0;
    bool decided_ = false;
    bool kept_ = false;
    platform::Status written_;
    platform::SystemThread writer_;
};

}  // namespace

std::int32_t queryFileMD5(const UpdateServer& server, std::string_view resource, Md5Digest& digest) {
    http::HttpSyncRequest request;
    long httpCode = 0;
    if (request.send(server.baseAddress + std::string(resource), &httpCode) != 0) {
        LOG(LL_EMERGENCE, "md5 file failed httpCode: %i", static_cast<int>(httpCode));
        return checksumUnavailable;
    }
    const std::string& answer = request.body();
    const std::optional<Md5Digest> parsed = parseFileChecksum(answer);
    if (!parsed) {
        // Fewer than 32 characters carry no complete digest; a guessed one would be compared.
        LOG(LL_EMERGENCE, "md5 file too short: %i characters", static_cast<int>(answer.size()));
        return checksumUnavailable;
    }
    digest = *parsed;
    return static_cast<std::int32_t>(
        std::min<std::size_t>(answer.size(), static_cast<std::size_t>(checksumUnavailable - 1)));
}

bool fileNeedUpdate(const UpdateServer& server, std::string_view name) {
    const std::optional<Md5Digest> local =
        md5OfFile(platform::fromGamePath(name), platform::ShareRead | platform::ShareWrite);
    if (!local) {
        return true;
    }
    Md5Digest serverDigest;
    if (queryFileMD5(server, contract::checksumResourceName(name), serverDigest) == checksumUnavailable) {
        LOG(LL_ERROR, "Requested resource checksum is not available %s", std::string(name).c_str());
        return true;
    }
    return *local != serverDigest;
}

BodyResult receiveBodyInChunks(HttpConnection& connection, std::int32_t length, ProgressState& progress,
                               std::vector<std::uint8_t>& body) {
    body.clear();
    if (length < 0) {
        return BodyResult::failed;
    }
    progress.setTransfer(length);
    try {
        body.resize(static_cast<std::size_t>(length));
    } catch (const std::exception&) {
        LOG(LL_ERROR, "Cannot reserve %i bytes for a download", length);
        return BodyResult::failed;
    }
    const BodyResult result = receiveChunks(connection, body, progress);
    if (result != BodyResult::complete) {
        body.clear();
        body.shrink_to_fit();
    }
    return result;
}

bool downloadFile(const UpdateServer& server, ProgressState& progress, std::optional<std::string_view> folder,
                  std::string_view name) {
    const std::string nameText(name);
    platform::Path localPath = platform::fromGamePath(name);
    if (folder) {
        const platform::Path folderPath = platform::fromGamePath(*folder);
        (void)platform::createDirectories(folderPath);  // a failure shows when the file is written
        localPath = folderPath / localPath;
    }
    const auto notAvailable = [&nameText] {
        LOG(LL_ERROR, "Requested resource is not available %s", nameText.c_str());
    };

    DownloadBuffer buffer;
    std::span<const std::uint8_t> body;
    std::optional<BodyFollower> follower;
    {
        HttpConnection connection(server.baseAddress, server.proxy);
        const std::int32_t length = connection.query(server.baseAddress, name, std::string_view{}, false);
        if (length < 1) {
            notAvailable();
            return false;
        }
        const auto wanted = static_cast<std::size_t>(length);
        progress.setTransfer(length);
        if (!buffer.allocate(wanted)) {
            LOG(LL_ERROR, "Cannot reserve %i bytes for a download", length);
            notAvailable();
            return false;
        }
        body = buffer.bytes(wanted);
        follower.emplace(body, localPath);
        switch (receiveChunks(connection, buffer.bytes(wanted), progress,
                              [&](std::size_t received) { follower->arrived(received); })) {
            case BodyResult::complete:
                break;
            case BodyResult::shutdown:
                return false;
            case BodyResult::failed:
                notAvailable();
                return false;
        }
    }

    Md5Digest expected;
    if (queryFileMD5(server, contract::checksumResourceName(name), expected) == checksumUnavailable) {
        LOG(LL_ERROR, "Cannot obtain checksum for file %s", nameText.c_str());
        return false;
    }
    if (follower->digest() != expected) {
        LOG(LL_ERROR, "Checksums are not equal %s", nameText.c_str());
        return false;
    }
    if (releaseKeys().checking) {
        const std::vector<std::uint8_t> signatureFile = fetchSignature(server, name);
        if (!acceptSigned(releaseKeys(), name, body, signatureFile))
            return false;
        // The updater checks the signature again before it moves the file into place.
        if (folder && !platform::writeWholeFile(signatureSibling(localPath), signatureFile)) {
            LOG(LL_ERROR, "Failed to write %s", signatureSibling(localPath).string().c_str());
            return false;
        }
    }
    // Written to a temporary sibling as it arrived and renamed over the old file only now, so a
    // failure at any point leaves the old file whole.
    if (!follower->keep(true)) {
        LOG(LL_ERROR, "Failed to write %s", localPath.string().c_str());
        return false;
    }
    return true;
}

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
