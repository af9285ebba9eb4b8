// The update worker against a hostile update server: a scripted front answers like the served
// release tree except for one resource, which it answers with a wrong length, a truncated body,
// garbage, a version text leading nowhere good or a torrent whose paths leave the folder. Each
// run must end with the expected message, in time, with the installation intact and nothing
// written beside it. An installation journal edited on disk is refused the same way.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

#include "archive/kvcdContainer.h"
#include "integration/hostile/releaseFixture.h"
#include "engine/failAndClose.h"
#include "engine/patchJournal.h"
#include "engine/patchSelection.h"
#include "engine/torrent/torrentEntry.h"
#include "support/scriptedServer.h"

namespace {

using namespace reliability;
using launcher::UpdateState;

// Answers GET requests from a folder (200 with the file, 404 otherwise, keep-alive honoured),
// except for the resources given a raw answer, after which the connection is closed.
class FrontServer {
public:
    explicit FrontServer(fs::path folder) : folder_(std::move(folder)) {}

    // The resource is the request path without its leading slash and query, such as
    // "torrents/x.torrent". The raw text goes out unchanged, so it must hold the head as well; a
    // second call for the same resource replaces the first.
    void answer(const std::string& resource, std::string raw) {
        std::lock_guard lock(lock_);
        overrides_[resource] = std::move(raw);
    }
    // Leaves ending each connection to the client, even after "Connection: close", and runs
    // `left` on the server's thread when the client has ended one.
    void watchClientsLeave(std::function<void()> left) {
        std::lock_guard lock(lock_);
        clientLeft_ = std::move(left);
    }
    std::string baseAddress() const { return server_.baseAddress(); }
    bool listening() const { return server_.listening(); }

private:
    // Serves one connection, request after request, until the client leaves, a raw answer has been
    // sent, a send fails or the client asked for the connection to be closed. It runs on the
    // server's threads, so shared members are read under the lock.
    void handle(testsupport::ScriptedConnection& connection) {
        for (;;) {
            const std::string head = connection.readRequest();
            // An empty head means the client has ended the connection. The callback is copied
            // under the lock and run after releasing it, so it may call back into this object
            // without blocking on the mutex, which is not recursive.
            if (head.empty()) {
                std::function<void()> left;
                {
                    std::lock_guard lock(lock_);
                    left = clientLeft_;
                }
                if (left)
                    left();
                return;
            }
            // For "GET /1.0?a HTTP/1.1" the start is 4 and the end is the question mark, which
            // gives "/1.0" and, without its slash, "1.0". With no query the search stops at the
            // space before the protocol.
            const std::size_t start = head.find(' ') + 1;
            const std::size_t end = head.find_first_of("? ", start);
            std::string resource = head.substr(start, end - start);
            if (!resource.empty() && resource[0] == '/')
                resource.erase(0, 1);
            {
                // Raw answers are looked up before the folder, so they hide a real file of the
                // same name.
                std::lock_guard lock(lock_);
                const auto found = overrides_.find(resource);
                if (found != overrides_.end()) {
                    (void)connection.send(found->second);
                    // Closing is part of the answer: a client promised more bytes than were sent
                    // sees the connection end instead of waiting for the rest.
                    connection.close();
                    return;
                }
            }
            const fs::path file = folder_ / resource;
            std::string body;
            // A missing file is answered with an empty body and a length of 0, so the client knows
            // where the answer ends and can send its next request on the same connection.
            std::string status = "404 Not Found";
            if (!resource.empty() && fs::is_regular_file(file)) {
                body = readFile(file);
                status = "200 OK";
            }
            if (!connection.send("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\n\r\n" + body))
                return;
            // With a watcher set the loop goes back to reading instead, and the empty head that
            // follows tells when the client itself closed. Closing here would hide that moment.
            if (head.find("Connection: close") != std::string::npos && !watchingClients()) {
                connection.close();
                return;
            }
        }
    }

    // Takes the lock itself, so it must not be called with the lock held.
    bool watchingClients() {
        std::lock_guard lock(lock_);
        return static_cast<bool>(clientLeft_);
    }

    fs::path folder_;
    // Guards the raw answers and the callback, which the test's thread sets while the server's
    // threads read them.
    std::mutex lock_;
    std::map<std::string, std::string> overrides_;
    std::function<void()> clientLeft_;
    // Declared last on purpose of order: members are built from top to bottom, so the folder, lock
    // and answers exist before a connection can reach handle, and they are destroyed after the
    // server.
    testsupport::ScriptedServer server_{[this](testsupport::ScriptedConnection& c, int) {
        handle(c);
    }};
};

// The length matches the body, so a case built with this is well-formed HTTP and must be refused
// for its content.
std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A bencoded string is its length in bytes, a colon and the bytes: "data" becomes "4:data".
std::string bencoded(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

// A multi-file torrent named `name` with one 5-byte file at the path elements given.
std::string torrentWithPath(const std::string& name, const std::vector<std::string>& path) {
    // The path is a list with one string per element: {"..", "x.delta"} becomes "2:..7:x.delta".
    std::string elements;
    for (const std::string& element : path)
        elements += bencoded(element);
    // Keys stand in sorted order as bencoding requires, and one 16384-byte piece covers the 5-byte
    // file, so a single 20-byte hash is right. The torrent is thus well-formed, and what is left
    // to refuse is its name or path.
    return "d4:infod5:filesld6:lengthi5e4:pathl" + elements + "eee4:name" + bencoded(name) +
           "12:piece lengthi16384e6:pieces" + bencoded(std::string(20, 'x')) + "ee";
}

// The first line names the version that follows the one asked about, and the second is the digest
// of the one asked about. An empty first line ends the chain.
std::string versionAnswer(const std::string& next, const std::string& digestHex) {
    return next + "\r\n" + digestHex;
}

struct HostileCase {
    const char* label;
    int installed;         // the version installed
    std::string resource;  // the resource answered with `raw`
    std::string raw;       // the whole answer, head included
    const char* message;   // the message the run ends with
};

// The published releases are shared by the tests, so building them is checked first: a test body
// does not run when that failed. The version numbers index the sample's lists, and at() throws on
// a number beyond them.
class HostileServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sample().error.empty()) << sample().error; }
    static const PublishedSample& sample() { return publishedSample(); }
    static std::string name(int version) { return sample().names.at(static_cast<std::size_t>(version)); }
    static std::string digestHex(int version) {
        return sample().digests.at(static_cast<std::size_t>(version)).toHex();
    }
};

TEST_F(HostileServerTest, EveryHostileAnswerEndsWithItsMessageAndLeavesTheInstallation) {
    const std::string v1 = name(1);
    const std::string v2 = name(2);
    const std::string step01 = "torrents/" + name(0) + "-" + v1 + ".torrent";
    const std::string step12 = "torrents/" + v1 + "-" + v2 + ".torrent";
    const std::string full2 = "torrents/_" + v2 + ".torrent";
    // A genuine torrent is needed for the truncated case: its bytes are right, but the head
    // promises 100 more than are sent.
    const std::string realStep01 = readFile(sample().torrentFile(name(0) + "-" + v1));
    const std::string head = "HTTP/1.1 200 OK\r\n";
    // Two messages separate the outcomes. Version information that cannot be used and transfers
    // that break off or announce an impossible length end with kErrorConnect; a torrent that
    // arrives whole but is garbage or leads out of its folder ends with kWrongUpdateInfo. The
    // length 4294967296 is 2 to the 32nd, which would become 0 if kept in 32 bits.
    const std::vector<HostileCase> cases{
        {"version text is a web page", 0, v1, ok("<html><body>Service unavailable</body></html>"),
         kErrorConnect},
        {"version text without digest", 0, v1, ok(v2 + "\r\n0123"), kErrorConnect},
        {"version name too long", 0, v1, ok(versionAnswer(std::string(64, 'a'), digestHex(1))),
         kErrorConnect},
        {"version name leaves the folder", 0, v1, ok(versionAnswer("..\\..\\evil", digestHex(1))),
         kErrorConnect},
        {"version name with a slash", 0, v1, ok(versionAnswer("../x", digestHex(1))), kErrorConnect},
        {"chain goes round in a circle", 0, v2, ok(versionAnswer(v1, digestHex(2))), kErrorConnect},
        {"body shorter than its length", 0, v1, head + "Content-Length: 400\r\n\r\n" + versionAnswer(v2, ""),
         kErrorConnect},
        {"length shorter than the body", 0, v1,
         head + "Content-Length: 9\r\n\r\n" + versionAnswer(v2, digestHex(1)), kErrorConnect},
        {"enormous length", 0, v1,
         head + "Content-Length: 1099511627776\r\n\r\n" + versionAnswer(v2, digestHex(1)), kErrorConnect},
        {"negative length", 0, v1, head + "Content-Length: -40\r\n\r\n" + versionAnswer(v2, digestHex(1)),
         kErrorConnect},
        {"length that is no number", 0, v1,
         head + "Content-Length: 12abc\r\n\r\n" + versionAnswer(v2, digestHex(1)), kErrorConnect},
        {"chunked body", 0, v1, head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         kErrorConnect},
        {"no answer at all", 0, v1, "", kErrorConnect},
        {"not HTTP", 0, v1, "220 mail.example ESMTP ready\r\n\r\n", kErrorConnect},
        {"step torrent truncated", 0, step01,
         head + "Content-Length: " + std::to_string(realStep01.size() + 100) + "\r\n\r\n" + realStep01,
         kErrorConnect},
        {"step torrent of enormous length", 0, step01, head + "Content-Length: 4294967296\r\n\r\n",
         kErrorConnect},
        {"step torrent is garbage", 0, step01, ok(std::string(3000, '\xfe')), kWrongUpdateInfo},
        {"step torrent path with ..", 0, step01,
         ok(torrentWithPath(name(0) + "-" + v1, {"..", "..", "outside.txt"})), kWrongUpdateInfo},
        {"step torrent path with backslashes", 0, step01,
         ok(torrentWithPath(name(0) + "-" + v1, {"data\\..\\..\\..\\outside.txt"})), kWrongUpdateInfo},
        {"step torrent absolute path", 0, step01,
         ok(torrentWithPath(name(0) + "-" + v1, {"/tmp/outside.txt"})), kWrongUpdateInfo},
        {"torrent named ..", 0, step01, ok(torrentWithPath("..", {"outside.txt"})), kWrongUpdateInfo},
        {"single-step torrent leaves the folder", 1, step12,
         ok(torrentWithPath(v1 + "-" + v2, {"..", "x.delta"})), kWrongUpdateInfo},
        {"full torrent of enormous length", 0, full2, head + "Content-Length: 99999999999999\r\n\r\nd4:info",
         kErrorConnect},
        {"full torrent leaves the folder", 0, full2,
         ok(torrentWithPath("_" + v2, {"..", "..", "startup.af"})), kWrongUpdateInfo},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new front and a new installation for each case, so neither a raw answer nor a changed
        // file carries over to the next.
        FrontServer front(sample().tree());
        ASSERT_TRUE(front.listening());
        front.answer(c.resource, c.raw);
        Installation installation(sample(), c.installed, front.baseAddress());
        // This address goes straight to nginx, so whatever is fetched through it does not pass the
        // front.
        installation.engine().torrentsAddress = sample().nginx->baseAddress() + "torrents/";

        // The time limit is part of the test: an answer that keeps the worker waiting, such as an
        // enormous length, must still end within 60 seconds.
        const auto result = installation.runWorker(UpdateState::gatherAndDownload, std::chrono::seconds(60));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, launcher::workerResultEnded);
        // Comparing the whole list also fails on a second message, not just on a wrong one.
        EXPECT_EQ(installation.messages(), std::vector<std::string>{c.message});
        EXPECT_TRUE(installation.ui().closeRequested());
        installation.expectNothingOutside();
        // Old and new are the same version here, so a file from the target version would fail too:
        // the refusal must come before anything is installed.
        installation.expectEachFileOldOrNew(c.installed, c.installed);
    }
}

// The update information names the right versions but a digest the data never reaches: the
// installation runs and its final comparison refuses the result.
TEST_F(HostileServerTest, LyingTargetDigestIsCaughtAfterTheInstallation) {
    FrontServer front(sample().tree());
    ASSERT_TRUE(front.listening());
    // Thirty-two letters A are valid hex, so the digest passes as text and can be found wrong just
    // by comparing it with the installed data. The empty next version keeps version 2 the end of
    // the chain.
    front.answer(name(2), ok(versionAnswer("", std::string(32, 'A'))));
    Installation installation(sample(), 0, front.baseAddress());
    installation.engine().torrentsAddress = sample().nginx->baseAddress() + "torrents/";

    const auto result = installation.runWorker(UpdateState::gatherAndDownload);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(installation.messages(), std::vector<std::string>{kDataDiffers});
    EXPECT_TRUE(installation.ui().closeRequested());
    installation.expectNothingOutside();
    // Unlike the refused answers above, this run has installed files by the time it fails, so
    // content of version 0 or version 2 is accepted for a file.
    installation.expectEachFileOldOrNew(0, 2);
}

// The update server's connection, open since the version chain was asked for, ends once the
// torrent files are in: the download and the installation may take hours.
TEST_F(HostileServerTest, UpdateServerConnectionEndsBeforeTheDownload) {
    for (const int installed : {1, 0}) {  // one step, two steps
        SCOPED_TRACE(installed);
        // What the server's threads use outlives the server.
        std::mutex lock;
        std::vector<std::string> versionWhenLeft;
        // Declared before the front because the callback reads it on the server's threads, but
        // filled in once the installation exists. The callback is registered after that, so it
        // does not see an empty path.
        fs::path versionFile;
        FrontServer front(sample().tree());
        ASSERT_TRUE(front.listening());
        Installation installation(sample(), installed, front.baseAddress());
        installation.engine().torrentsAddress = sample().nginx->baseAddress() + "torrents/";
        versionFile = installation.root() / "kvver.txt";
        const std::string before = readFile(versionFile);
        // Notes what the version file holds whenever a client connection ends, which dates that
        // moment against the installation: the old text means the version had not been updated
        // yet.
        front.watchClientsLeave([&] {
            std::lock_guard guard(lock);
            versionWhenLeft.push_back(readFile(versionFile));
        });

        const auto result = installation.runWorker(UpdateState::gatherAndDownload);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(installation.messages().empty()) << installation.messages().front();
        // Without a change of the version file by the end of the run, the comparison with the
        // first note would prove nothing.
        EXPECT_NE(readFile(versionFile), before);
        // A server thread may still be adding a note. The guard is declared after the front, so it
        // is released before the front is destroyed and cannot hold up a callback running at that
        // time.
        std::lock_guard guard(lock);
        // Must stop the test when nothing was noted, because front() on an empty vector is
        // undefined.
        ASSERT_FALSE(versionWhenLeft.empty());
        // The first connection to end is the one judged. Had it stayed open until the installation
        // was over, the note would hold the new version's text.
        EXPECT_EQ(versionWhenLeft.front(), before) << "the connection stayed open through the installation";
    }
}

// A journal edited on disk: refused before any file is touched, whatever was changed.
TEST_F(HostileServerTest, EditedJournalIsRefusedBeforeAnyFileChanges) {
    const std::string from = name(1);
    const std::string to = name(2);
    std::shared_ptr<const lt::torrent_info> step;
    // The journal is built on the file list of the real step torrent, so that a case differs from
    // a usable journal by its edit.
    ASSERT_EQ(launcher::parseTorrentFile(readFile(sample().torrentFile(from + "-" + to)), step),
              launcher::TorrentFileError::none);

    // Each case fills one of the three edits, and the stage decides which layer must refuse it:
    // the journal's meaning, its encoding or the container around it.
    struct JournalCase {
        const char* label;
        std::function<void(launcher::PatchJournal&)> edit;            // on the decoded journal
        std::function<void(std::vector<std::uint8_t>&)> editPayload;  // on the payload
        std::function<void(std::vector<std::uint8_t>&)> editFile;     // on the packed file
    };
    const std::vector<JournalCase> cases{
        {"one byte of the container flipped",
         {},
         {},
         [](auto& file) {
             // An exclusive or with a nonzero value changes the byte whatever it was, so the
             // damage does not depend on the packed content.
             file[file.size() / 2] ^= 0x40;
         }},
        {"container cut short",
         {},
         {},
         [](auto& file) {
             file.resize(file.size() - 7);
         }},
        {"format 2", {}, [](auto& payload) { payload[0] = 2; }, {}},
        {"bytes left over", {}, [](auto& payload) { payload.push_back(0); }, {}},
        {"file count beyond the payload",
         {},
         [](auto& payload) { payload[4] = 0xFF, payload[7] = 0x7F; },
         {}},
        {"torrent path leaves the folder",
         [](launcher::PatchJournal& j) { j.torrents[0].push_back("..\\..\\outside.txt.deleted"); },
         {},
         {}},
        {"absolute torrent path",
         [](launcher::PatchJournal& j) { j.torrents[0].push_back("/etc/passwd.deleted"); },
         {},
         {}},
        {"game file leaves the folder",
         [](launcher::PatchJournal& j) { j.gameFiles.push_back(u"..\\outside.txt"); },
         {},
         {}},
        {"changed file leaves the folder",
         [](launcher::PatchJournal& j) {
             // A second step is added to the chain and to the torrents together, so the two lists
             // keep the same length and the path of the changed file is what is wrong.
             j.chain.push_back(j.target);
             j.torrents.push_back(j.torrents[0]);
             j.patchedFiles.push_back({"..\\outside.txt", 0, 0, -1, {}});
         },
         {},
         {}},
        {"step names a torrent that was not downloaded",
         [](launcher::PatchJournal& j) {
             j.chain.push_back(j.target);
             j.torrents.push_back(j.torrents[0]);
             // The step refers to torrent 7, while the journal holds just torrents 0 and 1.
             j.patchedFiles.push_back({"data\\startup.af", 0, 0, -1, {{7, 0}}});
         },
         {},
         {}},
        {"step names a file beyond its torrent",
         [](launcher::PatchJournal& j) {
             j.chain.push_back(j.target);
             j.torrents.push_back(j.torrents[0]);
             // Torrent 0 exists here, but its list has no file numbered 100000, so checking the
             // torrent number alone would let this through.
             j.patchedFiles.push_back({"data\\startup.af", 0, 0, 100000, {{0, 100000}}});
         },
         {},
         {}},
    };
    for (const JournalCase& c : cases) {
        SCOPED_TRACE(c.label);
        Installation installation(sample(), 1, sample().nginx->baseAddress());
        launcher::PatchJournal journal;
        // Taken from the engine, so the list of game files is the installation's own until a case
        // edits it.
        journal.gameFiles = installation.engine().gameFiles;
        launcher::ClientVersionInfo target;
        ASSERT_TRUE(target.setName(to));
        target.digest = sample().digests[2];
        // One step from version 1 to version 2: the chain holds the target alone, and the single
        // torrent list belongs to that step.
        journal.chain = {target};
        journal.target = target;
        journal.torrents = {launcher::torrentFiles(*step).paths};
        // Edits a case leaves out are empty functions, and calling one would throw
        // std::bad_function_call.
        if (c.edit)
            c.edit(journal);
        std::vector<std::uint8_t> payload = launcher::encodeJournal(journal);
        if (c.editPayload)
            c.editPayload(payload);
        std::vector<std::uint8_t> file;
        // Packed after the payload was edited, so the container is intact around the wrong payload
        // and the refusal has to come from reading the journal. Edits of the packed file come
        // afterwards for the opposite reason.
        ASSERT_TRUE(packContainer(file, payload, 1));
        if (c.editFile)
            c.editFile(file);
        writeFile(installation.root() / "patches" / "install_patches_info",
                  std::string(file.begin(), file.end()));

        // Starting in installPatches makes the worker resume from the journal on disk instead of
        // asking the server what to install.
        const auto result = installation.runWorker(UpdateState::installPatches, std::chrono::seconds(30));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, launcher::workerResultEnded);
        EXPECT_EQ(installation.messages(), std::vector<std::string>{kJournalUnusable});
        installation.expectNothingOutside();
        // Version 1 is given as both old and new, so a single file brought to version 2 before the
        // refusal would fail here.
        installation.expectEachFileOldOrNew(1, 1);
    }
}

}  // namespace
