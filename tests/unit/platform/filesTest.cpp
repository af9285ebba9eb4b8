/*
 * Checks the file layer on real files in a scratch folder: opening with dispositions and sharing
 * rules, whole-file reads and writes, moving, copying, deleting, listing and timestamps. Errors
 * are compared as errno values, and after a refused operation the tests also look at the content,
 * because a failure must not damage what was there. Several tests count the folder's entries to
 * show that whole-file writes, which go through a temporary sibling, leave none behind. Locks
 * between processes are tested with a child program that holds a file open.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "platformTestSupport.h"

namespace {

using namespace platform;
using platformTest::ScratchTest;

class FilesTest : public ScratchTest {};

// One open attempt on a file "f" that is either missing or holds "old". An empty contentAfter
// means the file exists with nothing in it, which is not the same as nullptr.
struct DispositionCase {
    const char* name;
    bool exists;
    Access access;
    Disposition disposition;
    int error;                 // 0: the open succeeds
    const char* contentAfter;  // nullptr: no file afterwards
};

// The read-only CreateAlways row must fail with EINVAL before anything is truncated, so "old"
// survives. OpenAlways creates a missing file but leaves an existing one as it is.
TEST_F(FilesTest, DispositionsCreateReplaceOrKeepAsAsked) {
    const DispositionCase cases[] = {
        {"create new, missing", false, Access::Write, Disposition::CreateNew, 0, ""},
        {"create new, existing", true, Access::Write, Disposition::CreateNew, EEXIST, "old"},
        {"create always, missing", false, Access::Write, Disposition::CreateAlways, 0, ""},
        {"create always, existing", true, Access::ReadWrite, Disposition::CreateAlways, 0, ""},
        {"create always, read only access", true, Access::Read, Disposition::CreateAlways, EINVAL, "old"},
        {"open existing, missing", false, Access::Read, Disposition::OpenExisting, ENOENT, nullptr},
        {"open existing, existing", true, Access::Write, Disposition::OpenExisting, 0, "old"},
        {"open always, missing", false, Access::Write, Disposition::OpenAlways, 0, ""},
        {"open always, existing", true, Access::Read, Disposition::OpenAlways, 0, "old"},
        {"truncate existing, missing", false, Access::Write, Disposition::TruncateExisting, ENOENT, nullptr},
        {"truncate existing, existing", true, Access::Write, Disposition::TruncateExisting, 0, ""},
    };
    for (const DispositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Path file = path("f");
        // Clears what the previous case left behind. Removing a missing file is not an error for
        // std::filesystem::remove.
        std::filesystem::remove(file);
        if (c.exists)
            put("f", "old");
        {
            // The handle closes at the end of this block, before the content is read back.
            Result<File> opened = File::open(file, c.access, c.disposition);
            EXPECT_EQ(opened.error(), c.error) << errorText(opened.error());
            // ok() is tested first, so a failed result is never dereferenced.
            EXPECT_EQ(opened.ok() && opened->isOpen(), c.error == 0);
        }
        if (c.contentAfter)
            EXPECT_EQ(get("f"), c.contentAfter);
        else
            EXPECT_FALSE(fileExists(file));
    }
}

// Two opens of the same file. Each share mask says what the other handle may do, and error is what
// the second open returns.
struct SharingCase {
    const char* name;
    Access firstAccess;
    unsigned firstShare;
    Access secondAccess;
    unsigned secondShare;
    int error;
};

// The rule works in both directions: the second handle's access must be allowed by the first one's
// mask, and the first handle's access by the second one's. That is why a reader gets in beside a
// writer only if the reader itself shares writing. Two writers are refused even when both share
// writing.
TEST_F(FilesTest, SharingRulesBetweenTwoHandles) {
    const SharingCase cases[] = {
        {"two readers", Access::Read, ShareRead, Access::Read, ShareRead, 0},
        {"reader without write sharing blocks a writer", Access::Read, ShareRead, Access::Write, ShareRead,
         EWOULDBLOCK},
        {"reader sharing writes lets a writer in", Access::Read, ShareRead | ShareWrite, Access::Write,
         ShareRead, 0},
        {"writer blocks a reader that does not share writing", Access::Write, ShareRead, Access::Read,
         ShareRead, EWOULDBLOCK},
        {"writer admits a reader that shares writing", Access::Write, ShareRead, Access::Read,
         ShareRead | ShareWrite, 0},
        {"writer blocks a second writer", Access::ReadWrite, ShareRead | ShareWrite, Access::Write,
         ShareRead | ShareWrite, EWOULDBLOCK},
    };
    put("f", "data");
    for (const SharingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Result<File> first = File::open(path("f"), c.firstAccess, Disposition::OpenExisting, c.firstShare);
        ASSERT_TRUE(first);
        // The first handle has to stay open across this line. The second is a temporary and is
        // gone by the end of the statement.
        EXPECT_EQ(File::open(path("f"), c.secondAccess, Disposition::OpenExisting, c.secondShare).error(),
                  c.error);
        first->close();
        // The lock goes with the handle.
        EXPECT_TRUE(File::open(path("f"), c.secondAccess, Disposition::OpenExisting, c.secondShare));
    }
}

// Both truncating dispositions must get the lock before they cut the file, or "kept" would be lost
// although the open fails. For writeWholeFile and copyFile the check has to be made on purpose,
// since a rename replaces a file no matter who has it open.
TEST_F(FilesTest, ReplacingAHeldFileChangesNothing) {
    put("f", "kept");
    Result<File> holder = File::open(path("f"), Access::Read, Disposition::OpenExisting, ShareRead);
    ASSERT_TRUE(holder);
    EXPECT_EQ(File::open(path("f"), Access::Write, Disposition::CreateAlways).error(), EWOULDBLOCK);
    EXPECT_EQ(File::open(path("f"), Access::Write, Disposition::TruncateExisting).error(), EWOULDBLOCK);
    EXPECT_EQ(writeWholeFile(path("f"), "new").error(), EWOULDBLOCK);
    EXPECT_EQ(copyFile(path("f"), path("f")).error(), EWOULDBLOCK);
    EXPECT_EQ(get("f"), "kept");
}

TEST_F(FilesTest, FileHeldByAnotherProcessCannotBeWrittenUntilItEnds) {
    put("f", "client data");
    for (const char* share : {"w", "r"}) {
        SCOPED_TRACE(share);
        // The marker from the previous round would make the wait below succeed before the new
        // child holds the file.
        std::filesystem::remove(path("f.ready"));
        Result<Process> holder =
            Process::startArgv(platformTest::childProgram(), {"hold-file", path("f").string(), share});
        ASSERT_TRUE(holder);
        // The child needs time to start and open the file. Trying the write earlier would race
        // with it.
        ASSERT_TRUE(platformTest::waitUntil([&] { return fileExists(path("f.ready")); }));
        EXPECT_EQ(File::open(path("f"), Access::Write, Disposition::OpenExisting).error(), EWOULDBLOCK);
        EXPECT_EQ(writeWholeFile(path("f"), "replaced").error(), EWOULDBLOCK);
        ASSERT_TRUE(holder->kill());
        // The lock goes away when the process has really ended, not when the kill is sent, so the
        // exit is awaited before the file is opened again.
        EXPECT_EQ(holder->wait(std::chrono::seconds(10)), WaitResult::Exited);
        EXPECT_TRUE(File::open(path("f"), Access::Write, Disposition::OpenExisting));
    }
    EXPECT_EQ(get("f"), "client data");
}

// The kernel lets root write to a file whatever its permission bits say, so EACCES under root has
// to come from the file layer looking at the mode itself.
TEST_F(FilesTest, ReadOnlyFileRefusesWritingEvenForRoot) {
    put("f", "ro");
    ASSERT_EQ(::chmod(path("f").c_str(), 0444), 0);
    EXPECT_EQ(File::open(path("f"), Access::Write, Disposition::OpenExisting).error(), EACCES);
    EXPECT_EQ(File::open(path("f"), Access::Write, Disposition::CreateAlways).error(), EACCES);
    // A whole-file write replaces the file by renaming, which needs write permission on the folder
    // and not on the file, so the read-only bit must be honoured here as well.
    EXPECT_EQ(writeWholeFile(path("f"), "x").error(), EACCES);
    EXPECT_EQ(get("f"), "ro");
}

// Opening a folder for reading would succeed with plain open(2), so the refusal needs a check of
// its own. fileExists answers for files only and is false here.
TEST_F(FilesTest, FolderIsNotAFile) {
    ASSERT_TRUE(createDirectory(path("d")));
    EXPECT_EQ(File::open(path("d"), Access::Read, Disposition::OpenExisting).error(), EISDIR);
    EXPECT_EQ(File::open(path("d"), Access::Write, Disposition::OpenAlways).error(), EISDIR);
    EXPECT_EQ(deleteFile(path("d")).error(), EISDIR);
    EXPECT_EQ(fileSize(path("d")).error(), EISDIR);
    EXPECT_FALSE(fileExists(path("d")));
    EXPECT_TRUE(directoryExists(path("d")));
}

// The content goes from "0123456789" to "01ab456789" after the write at offset 2, and to "01ab45"
// once cut to 6 bytes. The position after the two-byte write is 2 + 2 = 4.
TEST_F(FilesTest, HandleReadsWritesSeeksAndTruncates) {
    Result<File> file = File::open(path("f"), Access::ReadWrite, Disposition::CreateNew);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("0123456789"));
    EXPECT_EQ(*file->size(), 10u);
    EXPECT_EQ(*file->seek(-3, SeekFrom::End), 7u);
    std::uint8_t three[3];
    ASSERT_TRUE(file->readExact(three));
    EXPECT_EQ(std::string(three, three + 3), "789");
    // read() reports the end of the file as 0 bytes and no error, whereas readExact() below treats
    // too few bytes as EIO.
    EXPECT_EQ(*file->read(three), 0u);  // at the end
    EXPECT_EQ(*file->seek(2), 2u);
    ASSERT_TRUE(file->write("ab"));
    EXPECT_EQ(*file->seek(0, SeekFrom::Current), 4u);
    ASSERT_TRUE(file->truncate(6));
    EXPECT_EQ(*file->seek(4), 4u);
    std::uint8_t four[4];
    EXPECT_EQ(file->readExact(four).error(), EIO);  // only 2 bytes left
    file->close();
    EXPECT_EQ(get("f"), "01ab45");
    // A default-constructed File has no handle, and using it gives an error instead of a crash.
    EXPECT_EQ(File().write("x").error(), EBADF);
}

TEST_F(FilesTest, WholeFileRoundTripAndLimits) {
    std::vector<std::uint8_t> data(300'000);
    // The bytes wrap at 256, for example 37 * 7 = 259 is stored as 3, so the data takes every byte
    // value, zero included.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7);
    ASSERT_TRUE(writeWholeFile(path("big"), data));
    EXPECT_EQ(*readWholeFile(path("big")), data);
    // The limit is inclusive: a file of exactly that size is read, while one byte less gives
    // EFBIG.
    EXPECT_EQ(readWholeFile(path("big"), ShareRead, data.size() - 1).error(), EFBIG);
    EXPECT_TRUE(readWholeFile(path("big"), ShareRead, data.size()));
    ASSERT_TRUE(writeWholeFile(path("empty"), std::string_view()));
    // An empty file is a successful read of nothing, unlike the missing file below.
    EXPECT_TRUE(readWholeFile(path("empty"))->empty());
    EXPECT_EQ(readWholeFile(path("missing")).error(), ENOENT);
    EXPECT_EQ(writeWholeFile(path("no/such/folder/f"), "x").error(), ENOENT);
    // Nothing but the two files: no temporary sibling stays behind.
    EXPECT_EQ(listFolder(folder, "*")->size(), 2u);
}

// The producer gets a writer to call for each piece, and its return value decides whether the new
// content takes the place of the old.
TEST_F(FilesTest, StreamedWholeFileIsReplacedOnlyWhenTheProducerSucceeds) {
    put("f", "old");
    // Builds a producer that writes both pieces first and only then returns its verdict, so with
    // false the complete new text was already handed over and still must not show up in "f". The
    // && chain also stops at the first piece that cannot be written.
    auto twoPieces = [](bool succeed) {
        return [succeed](const ChunkWriter& write) {
            return write(std::span(reinterpret_cast<const std::uint8_t*>("new "), 4)) &&
                   write(std::span(reinterpret_cast<const std::uint8_t*>("content"), 7)) && succeed;
        };
    };
    EXPECT_EQ(writeWholeFileStreamed(path("f"), twoPieces(false)).error(), ECANCELED);
    EXPECT_EQ(get("f"), "old");
    ASSERT_TRUE(writeWholeFileStreamed(path("f"), twoPieces(true)));
    EXPECT_EQ(get("f"), "new content");
    EXPECT_EQ(listFolder(folder, "*")->size(), 1u);
}

// The stamp lies well in the past, so the file's ordinary write time could not pass for it by
// chance.
TEST_F(FilesTest, WholeFileWithATimeArrivesWithThatTime) {
    put("f", "old");
    const FileTime stamp = FileTime::fromUnixSeconds(1'500'000'000);
    const std::string_view text = "new";
    ASSERT_TRUE(
        writeWholeFile(path("f"), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), 3), stamp));
    EXPECT_EQ(get("f"), "new");
    EXPECT_EQ(*lastWriteTime(path("f")), stamp);
    EXPECT_EQ(listFolder(folder, "*")->size(), 1u);
}

// The new content arrives in a new file, which would have default permissions unless the old mode
// were carried over. A script would then stop being executable after an update.
TEST_F(FilesTest, WholeFileReplacementKeepsPermissionBits) {
    put("tool", "#!/bin/sh\n");
    ASSERT_TRUE(makeExecutable(path("tool")));
    ASSERT_TRUE(writeWholeFile(path("tool"), "#!/bin/sh\nexit 0\n"));
    struct stat info {};
    ASSERT_EQ(::stat(path("tool").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
}

// A temporary is named "." + file name + ".tmp-" + process id + "-" + counter. It counts as stale
// only when the whole pattern fits and that process no longer runs. The names in the kept list
// each miss one of these conditions.
TEST_F(FilesTest, StaleTemporariesOfEndedWritersAreRemoved) {
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    // Until it is waited for, an ended child remains as a zombie whose id still looks alive, so it
    // has to be reaped before its id can stand for a dead writer.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string dead = std::to_string(ended);
    // The parent process is still running while this test does, which makes its id a live
    // writer's.
    const std::string alive = std::to_string(::getppid());
    ASSERT_TRUE(platform::createDirectories(path("data/deep")));
    const std::vector<std::string> kept = {"data/.a.af.tmp-" + alive + "-1", "data/a.af",
                                           ".kvver.txt.tmp-" + dead,        // no counter
                                           "kvver.txt.tmp-" + dead + "-3",  // not hidden
                                           ".toc.tmp-x" + dead + "-2"};
    const std::vector<std::string> removed = {".toc.tmp-" + dead + "-2",
                                              "data/deep/.b.af.tmp-" + dead + "-17"};
    for (const auto& name : kept)
        put(name, "k");
    for (const auto& name : removed)
        put(name, "r");

    // The return value is the number of files removed. One of the two lies in "data/deep", so the
    // search goes down into subfolders.
    EXPECT_EQ(platform::removeStaleTemporaries(folder), removed.size());
    for (const auto& name : kept)
        EXPECT_TRUE(platform::fileExists(path(name))) << name;
    for (const auto& name : removed)
        EXPECT_FALSE(platform::fileExists(path(name))) << name;
    // The temporary sits in the target's own folder, so the final rename stays within one file
    // system.
    EXPECT_EQ(platform::temporarySiblingPath(path("x.af")).parent_path(), folder);
}

// The last argument tells whether an existing target may be replaced. When it may not, both files
// must keep their content.
TEST_F(FilesTest, MoveRenamesWithOrWithoutReplacing) {
    put("a", "A");
    put("b", "B");
    EXPECT_EQ(moveFile(path("a"), path("b"), false).error(), EEXIST);
    EXPECT_EQ(get("a"), "A");
    EXPECT_EQ(get("b"), "B");
    ASSERT_TRUE(moveFile(path("a"), path("b"), true));
    EXPECT_FALSE(fileExists(path("a")));
    EXPECT_EQ(get("b"), "A");
    ASSERT_TRUE(moveFile(path("b"), path("c"), false));
    EXPECT_EQ(get("c"), "A");
    EXPECT_EQ(moveFile(path("missing"), path("d")).error(), ENOENT);
}

// A rename cannot cross file systems, so the move has to copy the file, carry over its time and
// delete the source.
TEST_F(FilesTest, MoveAcrossFileSystemsCopiesAndDeletes) {
    const Path other = "/dev/shm";
    struct stat here {
    }, there{};
    // The test means something only if the two folders have different device numbers and the
    // second is writable; otherwise it is skipped.
    if (::stat(folder.c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev || ::access(other.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    // The process id keeps test runs at the same time from sharing a target, as this path lies
    // outside the scratch folder.
    const Path target = other / ("velmora-move-" + std::to_string(::getpid()));
    put("a", "moved");
    ASSERT_TRUE(setLastWriteTime(path("a"), FileTime::fromUnixSeconds(1'000'000'000)));
    ASSERT_TRUE(moveFile(path("a"), target));
    EXPECT_FALSE(fileExists(path("a")));
    EXPECT_EQ(*readWholeTextFile(target), "moved");
    EXPECT_EQ(lastWriteTime(target)->toUnixSeconds(), 1'000'000'000);
    ASSERT_TRUE(createDirectory(path("d")));
    // The copy fallback covers files only, so a folder reports EXDEV and is not moved.
    EXPECT_EQ(moveFile(path("d"), target).error(), EXDEV);
    // The scratch folder's cleanup does not reach this file.
    std::filesystem::remove(target);
}

TEST_F(FilesTest, CopyKeepsContentAndTime) {
    put("a", "payload");
    // The stamp has a fraction of 1,234,500 ticks, or 0.12345 s, so a copy that kept whole seconds
    // only would fail.
    const FileTime stamp = FileTime(132'000'000'001'234'500ULL);
    ASSERT_TRUE(setLastWriteTime(path("a"), stamp));
    ASSERT_TRUE(copyFile(path("a"), path("b")));
    EXPECT_EQ(get("b"), "payload");
    EXPECT_EQ(*lastWriteTime(path("b")), stamp);
    put("c", "other");
    // Here true means fail if the target exists. This is the reverse of moveFile, where true as
    // the third argument allows replacing.
    EXPECT_EQ(copyFile(path("a"), path("c"), true).error(), EEXIST);
    EXPECT_EQ(get("c"), "other");
    ASSERT_TRUE(copyFile(path("a"), path("c"), false));
    EXPECT_EQ(get("c"), "payload");
    EXPECT_EQ(copyFile(path("missing"), path("e")).error(), ENOENT);
}

TEST_F(FilesTest, DeleteAndFolders) {
    put("f", "x");
    ASSERT_TRUE(deleteFile(path("f")));
    EXPECT_EQ(deleteFile(path("f")).error(), ENOENT);

    ASSERT_TRUE(createDirectories(path("a/b/c")));
    EXPECT_TRUE(directoryExists(path("a/b/c")));
    EXPECT_TRUE(createDirectories(path("a/b/c")));  // already there
    EXPECT_EQ(createDirectory(path("a")).error(), EEXIST);
    put("a/file", "x");
    // "a/file" is a regular file, so no folder can be made below it.
    EXPECT_FALSE(createDirectories(path("a/file/sub")));
    // Removal is not recursive: "a/b" still holds "c", so the innermost folder has to go first.
    EXPECT_EQ(removeDirectory(path("a/b")).error(), ENOTEMPTY);
    ASSERT_TRUE(removeDirectory(path("a/b/c")));
    EXPECT_FALSE(directoryExists(path("a/b/c")));
}

// A pattern must cover the whole name, and "?" stands for exactly one character. "*.*" also
// matches names without a dot, such as "readme". "*sip*" on "mississippi" needs a second try: the
// first "si" is followed by "s", and only the later one by "p".
TEST(PatternTest, WildcardsMatchWithoutCase) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    } const cases[] = {
        {"crash.dmp", "*.dmp", true},
        {"CRASH.DMP", "*.dmp", true},
        {"crash.dmp.bak", "*.dmp", false},
        {"a.dmp", "?.dmp", true},
        {"ab.dmp", "?.dmp", false},
        {"readme", "*.*", true},
        {"x.y", "*.*", true},
        {"", "*", true},
        {"abc", "a*c", true},
        {"abbbc", "a*b*c", true},
        {"abcd", "a*c", false},
        {"mississippi", "*sip*", true},
        {"data.af", "data.af", true},
        {"data.af", "data.a", false},
        {"kv1.version", "kv?.version", true},
        {"kv.version", "kv?.version", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

// The indices below rely on the result being sorted by name. Folders are listed along with files,
// which is why "sub.dmp" counts.
TEST_F(FilesTest, ListFolderByPattern) {
    put("b.dmp", "12345");
    put("A.DMP", "1");
    put("notes.txt", "");
    ASSERT_TRUE(createDirectory(path("sub.dmp")));
    Result<std::vector<FolderEntry>> dumps = listFolder(folder, "*.dmp");
    ASSERT_TRUE(dumps);
    ASSERT_EQ(dumps->size(), 3u);
    EXPECT_EQ((*dumps)[0].name, "A.DMP");
    EXPECT_EQ((*dumps)[1].name, "b.dmp");
    EXPECT_EQ((*dumps)[1].size, 5u);
    EXPECT_FALSE((*dumps)[1].isDirectory);
    EXPECT_TRUE((*dumps)[2].isDirectory);
    EXPECT_EQ(listFolder(folder, "*")->size(), 4u);
    // No match gives an empty list, while a missing folder is an error.
    EXPECT_TRUE(listFolder(folder, "*.zip")->empty());
    EXPECT_EQ(listFolder(path("missing")).error(), ENOENT);
}

TEST_F(FilesTest, TimesAndSize) {
    put("f", "12345");
    EXPECT_EQ(*fileSize(path("f")), 5u);
    EXPECT_EQ(fileSize(path("missing")).error(), ENOENT);

    // Taken after the file was made, so the creation time may fall slightly earlier; the check at
    // the end allows one second for that.
    const FileTime before = FileTime::now();
    // The stamp lies years before the file was made, so a creation time that followed the
    // last-write time would be noticed.
    const FileTime stamp = FileTime::fromParts(0x89ABCDEF, 0x01D00000);
    ASSERT_TRUE(setLastWriteTime(path("f"), stamp));
    EXPECT_EQ(*lastWriteTime(path("f")), stamp);
    {
        Result<File> file = File::open(path("f"), Access::Write, Disposition::OpenExisting);
        ASSERT_TRUE(file);
        EXPECT_EQ(*file->lastWriteTime(), stamp);
        // Ten ticks are one microsecond, a step that is lost if the time passes through whole
        // seconds or milliseconds on the way.
        ASSERT_TRUE(file->setLastWriteTime(FileTime(stamp.ticks() + 10)));
    }
    EXPECT_EQ(lastWriteTime(path("f"))->ticks(), stamp.ticks() + 10);
    EXPECT_EQ(setLastWriteTime(path("missing"), stamp).error(), ENOENT);

    // Birth time, when the file system keeps one, does not follow the last-write time.
    Result<FileTime> created = creationTime(path("f"));
    ASSERT_TRUE(created);
    struct statx info {};
    // The call may succeed without supplying a birth time. The STATX_BTIME bit in the returned
    // mask tells whether the file system filled it in.
    ASSERT_EQ(statx(AT_FDCWD, path("f").c_str(), 0, STATX_BTIME, &info), 0);
    if (info.stx_mask & STATX_BTIME) {
        EXPECT_GE(created->toUnixSeconds(), before.toUnixSeconds() - 1);
    } else {
        // Without a birth time, creationTime falls back to the last-write time, which is the stamp
        // plus the ten ticks added through the handle.
        EXPECT_EQ(created->ticks(), stamp.ticks() + 10);
    }
}

}  // namespace
