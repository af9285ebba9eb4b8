#include "engine/dataCheck.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/archiveFile.h"
#include "archive/kvcdContainer.h"
#include "archive/tableOfContents.h"
#include "kernel/logs.h"
#include "engine/progressState.h"
#include "platform/gamePath.h"
#include "platform/systemThread.h"

namespace launcher {

namespace {

constexpr std::size_t hashChunkBytes = 1u << 20;

// The whole content must arrive: a file that shrinks while it is read fails.
bool contentMatches(platform::File& file, std::uint64_t size, const Md5Digest& expected) {
    Md5Builder md5;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, hashChunkBytes)));
    std::uint64_t left = size;
    while (left > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!file.readExact(std::span(buffer.data(), chunk)))
            return false;
        md5.update(std::span<const std::uint8_t>(buffer.data(), chunk));
        left -= chunk;
    }
    return md5.finish() == expected;
}

bool archiveHeaderMatches(platform::File& file, const TocFileRecord& record) {
    std::array<std::uint8_t, kArchiveHeaderSize> bytes{};
    ArchiveHeader header;
    if (!file.readExact(bytes) || !ArchiveHeader::decode(bytes, header))
        return false;
    return record.size >= header.totalSize && header.tocIdentity == record.identity;
}

bool archiveContentMatches(const platform::Path& path, const TocFileRecord& record) {
    Archive archive;
    // Entry MD5s, the file MD5 and the identity recomputed as the writer computes it (flags bit
    // 31, the lower-level marker, cleared), so archives built at a lower level pass too.
    if (!readAndVerifyArchive(path, archive))
        return false;
    return archive.header.tocIdentity == record.identity;
}

// One file of the full check: there, of the recorded size, and its whole content as recorded.
bool fileMatchesFully(const platform::Path& root, const TocFileRecord& record) {
    auto path = platform::resolveGamePath(root, std::u16string_view(record.path));
    if (!path)
        return false;
    auto file = platform::File::open(*path, platform::Access::Read, platform::Disposition::OpenExisting,
                                     platform::ShareRead | platform::ShareWrite);
    if (!file)
        return false;
    auto size = file->size();
    if (!size || *size != record.size || !file->lastWriteTime())
        return false;
    if (record.kind == kTocArchive)
        return archiveContentMatches(*path, record);
    return contentMatches(*file, record.size, record.identity);
}

void reportDone(DataCheckContext& context, std::uint64_t done, std::uint64_t total) {
    context.progress.setFraction(
        total == 0 ? 1.0f : static_cast<float>(static_cast<double>(done) / static_cast<double>(total)));
}

// The full check spread over a pool of workers, one per core, each taking the next file in
// table order. This thread reports progress and polls for shutdown after every finished file; a
// failure or a shutdown lets the workers end after the file they are on. A shutdown seen before
// any failure answers true, as the worker ends right after.
bool checkAllFiles(const std::vector<TocFileRecord>& records, DataCheckContext& context) {
    std::uint64_t total = 0;
    for (const TocFileRecord& record : records)
        total += record.size;
    std::uint64_t done = 0;

    std::mutex mutex;
    std::condition_variable finished;
    std::size_t next = 0;    // the next file to take
    std::size_t active = 0;  // files being checked
    bool stop = false;
    bool failed = false;
    std::vector<std::uint64_t> doneSizes;  // sizes of the files found intact since the last report

    const auto work = [&] {
        std::unique_lock lock(mutex);
        while (!stop && !failed && next < records.size()) {
            const TocFileRecord& record = records[next++];
            ++active;
            lock.unlock();
            const bool matches = fileMatchesFully(context.root, record);
            lock.lock();
            --active;
            if (matches)
                doneSizes.push_back(record.size);
            else
                failed = true;
            finished.notify_one();
        }
    };

    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<platform::SystemThread> workers;
    for (std::size_t i = 0; i < std::min(cores, records.size()); ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (workers.empty()) {
        // No thread could start: the files are checked in turn right here.
        for (const TocFileRecord& record : records) {
            if (!fileMatchesFully(context.root, record))
                return false;
            done += record.size;
            reportDone(context, done, total);
            if (context.progress.shutdownRequested.load())
                return true;
        }
        return true;
    }

    bool answer = true;
    std::unique_lock lock(mutex);
    for (;;) {
        finished.wait(
            lock, [&] { return !doneSizes.empty() || failed || (next >= records.size() && active == 0); });
        // Workers run ahead of the reports: a failure they found after the shutdown came does
        // not count, as a check in turn would have stopped before that file.
        if (context.progress.shutdownRequested.load())
            break;
        if (failed) {
            answer = false;
            break;
        }
        std::vector<std::uint64_t> sizes;
        sizes.swap(doneSizes);
        lock.unlock();
        bool shutdown = false;
        for (const std::uint64_t size : sizes) {
            done += size;
            reportDone(context, done, total);
            shutdown = context.progress.shutdownRequested.load();
            if (shutdown)
                break;
        }
        lock.lock();
        if (shutdown || (next >= records.size() && active == 0 && doneSizes.empty() && !failed))
            break;
    }
    stop = true;
    lock.unlock();
    for (platform::SystemThread& worker : workers)
        worker.join();
    return answer;
}

}  // namespace

bool checkData(bool full, DataCheckContext& context) {
    const platform::Path tocPath = context.root / kTocFileName;
    auto tocFile = platform::readWholeFile(tocPath, platform::ShareRead | platform::ShareWrite);
    TocImage image;
    if (!tocFile || !image.load(*tocFile))
        return false;
    if (image.dataIdentity() != context.installedDigest)
        return false;

    const std::vector<TocFileRecord> records = image.records();
    context.gameFiles.clear();
    for (const TocFileRecord& record : records)
        context.gameFiles.push_back(record.path);
    if (full)
        return checkAllFiles(records, context);

    bool timesRefreshed = false;
    for (std::size_t index = 0; index < records.size(); ++index) {
        const TocFileRecord& record = records[index];
        auto path = platform::resolveGamePath(context.root, std::u16string_view(record.path));
        if (!path)
            return false;
        // One look at the size and time decides for nearly every file; only a changed one is opened.
        const auto status = platform::fileStatus(*path);
        if (!status || status->size != record.size)
            return false;
        if (status->lastWriteTime == record.lastWriteTime)
            continue;
        auto file = platform::File::open(*path, platform::Access::Read, platform::Disposition::OpenExisting,
                                         platform::ShareRead | platform::ShareWrite);
        if (!file)
            return false;
        const bool matches = record.kind == kTocArchive ? archiveHeaderMatches(*file, record)
                                                        : contentMatches(*file, record.size, record.identity);
        if (!matches)
            return false;
        image.setLastWriteTime(index, status->lastWriteTime);
        timesRefreshed = true;
    }

    if (image.rebuildMarker() != 0) {
        (void)BuildTOC(context.gameFiles, context.root);
    } else if (timesRefreshed) {
        std::vector<std::uint8_t> packed;
        if (!packContainer(packed, image.bytes(), kTocFileAlignment))
            return false;
        if (!platform::writeWholeFile(tocPath, packed)) {
            LOG(LL_ERROR, "Failed to write %s", tocPath.string().c_str());
            return false;
        }
    }
    if (context.compareCompanions) {
        for (const std::string& name : context.companionFiles) {
            if (fileNeedUpdate(context.server, name))
                return false;
        }
    }
    return true;
}

}  // namespace launcher
