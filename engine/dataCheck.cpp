#include "engine/dataCheck.h"

#include <array>

#include "archive/archiveFile.h"
#include "archive/kvcdContainer.h"
#include "archive/tableOfContents.h"
#include "kernel/logs.h"
#include "engine/progressState.h"
#include "platform/gamePath.h"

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
    if (!readArchive(path, archive, true) || !verifyArchiveContents(archive))
        return false;
    return archive.header.tocIdentity == record.identity;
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
    std::uint64_t total = 0;
    for (const TocFileRecord& record : records)
        total += record.size;
    std::uint64_t done = 0;

    context.gameFiles.clear();
    for (const TocFileRecord& record : records)
        context.gameFiles.push_back(record.path);

    bool timesRefreshed = false;
    for (std::size_t index = 0; index < records.size(); ++index) {
        const TocFileRecord& record = records[index];
        auto path = platform::resolveGamePath(context.root, std::u16string_view(record.path));
        if (!path)
            return false;
        auto file = platform::File::open(*path, platform::Access::Read, platform::Disposition::OpenExisting,
                                         platform::ShareRead | platform::ShareWrite);
        if (!file)
            return false;
        auto size = file->size();
        if (!size || *size != record.size)
            return false;
        auto writeTime = file->lastWriteTime();
        if (!writeTime)
            return false;

        const bool unchanged = *writeTime == record.lastWriteTime;
        if (!full && unchanged)
            continue;

        bool matches = false;
        if (record.kind == kTocArchive) {
            matches = full ? archiveContentMatches(*path, record) : archiveHeaderMatches(*file, record);
        } else {
            matches = contentMatches(*file, record.size, record.identity);
        }
        if (!matches)
            return false;

        if (!unchanged) {
            image.setLastWriteTime(index, *writeTime);
            timesRefreshed = true;
        }
        if (full) {
            done += record.size;
            context.progress.setFraction(
                total == 0 ? 1.0f
                           : static_cast<float>(static_cast<double>(done) / static_cast<double>(total)));
            if (context.progress.shutdownRequested.load())
                return true;
        }
    }

    if (!full) {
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
    }
    return true;
}

}  // namespace launcher
