// Checksummed downloads from nginx into a temporary installation folder: comparisons with the
// server's checksum, chunked progress, and every way a download can fail without touching the
// local file.

#include "engine/fileDownload.h"
#include "engine/progressState.h"
#include "support/logCapture.h"
#include "support/nginxServer.h"
#include "support/scriptedServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testsupport::LogCapture;
using testsupport::ScriptedConnection;
using testsupport::ScriptedServer;

// The term `i * 7` repeats every 256 bytes, so `i / 251` is added to shift each repetition. Bytes
// 8192 apart differ by 32 or 33, which makes swapped or repeated download chunks visible. With
// seed 0 the bytes start 0, 7, 14, and byte 251 is 222 (1758 modulo 256).
std::string bytesOfSize(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    }
    return bytes;
}

std::string md5Hex(const std::string& bytes) {
    return md5Of(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size()))
        .toHex();
}

// The temporary stream closes at the end of the statement, so the file is complete before the
// server or the code under test reads it. The parent folder must exist; a failed write is not
// reported.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty content
// also proves that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts progress notifications and can request shutdown from inside one of them, which places the
// request at an exact chunk.
class CountingObserver final : public ProgressObserver {
public:
    explicit CountingObserver(ProgressState& progress, int shutdownAfter = -1)
        : progress_(progress), shutdownAfter_(shutdownAfter) {}
    void progressChanged() override {
        // The count is raised before the comparison, so the first call is 1 and the values -1 and
        // 0 never trigger a shutdown.
        if (++calls == shutdownAfter_) {
            progress_.shutdownRequested = true;
        }
    }
    int calls = 0;

private:
    ProgressState& progress_;
    int shutdownAfter_;
};

// The update server's folder and an installation folder that is the current folder.
class FileDownload : public ::testing::Test {
protected:
    // The folder name holds the process id, so test programs running side by side do not share it.
    // Removing it first clears what an earlier run with the same id may have left.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("velmora-download-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        served_ = root_ / "server";
        install_ = root_ / "install";
        fs::create_directories(served_);
        fs::create_directories(install_);
        previous_ = fs::current_path();
        // Downloads are given names relative to the current folder, so this makes them land in the
        // installation folder.
        fs::current_path(install_);
        server_ = std::make_unique<testsupport::NginxServer>(served_);
        // A fatal failure here makes the test body be skipped, while TearDown still runs and
        // restores the current folder.
        ASSERT_TRUE(server_->running()) << server_->errorLog();
        update_.baseAddress = server_->baseAddress();
    }
    void TearDown() override {
        // The server is stopped and the current folder left before the tree that holds both is
        // deleted.
        server_.reset();
        fs::current_path(previous_);
        fs::remove_all(root_);
    }

    // Publishes `name` with its checksum file.
    void publish(const std::string& name, const std::string& content) {
        writeFile(served_ / name, content);
        writeFile(served_ / (name + ".md5"), md5Hex(content));
    }
    std::vector<std::string> installedNames() const {
        std::vector<std::string> names;
        // Folders are listed too, so a leftover folder would show as well as a leftover file. The
        // iteration order is unspecified, hence the sort.
        for (const auto& entry : fs::recursive_directory_iterator(install_)) {
            names.push_back(fs::relative(entry.path(), install_).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_, served_, install_, previous_;
    std::unique_ptr<testsupport::NginxServer> server_;
    UpdateServer update_;
    ProgressState progress_;
};

TEST_F(FileDownload, QueryFileMD5DecodesTheFirst32CharactersInEitherCase) {
    writeFile(served_ / "roreravuru.exe.md5", "00112233445566778899AABBCCDDEEFF@");
    writeFile(served_ / "short.md5", "00112233445566778899aabbccddee");  // 30 characters
    Md5Digest digest;
    // The result is the length of the whole answer, 32 digits and the "@", although only the
    // digits are decoded.
    EXPECT_EQ(queryFileMD5(update_, "roreravuru.exe.md5", digest), 33);
    EXPECT_EQ(digest.toHex(), "00112233445566778899aabbccddeeff");

    LogCapture log;
    EXPECT_EQ(queryFileMD5(update_, "short.md5", digest), checksumUnavailable);
    EXPECT_EQ(digest.toHex(), "00112233445566778899aabbccddeeff");  // untouched

    // Nothing is expected to listen on port 1, so there is no HTTP answer at all and the logged
    // code is 0, unlike the short file above, which did arrive.
    UpdateServer nowhere{"127.0.0.1:1/", ""};
    EXPECT_EQ(queryFileMD5(nowhere, "x.md5", digest), checksumUnavailable);
    EXPECT_TRUE(log.contains("md5 file failed httpCode: 0"));
}

TEST_F(FileDownload, FileNeedUpdateComparesWithTheServer) {
    publish("same.dll", "same content");
    publish("changed.dll", "new content");
    writeFile(served_ / "short.dll.md5", "abc");
    writeFile(install_ / "same.dll", "same content");
    writeFile(install_ / "changed.dll", "old content");
    writeFile(install_ / "unlisted.dll", "anything");  // the server has no checksum: 404 page
    writeFile(install_ / "short.dll", "anything");

    LogCapture log;
    EXPECT_FALSE(fileNeedUpdate(update_, "same.dll"));
    EXPECT_TRUE(fileNeedUpdate(update_, "changed.dll"));
    EXPECT_TRUE(fileNeedUpdate(update_, "unlisted.dll"));
    EXPECT_TRUE(fileNeedUpdate(update_, "short.dll"));
    EXPECT_TRUE(log.contains("Requested resource checksum is not available short.dll"));
    // Each of the four files cost one request. The entries may reach the log after the answers
    // reach the client, so the test waits for them.
    EXPECT_EQ(server_->waitForAccessLog(4).size(), 4u);

    // A missing local file needs an update without asking the server.
    EXPECT_TRUE(fileNeedUpdate(update_, "absent.dll"));
    // Gives a stray request time to reach the log; without the pause the count could be read too
    // early to show one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server_->accessLog().size(), 4u);
}

TEST_F(FileDownload, CompanionFilesNeedingUpdateKeepsTheirOrder) {
    publish("vezadaru.dll", "a");
    publish("pcnsl.exe", "b");
    publish("vodaza.exe", "c");
    writeFile(install_ / "vezadaru.dll", "a");
    writeFile(install_ / "pcnsl.exe", "old b");
    // One companion is current, one is outdated and one is missing; the last two are expected in
    // the order of this list.
    const std::vector<std::string> companions = {"vezadaru.dll", "pcnsl.exe", "vodaza.exe"};
    std::vector<std::string> out;
    EXPECT_TRUE(companionFilesNeedingUpdate(update_, companions, out));
    EXPECT_EQ(out, (std::vector<std::string>{"pcnsl.exe", "vodaza.exe"}));

    writeFile(install_ / "pcnsl.exe", "b");
    writeFile(install_ / "vodaza.exe", "c");
    // Emptied so that the check below speaks of the second call alone.
    out.clear();
    EXPECT_FALSE(companionFilesNeedingUpdate(update_, companions, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(FileDownload, DownloadsInChunksAndReplacesTheFile) {
    struct Case {
        std::size_t size;
        int chunks;
    };
    // The sizes lie around the chunk size of 8192: exactly 8192 bytes take one chunk, one byte
    // more takes two, and 3 * 8192 + 5 takes three full chunks and one of 5 bytes. The observer is
    // notified once per chunk.
    for (const Case& c : {Case{1, 1}, Case{8192, 1}, Case{8193, 2}, Case{3 * 8192 + 5, 4}}) {
        const std::string content = bytesOfSize(c.size, static_cast<char>(c.size));
        publish("zozuzured.exe", content);
        writeFile(install_ / "zozuzured.exe", "the old updater");
        // A new state for each size, so the counters and the observer of the previous case play no
        // part.
        ProgressState progress;
        CountingObserver observer(progress);
        progress.setObserver(&observer);
        ASSERT_TRUE(downloadFile(update_, progress, std::nullopt, "zozuzured.exe")) << c.size;
        EXPECT_EQ(readFile(install_ / "zozuzured.exe"), content);
        EXPECT_EQ(observer.calls, c.chunks) << c.size;
        EXPECT_EQ(progress.total.load(), static_cast<std::int64_t>(c.size));
        EXPECT_EQ(progress.done.load(), static_cast<std::int64_t>(c.size));
        EXPECT_FLOAT_EQ(progress.fraction.load(), 1.0f);
    }
    EXPECT_EQ(installedNames(), std::vector<std::string>{"zozuzured.exe"});
}

// On this platform a backslash is an ordinary character in file names, so finding the files in
// nested folders shows that both kinds of separator are translated. The closing separator may be
// present or left out.
TEST_F(FileDownload, DownloadIntoAFolderCreatesItAlongTheWay) {
    publish("vodaza.exe", "client");
    ASSERT_TRUE(downloadFile(update_, progress_, "localupdates\\", "vodaza.exe"));
    EXPECT_EQ(readFile(install_ / "localupdates" / "vodaza.exe"), "client");
    ASSERT_TRUE(downloadFile(update_, progress_, "deeper/a\\b", "vodaza.exe"));
    EXPECT_EQ(readFile(install_ / "deeper" / "a" / "b" / "vodaza.exe"), "client");
}

// Each failure leaves the installed file as it was and no other file behind.
TEST_F(FileDownload, AFailedDownloadNeverTouchesTheLocalFile) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& served)> serve;
        const char* logged;
    };
    const Case cases[] = {
        {"absent", [](const fs::path&) {}, "Requested resource is not available kvadv.dll"},
        {"empty",
         [](const fs::path& s) {
             // The checksum of the empty file is correct, so it is the zero length alone that
             // makes the download fail.
             writeFile(s / "kvadv.dll", "");
             writeFile(s / "kvadv.dll.md5", md5Hex(""));
         },
         "Requested resource is not available kvadv.dll"},
        {"wrong checksum",
         [](const fs::path& s) {
             writeFile(s / "kvadv.dll", "new");
             writeFile(s / "kvadv.dll.md5", md5Hex("other"));
         },
         "Checksums are not equal kvadv.dll"},
        // A 404 page stands in for the missing checksum and matches nothing.
        {"no checksum", [](const fs::path& s) { writeFile(s / "kvadv.dll", "new"); },
         "Checksums are not equal kvadv.dll"},
        {"short checksum",
         [](const fs::path& s) {
             writeFile(s / "kvadv.dll", "new");
             writeFile(s / "kvadv.dll.md5", "0123");
         },
         "Cannot obtain checksum for file kvadv.dll"},
    };
    for (const Case& c : cases) {
        for (const char* file : {"kvadv.dll", "kvadv.dll.md5"}) {
            // Clears what the previous case served; otherwise "no checksum" would find the
            // checksum of the case before it. Removing a file that is not there is no error.
            fs::remove(served_ / file);
        }
        c.serve(served_);
        writeFile(install_ / "kvadv.dll", "installed");
        LogCapture log;
        EXPECT_FALSE(downloadFile(update_, progress_, std::nullopt, "kvadv.dll")) << c.name;
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
        EXPECT_EQ(readFile(install_ / "kvadv.dll"), "installed") << c.name;
        // The exact list also rules out a partial or temporary file beside the old one.
        EXPECT_EQ(installedNames(), std::vector<std::string>{"kvadv.dll"}) << c.name;
    }
}

TEST_F(FileDownload, AFileThatCannotBeWrittenIsReported) {
    publish("kvadv.dll", "new");
    // The inner folder keeps the target from being empty, so it cannot simply be removed to make
    // room for the file.
    fs::create_directories(install_ / "kvadv.dll" / "inside");  // a folder where the file should go
    LogCapture log;
    EXPECT_FALSE(downloadFile(update_, progress_, std::nullopt, "kvadv.dll"));
    EXPECT_TRUE(log.contains("Failed to write kvadv.dll"));
    EXPECT_TRUE(fs::is_directory(install_ / "kvadv.dll" / "inside"));
}

TEST_F(FileDownload, ShutdownStopsBetweenChunksWithoutALogLineOrAFile) {
    publish("vezadaru.x86", bytesOfSize(5 * 8192, 'x'));
    writeFile(install_ / "vezadaru.x86", "installed");
    for (int stopAfter : {0, 2}) {  // before the first chunk, and after the second
        ProgressState progress;
        CountingObserver observer(progress, stopAfter);
        progress.setObserver(&observer);
        // The observer cannot trigger at 0, so for that case the request is made before the
        // download starts. For 2 the observer makes it during the second of five chunks, and the
        // count stays at 2.
        progress.shutdownRequested = stopAfter == 0;
        LogCapture log(LL_ERROR);
        EXPECT_FALSE(downloadFile(update_, progress, std::nullopt, "vezadaru.x86"));
        EXPECT_EQ(observer.calls, stopAfter);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(readFile(install_ / "vezadaru.x86"), "installed");
        EXPECT_EQ(installedNames(), std::vector<std::string>{"vezadaru.x86"});
    }
}

// This test does not use the nginx fixture, so it sets up, enters and removes its own installation
// folder.
TEST(FileDownloadScripted, AConnectionLostInsideTheBodyKeepsTheOldFile) {
    const fs::path install = fs::temp_directory_path() / ("velmora-dl-cut-" + std::to_string(::getpid()));
    fs::create_directories(install);
    const fs::path previous = fs::current_path();
    fs::current_path(install);
    writeFile(install / "pcnsl.exe", "installed");
    {
        ScriptedServer server([](ScriptedConnection& c, int) {
            if (!c.readRequest().empty()) {
                // Announces 20000 bytes and sends half. One chunk of 8192 is complete; the other
                // 1808 bytes do not fill the second, so `done` stays at 8192 while `total` already
                // holds the announced length.
                c.send("HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + std::string(10000, 'p'));
            }
        });
        ProgressState progress;
        LogCapture log;
        EXPECT_FALSE(
            downloadFile(UpdateServer{server.baseAddress(), ""}, progress, std::nullopt, "pcnsl.exe"));
        EXPECT_TRUE(log.contains("Requested resource is not available pcnsl.exe"));
        EXPECT_EQ(progress.total.load(), 20000);
        EXPECT_EQ(progress.done.load(), 8192);
    }
    EXPECT_EQ(readFile(install / "pcnsl.exe"), "installed");
    // Counts the folder's entries: the old file and nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(install), fs::directory_iterator()), 1);
    fs::current_path(previous);
    fs::remove_all(install);
}

}  // namespace
}  // namespace launcher
