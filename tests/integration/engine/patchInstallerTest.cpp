// Patch installation on real archives and deltas: one step and several steps, a shutdown between
// two files parking the journal and the resumed run recognising what is already patched, the
// write-access pre-check naming a file held open, and the failures that keep the journal.
#include "engine/patchInstaller.h"

#include <gtest/gtest.h>

#include <set>

#include "archive/kvcdContainer.h"
#include "engine/patchJournal.h"
#include "patchTestSupport.h"
#include "platform/files.h"
#include "support/agreeableUi.h"
#include "support/generatedData.h"

namespace {

using namespace enginetest;
using launcher::InstallResult;
using launcher::PatchJournal;
using testsupport::generatedData;

// The counter makes every line different: ("map", 3) gives map0, map1, map2, each on its own line.
// Changing the word therefore changes every line of the text.
std::string repeated(const std::string& word, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += word + std::to_string(i) + "\n";
    return out;
}

// V0 -> V1: entries changed, added and dropped in an archive, an archive and a loose file
// deleted, a loose file patched, one added, one re-stored whole, one unchanged.
GameVersion v0() {
    // Paths use '/' here, while the journal, the game file list and the messages use backslashes.
    GameVersion v{"1.0", {}, {}};
    v.archives["data/startup.af"] = {
        {"ui/a.txt", repeated("alpha", 300)}, {"ui/b.txt", repeated("beta", 300)}, {"ui/c.txt", "gamma"}};
    v.archives["data/pcache.af"] = {{"cache.bin", repeated("cache", 50)}};
    v.archives["data/maps.af"] = {{"map1", repeated("map", 100)}};
    v.loose["readme.txt"] = repeated("readme v0 line", 200);
    v.loose["config/old.cfg"] = "old";
    v.loose["bin/tool.dll"] = "tool";
    v.loose["restored.txt"] = "restored before";
    return v;
}

// Starts as a copy of v0, so whatever is not named below, such as bin/tool.dll and data/pcache.af,
// has to come through the update unchanged.
GameVersion v1() {
    GameVersion v = v0();
    v.name = "1.1";
    v.archives["data/startup.af"] = {
        {"ui/a.txt", repeated("alpha", 300)}, {"ui/b.txt", repeated("beta!", 300)}, {"ui/d.txt", "delta"}};
    v.archives.erase("data/maps.af");
    v.loose["readme.txt"] = repeated("readme v1 line", 200);
    v.loose.erase("config/old.cfg");
    v.loose["docs/new.txt"] = "new file";
    v.loose["restored.txt"] = "restored after";
    return v;
}

// Joins the paths of all given versions, each once and sorted. Paths that only an older version
// had are included, so expectInstalled is also given the files an update should have removed.
std::vector<std::string> allPaths(std::initializer_list<GameVersion> versions) {
    std::set<std::string> paths;
    for (const GameVersion& v : versions) {
        for (const auto& [path, e] : v.archives)
            paths.insert(path);
        for (const auto& [path, c] : v.loose)
            paths.insert(path);
    }
    return {paths.begin(), paths.end()};
}

// Sets shutdownRequested once the installation has reported `files` files as started.
class StopAfterFiles final : public testsupport::AgreeableUi {
public:
    // Keeps a reference to the progress state, which must outlive this object.
    StopAfterFiles(launcher::ProgressState& progress, int files) : progress_(progress), files_(files) {}
    // With files = 1 the layout change counts as repaint 1 and the first file as repaint 2, which
    // equals files + 1 and sets the flag. Repaints without the progress bit are not counted,
    // because && stops before the increment. The comparison is for equality, so later repaints do
    // not raise the flag again.
    void repaint(uint32_t flags) override {
        // Each file sets the fraction once; the first repaint comes from the layout change.
        if ((flags & launcher::repaintProgress) != 0 && ++repaints_ == files_ + 1)
            progress_.shutdownRequested = true;
    }

private:
    launcher::ProgressState& progress_;
    int files_;
    int repaints_ = 0;
};

class PatchInstallerTest : public ::testing::Test, public EngineFixture {
protected:
    // The name of the journal file carries the state: this one is an installation still to be
    // finished, the one below a run that a shutdown interrupted.
    fs::path journalPath() const { return root() / "patches" / "install_patches_info"; }
    fs::path parkedPath() const { return root() / "patches" / "install_patches_info_paused"; }

    // Installs `from` into the folder and writes the journal as the download would.
    void prepare(const GameVersion& from, const PatchJournal& journal) {
        // The record has to come first, since its digest goes into kvver.txt below.
        installed() = versionRecord(from, root() / "reference");
        writeVersion(from, root());
        writeFile(root() / "kvver.txt", versionFileText(from.name, installed().digest));
        std::vector<std::uint8_t> packed;
        // A failed ASSERT leaves only prepare(), not the test that called it, and no journal is
        // written then.
        ASSERT_TRUE(launcher::packJournal(journal, packed));
        writeBytes(journalPath(), packed);
    }

    // The run the next start makes: the parked journal renamed back and read from disk.
    InstallResult resume() {
        // Without this reset the second run would still see the shutdown request of the first.
        progress().shutdownRequested = false;
        // The stopper is a local of the calling loop body. Progress must be pointed back at the
        // fixture's own interface before that object is destroyed.
        progress().setUi(&ui());
        fs::rename(parkedPath(), journalPath());
        // The payload comes from the file on disk, not from the caller's journal, so this run also
        // shows that the parked file is complete and readable.
        std::vector<std::uint8_t> payload;
        EXPECT_TRUE(launcher::readJournalFile(journalPath(), payload));
        return launcher::installPatches(payload, engine());
    }

    // Checks everything a finished update leaves behind: the files, the version record in memory
    // and on disk, and the absence of both journals. The paths should cover every version
    // involved, so that deleted files are looked at too.
    void expectFinished(const GameVersion& target, const launcher::ClientVersionInfo& record,
                        const std::vector<std::string>& paths) {
        expectInstalled(target, root(), paths);
        EXPECT_TRUE(installed() == record);
        EXPECT_EQ(progress().updateState.load(), launcher::UpdateState::finishing);
        EXPECT_FALSE(fs::exists(journalPath()));
        EXPECT_FALSE(fs::exists(parkedPath()));
        // The text is rebuilt from the target's name and digest, so a file still describing the
        // old version fails here.
        EXPECT_EQ(readFile(root() / "kvver.txt"), versionFileText(target.name, record.digest));
        EXPECT_TRUE(fs::exists(root() / ".toc"));
        // front() is evaluated only when the check fails, so it never runs on an empty list. A
        // message left by an earlier pass of a loop fails this too.
        EXPECT_TRUE(messages().empty()) << messages().front();
        // The downloaded step files are of no use any more.
        EXPECT_TRUE(fs::is_empty(root() / "patches"));
    }

    // Writes the step's files below "patches/" and returns the journal that describes them. The
    // record of the new version goes out through toRecord, because callers compare the installed
    // record with it afterwards.
    PatchJournal singleStepJournal(const GameVersion& from, const GameVersion& to,
                                   launcher::ClientVersionInfo& toRecord) {
        toRecord = versionRecord(to, root() / "reference");
        const fs::path step = root() / "patches" / (from.name + "-" + to.name);
        // The list names files the step carries whole instead of as a delta. That is why
        // restored.txt can be installed even when the old file is missing.
        launcher::TorrentFiles files = writeStep(from, to, toRecord, step, {"restored.txt"});
        // A ".deleted" for a file that is already gone installs without error.
        writeFile(step / "gone.txt.deleted", "");
        // Paths and sizes are parallel lists, so the extra marker needs an entry in both.
        files.paths.push_back("gone.txt.deleted");
        files.sizes.push_back(0);
        // The patched file list stays empty: with one step there is no choice between a delta
        // chain and the full version, and torrents holds just that one step.
        PatchJournal journal;
        journal.gameFiles = from.gameFiles();
        journal.chain = {toRecord};
        journal.target = toRecord;
        journal.torrents = {files.paths};
        return journal;
    }
};

TEST_F(PatchInstallerTest, SingleStep) {
    const GameVersion from = v0(), to = v1();
    launcher::ClientVersionInfo toRecord;
    const PatchJournal journal = singleStepJournal(from, to, toRecord);
    prepare(from, journal);
    // The payload is encoded in memory, but prepare() has also put the journal on disk, and
    // expectFinished() needs that file to be gone.
    ASSERT_EQ(launcher::installPatches(launcher::encodeJournal(journal), engine()), InstallResult::installed);
    expectFinished(to, toRecord, allPaths({from, to}));
    // The game file list follows the step: deleted files out, new ones in.
    std::set<std::u16string> listed(gameFiles().begin(), gameFiles().end());
    for (const std::u16string& path : to.gameFiles())
        EXPECT_TRUE(listed.contains(path));
    EXPECT_FALSE(listed.contains(u"data\\maps.af"));
    EXPECT_FALSE(listed.contains(u"config\\old.cfg"));
    EXPECT_EQ(progress().statusText(), u"Installing 1.1");
}

TEST_F(PatchInstallerTest, SingleStepParkedAndResumed) {
    const GameVersion from = v0(), to = v1();
    // v0 and v1 differ in six paths, and gone.txt.deleted adds a seventh entry. The stops fall
    // early, midway and late, each with work left, as the run has to end parked.
    for (int stopAfter : {1, 3, 6}) {
        SCOPED_TRACE(stopAfter);
        // Each finished installation takes its downloaded files with it.
        launcher::ClientVersionInfo toRecord;
        const PatchJournal journal = singleStepJournal(from, to, toRecord);
        prepare(from, journal);
        StopAfterFiles stopper(progress(), stopAfter);
        progress().setUi(&stopper);
        // An ASSERT, because the resume below needs the parked journal that only this result
        // leaves.
        ASSERT_EQ(launcher::installPatches(launcher::encodeJournal(journal), engine()),
                  InstallResult::parked);
        EXPECT_FALSE(fs::exists(journalPath()));
        ASSERT_TRUE(fs::exists(parkedPath()));
        // The record must still name 1.0 although some files are already those of 1.1. The version
        // moves on only when the whole step is done.
        EXPECT_TRUE(installed() == versionRecord(from, root() / "reference"));
        // Everything installed before the stop is applied again on resume: recognised, not redone.
        ASSERT_EQ(resume(), InstallResult::installed);
        expectFinished(to, toRecord, allPaths({from, to}));
    }
}

TEST_F(PatchInstallerTest, FileHeldOpenStopsBeforeAnyChange) {
    const GameVersion from = v0(), to = v1();
    launcher::ClientVersionInfo toRecord;
    const PatchJournal journal = singleStepJournal(from, to, toRecord);
    prepare(from, journal);
    // Taken before the run so that the archive can be compared byte for byte after the refusal.
    const std::string before = readFile(root() / "data/startup.af");
    // The running client holds its archive without sharing writing.
    auto held = platform::File::open(root() / "data/startup.af", platform::Access::Read,
                                     platform::Disposition::OpenExisting, platform::ShareRead);
    ASSERT_TRUE(held);
    EXPECT_EQ(launcher::installPatches(launcher::encodeJournal(journal), engine()), InstallResult::failed);
    ASSERT_EQ(messages().size(), 1u);
    // The path in the message has the journal's backslashes, not the '/' used to open the file.
    EXPECT_EQ(messages()[0], "Close the game: data\\startup.af is in use");
    EXPECT_TRUE(ui().closeRequested());
    EXPECT_EQ(readFile(root() / "data/startup.af"), before);
    // Covers the other files as well: one file in use must hold back the changes to all of them,
    // not just to itself.
    expectInstalled(from, root());
    EXPECT_TRUE(fs::exists(journalPath()));
    EXPECT_FALSE(fs::exists(root() / "docs/new.txt"));
}

TEST_F(PatchInstallerTest, MissingFileADeltaNeedsStopsBeforeAnyChange) {
    struct Case {
        const char* removed;  // '/' separators
        const char* named;    // in the message; empty: the installation goes through
    };
    // The first two files are inputs of a delta and cannot be rebuilt without their old content.
    // The third is carried whole, so its absence does no harm. It stands last because it completes
    // the update and creates docs/new.txt, which the failing cases expect to be absent.
    const Case cases[] = {
        {"readme.txt", "readme.txt"},
        {"data/startup.af", "data\\startup.af"},
        {"restored.txt", ""},  // replaced whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        const GameVersion from = v0(), to = v1();
        launcher::ClientVersionInfo toRecord;
        const PatchJournal journal = singleStepJournal(from, to, toRecord);
        prepare(from, journal);
        fs::remove(root() / c.removed);
        // The fixture lives for the whole loop and its messages add up, so each case counts from
        // here.
        const std::size_t shown = messages().size();
        const InstallResult result = launcher::installPatches(launcher::encodeJournal(journal), engine());
        if (std::string(c.named).empty()) {
            EXPECT_EQ(result, InstallResult::installed);
            expectInstalled(to, root(), allPaths({from, to}));
            continue;
        }
        EXPECT_EQ(result, InstallResult::failed);
        ASSERT_EQ(messages().size(), shown + 1);
        // A missing file is reported with the same words as one that is in use.
        EXPECT_EQ(messages().back(), "Close the game: " + std::string(c.named) + " is in use");
        // The step adds docs/new.txt and deletes data/maps.af. One still absent and the other
        // still present show that neither additions nor deletions had begun.
        EXPECT_FALSE(fs::exists(root() / "docs/new.txt"));
        EXPECT_TRUE(fs::exists(root() / "data/maps.af"));
        EXPECT_TRUE(fs::exists(journalPath()));
    }
}

TEST_F(PatchInstallerTest, FailuresKeepTheJournal) {
    // A change may alter the journal, the installed files, or both; the root is passed for the
    // second kind.
    struct Case {
        const char* label;
        std::function<void(PatchJournal&, const fs::path& root)> change;
        const char* message;
    };
    // The cases fail at different points: while a delta is applied, when the finished folder is
    // compared with the target, and while the journal is read. In the second, one flipped bit of
    // the target digest is enough; the chain's digest is left alone.
    const std::vector<Case> cases = {
        {"installed file matches neither version",
         [](PatchJournal&, const fs::path& root) { writeFile(root / "readme.txt", "changed by the player"); },
         "Cannot apply readme.txt.delta"},
        {"digest after the installation differs",
         [](PatchJournal& j, const fs::path&) { j.target.digest.bytes[0] ^= 1; }, "Data differs"},
        {"unsafe journal",
         [](PatchJournal& j, const fs::path&) { j.torrents[0].push_back("../../outside.txt"); },
         "Journal unusable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const GameVersion from = v0(), to = v1();
        launcher::ClientVersionInfo toRecord;
        PatchJournal journal = singleStepJournal(from, to, toRecord);
        prepare(from, journal);
        // Runs after prepare(), so a change to the journal reaches only the payload encoded below.
        // The file on disk keeps the unchanged journal.
        c.change(journal, root());
        const std::size_t shown = messages().size();
        EXPECT_EQ(launcher::installPatches(launcher::encodeJournal(journal), engine()),
                  InstallResult::failed);
        ASSERT_EQ(messages().size(), shown + 1);
        EXPECT_EQ(messages().back(), c.message);
        // The digest can be compared only after the files are installed. The journal's presence is
        // asserted for the two cases that fail before that point.
        if (std::string(c.message) != "Data differs") {
            EXPECT_TRUE(fs::exists(journalPath()));
        }
    }
    std::vector<std::uint8_t> otherFormat = launcher::encodeJournal(PatchJournal{});
    // Byte 0 is the low byte of the format number, 1 in a good journal. Another format gives the
    // same message as an unusable path.
    otherFormat[0] = 2;
    EXPECT_EQ(launcher::installPatches(otherFormat, engine()), InstallResult::failed);
    EXPECT_EQ(messages().back(), "Journal unusable");
}

// Three steps over which files change in every way a chain allows.
struct ThreeSteps {
    // Both lists have the same index: 0 is the installed version and 3 the target. Step t leads
    // from t - 1 to t.
    std::vector<GameVersion> versions;
    std::vector<launcher::ClientVersionInfo> records;

    // Each version is a copy of the one before with a few changes, so a file not mentioned again
    // carries over. The order of the assignments matters for that reason.
    ThreeSteps(const fs::path& scratch) {
        GameVersion a = v0();
        // The second argument differs in each version, so the content does too, and big.bin needs
        // a delta in all three steps.
        a.loose["big.bin"] = generatedData(200000, 1);
        a.loose["temp.txt"] = repeated("temporary", 100);
        GameVersion b = a;
        b.name = "1.1";
        // Archive entries are addressed by position: [1] is ui/b.txt, and [0] further down is
        // ui/a.txt.
        b.archives["data/startup.af"][1].second = repeated("beta 1", 300);
        // Added in 1.1 and changed in 1.2, so its chain starts with a whole file and goes on with
        // a delta.
        b.archives["data/extra.af"] = {{"x", repeated("extra", 100)}};
        b.archives.erase("data/maps.af");
        b.loose["readme.txt"] = repeated("readme v1 line", 200);
        b.loose["big.bin"] = generatedData(200000, 2);
        b.loose["temp.txt"] = repeated("temporary!", 100);
        b.loose["restored.txt"] = "restored after";
        GameVersion c = b;
        c.name = "1.2";
        c.archives["data/startup.af"].push_back({"ui/e.txt", "epsilon"});
        c.archives["data/extra.af"][0].second = repeated("extra 2", 100);
        c.loose["readme.txt"] = repeated("readme v2 line", 200);
        c.loose["big.bin"] = generatedData(200000, 3);
        c.loose.erase("temp.txt");  // patched by the step before
        // Added in the second step and changed in the third: a chain that starts in the middle of
        // the update.
        c.loose["added.txt"] = repeated("added", 100);
        GameVersion d = c;
        d.name = "1.3";
        d.archives["data/startup.af"][0].second = repeated("alpha 3", 300);
        d.loose["readme.txt"] = repeated("readme v3 line", 200);
        d.loose["big.bin"] = generatedData(200000, 4);
        d.loose["added.txt"] = repeated("added 3", 100);
        versions = {a, b, c, d};
        for (const GameVersion& v : versions)
            records.push_back(versionRecord(v, scratch));
    }
};

// The three steps' files and the full version below "patches/" as the download leaves them, and
// the journal the choice between them makes.
struct ThreeStepDownload {
    PatchJournal journal;
    // Indexed by torrent, then by file within it. Torrents 0 to 2 are the steps and 3 is the full
    // version.
    std::vector<std::vector<std::uint8_t>> priorities;

    ThreeStepDownload(const ThreeSteps& update, const fs::path& root) {
        const auto& v = update.versions;
        std::vector<launcher::TorrentFiles> steps;
        for (std::size_t t = 1; t < v.size(); ++t) {
            // Only the first step changes restored.txt, so only there is it listed as carried
            // whole.
            steps.push_back(writeStep(
                v[t - 1], v[t], update.records[t], root / "patches" / (v[t - 1].name + "-" + v[t].name),
                t == 1 ? std::vector<std::string>{"restored.txt"} : std::vector<std::string>{}));
        }
        const launcher::TorrentFiles full = writeFull(v[3], update.records[3], root / "patches" / "_1.3");
        // Fills the patched files and the priorities. The indices it stores count the steps first
        // and the full version last, so the torrents must be appended to the journal in that same
        // order below.
        launcher::selectPatchFiles(steps, full, journal.patchedFiles, priorities);
        // The list starts from the installed version, not the target; the installation brings it
        // up to date.
        journal.gameFiles = v[0].gameFiles();
        // Record 0 is left out: the chain holds the versions reached, not the one started from.
        journal.chain = {update.records[1], update.records[2], update.records[3]};
        journal.target = update.records[3];
        for (const auto& s : steps)
            journal.torrents.push_back(s.paths);
        journal.torrents.push_back(full.paths);
    }
};

TEST_F(PatchInstallerTest, SeveralStepsChooseAndInstall) {
    const ThreeSteps update(root() / "reference");
    const auto& v = update.versions;
    // Writes the files and makes the choice examined first. The loop below writes the files again
    // but goes on using this journal, which fits because the same versions give the same lists.
    const ThreeStepDownload download(update, root());
    const PatchJournal& journal = download.journal;
    const auto& priorities = download.priorities;

    // An unknown path is recorded as a failure, and the first entry is returned only because the
    // lambda must return a reference.
    auto find = [&](const std::string& path) -> const launcher::PatchedFile& {
        for (const auto& file : journal.patchedFiles) {
            if (file.path == path)
                return file;
        }
        ADD_FAILURE() << path;
        return journal.patchedFiles.front();
    };
    // Deltas of 3 x 200 KB cost more than the file plus 256 KiB: the whole file is taken.
    EXPECT_TRUE(find("big.bin").steps.empty());
    EXPECT_NE(find("big.bin").fullIndex, -1);
    EXPECT_EQ(priorities[3][static_cast<std::size_t>(find("big.bin").fullIndex)], 1);
    EXPECT_TRUE(find("temp.txt").steps.empty());  // deleted after being patched
    EXPECT_EQ(find("temp.txt").fullIndex, -1);
    // Two steps: the whole file from 1.1-1.2, then the delta from 1.2-1.3. plainFirst marks that
    // the first of them is not a delta.
    EXPECT_EQ(find("added.txt").plainFirst, 1);
    EXPECT_EQ(find("added.txt").steps.size(), 2u);
    EXPECT_EQ(find("data\\extra.af").plainFirst, 1);
    EXPECT_EQ(find("data\\startup.af").steps.size(), 3u);
    EXPECT_EQ(find("readme.txt").steps.size(), 3u);
    EXPECT_TRUE(find("data\\maps.af").steps.empty());
    // Every link of a chosen chain must be marked for download, since each delta needs the result
    // of the one before.
    for (const auto& s : find("data\\startup.af").steps) {
        EXPECT_EQ(priorities[static_cast<std::size_t>(s.torrent)][static_cast<std::size_t>(s.file)], 1);
    }
    // Nothing of the full torrent is wanted but what replaces a chain.
    EXPECT_EQ(std::count(priorities[3].begin(), priorities[3].end(), 1), 1);

    const std::vector<std::string> paths = allPaths({v[0], v[1], v[2], v[3]});
    // 0 stands for a run without a stop; the other two are parked after that many files and
    // resumed.
    for (int stopAfter : {0, 2, 7}) {
        SCOPED_TRACE(stopAfter);
        // Each finished installation takes its downloaded files with it.
        const ThreeStepDownload again(update, root());
        // The previous pass left 1.3 in the folder, so the start version has to be put back.
        prepare(v[0], journal);
        if (stopAfter == 0) {
            ASSERT_EQ(launcher::installPatches(launcher::encodeJournal(journal), engine()),
                      InstallResult::installed);
        } else {
            StopAfterFiles stopper(progress(), stopAfter);
            progress().setUi(&stopper);
            ASSERT_EQ(launcher::installPatches(launcher::encodeJournal(journal), engine()),
                      InstallResult::parked);
            ASSERT_EQ(resume(), InstallResult::installed);
        }
        expectFinished(v[3], update.records[3], paths);
        // Sorting both sides makes the check independent of order, yet still exact: a leftover,
        // missing or doubled path fails.
        std::vector<std::u16string> expectedList = v[3].gameFiles();
        std::sort(expectedList.begin(), expectedList.end());
        std::vector<std::u16string> list = gameFiles();
        std::sort(list.begin(), list.end());
        EXPECT_EQ(list, expectedList);
    }
}

TEST_F(PatchInstallerTest, SeveralStepsMissingFileADeltaNeedsStopsBeforeAnyChange) {
    const ThreeSteps update(root() / "reference");
    const ThreeStepDownload download(update, root());
    prepare(update.versions[0], download.journal);
    const std::string archiveBefore = readFile(root() / "data/startup.af");
    // Two files are missing, but only this one may be reported, because the update cannot recreate
    // it without its old content.
    fs::remove(root() / "readme.txt");  // patched by every step
    fs::remove(root() / "big.bin");     // replaced whole from the full version
    EXPECT_EQ(launcher::installPatches(launcher::encodeJournal(download.journal), engine()),
              InstallResult::failed);
    // A single message shows that the missing big.bin was accepted.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Close the game: readme.txt is in use");
    EXPECT_EQ(readFile(root() / "data/startup.af"), archiveBefore);
    EXPECT_FALSE(fs::exists(root() / "added.txt"));
    EXPECT_TRUE(fs::exists(journalPath()));
}

}  // namespace
