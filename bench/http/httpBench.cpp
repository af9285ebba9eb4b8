// Checksummed single-file download against curl, from the same nginx on loopback in the same run.
//   VELMORA_BENCH_HTTP_SIZE  file size (default 512M; K, M, G suffixes)
//   VELMORA_BENCH_RUNS       rounds (default 2)
// Each round, in child processes: `curl -o` of the URL; the same followed by an fsync of the
// file (downloadFile makes its file durable before the rename); `downloadFile` (8192-byte
// chunks, the checksum request, MD5, atomic replace). Wall time, CPU seconds and peak resident
// memory of each, and the ratios. Then the download's stages one by one: receiving into memory,
// MD5 of the whole buffer, writing the file.
// Every run starts right after a child has touched and released as much memory as the file:
// in a virtual machine that hands freed memory back to its host, the first process to touch
// it again pays the host's page faults (measured here: 1.5 to 3 s for 512 MiB), and without the
// warm-up whichever run comes first after a large release would carry that cost alone. The
// warm-up takes huge pages as downloadFile does; a run after a warm-up with small pages still
// pays for assembling huge ones.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/md5.h"
#include "engine/fileDownload.h"
#include "http/httpconn.h"
#include "engine/progressState.h"
#include "platform/files.h"
#include "support/benchEnv.h"
#include "support/benchRun.h"
#include "support/byteStream.h"
#include "support/nginxServer.h"
#include "support/scratchFolder.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kFileName = "bench.bin";

bool writeSample(const fs::path& folder, uint64_t size) {
    benchsupport::ByteStream stream(0x5eedu);
    Md5Builder digest;
    if (!stream.writeFile(folder / kFileName, size,
                          [&](std::span<const uint8_t> block) { digest.update(block); }))
        return false;
    const std::string hex = digest.finish().toHex();
    return platform::writeWholeFile(folder / (std::string(kFileName) + ".md5"), hex).ok();
}

bool fsyncFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void warmUp(uint64_t size) {
    (void)benchsupport::runInChild([size] {
        void* area = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            return false;
        (void)::madvise(area, size, MADV_HUGEPAGE);  // the kind of memory downloadFile takes
        std::memset(area, 1, size);
        return true;
    });
}

// The download's steps apart, in one child, printed from there: receiving in 8192-byte chunks
// into fresh memory as downloadFile does (anonymous pages with the huge-page hint), the MD5 pass,
// and the atomic replace (temporary file, fsync, rename).
bool stages(const launcher::UpdateServer& server, const fs::path& out, uint64_t size) {
    void* area = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return false;
    (void)::madvise(area, size, MADV_HUGEPAGE);
    const std::span<uint8_t> body(static_cast<uint8_t*>(area), size);
    launcher::ProgressState progress;
    auto start = std::chrono::steady_clock::now();
    {
        launcher::HttpConnection connection(server.baseAddress);
        if (connection.query(server.baseAddress, kFileName, {}, false) != int32_t(size))
            return false;
        for (size_t done = 0; done < size; done += launcher::downloadChunkBytes) {
            if (!connection.receiveAll(
                    body.subspan(done, std::min<size_t>(launcher::downloadChunkBytes, size - done))))
                return false;
            progress.setProgressDone(int64_t(done));
        }
    }
    const double receive = benchsupport::secondsSince(start);
    start = std::chrono::steady_clock::now();
    const Md5Digest digest = md5Of(body);
    const double hash = benchsupport::secondsSince(start);
    start = std::chrono::steady_clock::now();
    const bool written = platform::writeWholeFile(out / "stages.bin", body).ok();
    const double write = benchsupport::secondsSince(start);
    const double mb = double(size) / 1e6;
    std::printf(
        "  stages: receive %.2f s (%.0f MB/s), MD5 %.2f s (%.0f MB/s), write+fsync+rename %.2f s "
        "(%.0f MB/s) [%s]\n",
        receive, mb / receive, hash, mb / hash, write, mb / write, digest.toHex().substr(0, 8).c_str());
    return written;
}

}  // namespace

int main() {
    uint64_t size = 0;
    if (!benchsupport::byteCountFromEnv("VELMORA_BENCH_HTTP_SIZE", 512ull << 20, size))
        return 2;
    if (size > uint64_t(INT32_MAX)) {
        std::fprintf(stderr, "VELMORA_BENCH_HTTP_SIZE: a download is at most 2 GiB - 1\n");
        return 2;
    }
    int runs = 0;
    if (!benchsupport::runsFromEnv(runs))
        return 2;

    const benchsupport::ScratchFolder scratch("velmora-http-bench");
    if (!scratch.created())
        return 1;
    const fs::path& root = scratch.path();
    const fs::path served = root / "www";
    const fs::path out = root / "out";
    fs::create_directories(served);
    fs::create_directories(out);
    if (!writeSample(served, size)) {
        std::fprintf(stderr, "cannot write the sample file\n");
        return 1;
    }
    testsupport::NginxServer nginx(served);
    if (!nginx.running()) {
        std::fprintf(stderr, "nginx did not start: %s\n", nginx.errorLog().c_str());
        return 1;
    }
    const launcher::UpdateServer server{nginx.baseAddress(), {}};
    const std::string url = "http://" + nginx.baseAddress() + kFileName;
    const double bytes = double(size);
    std::printf("HTTP download of %.1f MiB from nginx on loopback, %d rounds\n", bytes / (1 << 20), runs);

    int status = 0;
    for (int round = 1; round <= runs; ++round) {
        std::printf(" round %d\n", round);
        const fs::path curlFile = out / "curl.bin";
        warmUp(size);
        benchsupport::ChildRun curl =
            benchsupport::runProgram({"curl", "-s", "-f", "-o", curlFile.string(), url});
        curl.ok = curl.ok && fs::file_size(curlFile) == size;
        benchsupport::printRun("curl -o", curl, bytes);
        fs::remove(curlFile);
        benchsupport::settle(out);

        warmUp(size);
        const auto syncedStart = std::chrono::steady_clock::now();
        benchsupport::ChildRun synced =
            benchsupport::runProgram({"curl", "-s", "-f", "-o", curlFile.string(), url});
        synced.ok = synced.ok && fsyncFile(curlFile);
        synced.seconds = benchsupport::secondsSince(syncedStart);
        benchsupport::printRun("curl -o, then fsync", synced, bytes);
        fs::remove(curlFile);
        benchsupport::settle(out);

        warmUp(size);
        benchsupport::ChildRun ours = benchsupport::runInChild([&] {
            if (::chdir(out.c_str()) != 0)
                return false;
            launcher::ProgressState progress;
            return launcher::downloadFile(server, progress, std::nullopt, kFileName);
        });
        ours.ok = ours.ok && fs::exists(out / kFileName) && fs::file_size(out / kFileName) == size;
        benchsupport::printRun("downloadFile (MD5, fsync, rename)", ours, bytes);
        fs::remove(out / kFileName);
        benchsupport::settle(out);

        std::printf(
            "  ratio downloadFile / curl: time %.2f (vs curl+fsync %.2f), cpu %.2f, peak memory %.1f\n",
            ours.seconds / curl.seconds, ours.seconds / synced.seconds, ours.cpuSeconds / curl.cpuSeconds,
            double(ours.peakKiB) / double(curl.peakKiB));
        warmUp(size);
        const benchsupport::ChildRun parts =
            benchsupport::runInChild([&] { return stages(server, out, size); });
        fs::remove(out / "stages.bin");
        benchsupport::settle(out);
        if (!curl.ok || !synced.ok || !ours.ok || !parts.ok) {
            std::fprintf(stderr, "a download failed in round %d\n", round);
            status = 1;
        }
    }
    return status;
}
