/*
 * Checks that a torrent's continuous byte range is spread correctly over its files on disk and
 * read back the same way. layOut describes the files, writeAll sends every block through the
 * store, and byteAt gives the expected byte for any torrent offset, so a test can check each file
 * without keeping a copy of the data. The error tests use one request across two files, in which
 * the second one fails, and look at the file, operation and cause reported.
 */
#include "engine/torrent/torrentFileStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fileContent.h"
#include "support/tempFolder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
// Two blocks make a full piece, so writes also start in the middle of a piece.
constexpr int kPiece = 32 * 1024;
constexpr int kBlock = 16 * 1024;

struct SampleFile {
    std::string path;
    std::int64_t size;
    bool pad = false;
};

// Lays the files end to end under the folder t, which is why the tests look for them below that
// name.
lt::file_storage layOut(const std::vector<SampleFile>& files) {
    lt::file_storage storage;
    for (const SampleFile& file : files)
        storage.add_file("t/" + file.path, file.size,
                         file.pad ? lt::file_storage::flag_pad_file : lt::file_flags_t{});
    storage.set_piece_length(kPiece);
    // Rounded up, so that a partly filled last piece counts. The first test has 85783 bytes, which
    // gives 3 pieces, the last one of 20247 bytes.
    storage.set_num_pieces(static_cast<int>((storage.total_size() + kPiece - 1) / kPiece));
    return storage;
}

// The pattern repeats after 251 bytes, a prime that does not divide the block size, so a block
// written one block too early or too late shows different bytes.
char byteAt(std::int64_t offset) {
    return static_cast<char>(offset * 31 % 251);
}

// Writes every block of the torrent, as a download does.
void writeAll(TorrentFileStore& store, const lt::file_storage& storage) {
    for (const lt::piece_index_t piece : storage.piece_range()) {
        for (int start = 0; start < storage.piece_size(piece); start += kBlock) {
            // The last block may be short: 20247 bytes in the last piece leave 3863 after the
            // first full block.
            const int length = std::min(kBlock, storage.piece_size(piece) - start);
            const std::int64_t offset = std::int64_t{static_cast<int>(piece)} * kPiece + start;
            std::vector<char> block(static_cast<std::size_t>(length));
            for (int i = 0; i < length; ++i)
                block[static_cast<std::size_t>(i)] = byteAt(offset + i);
            lt::storage_error error;
            store.write({piece, start, length}, block.data(), error);
            // A failed assertion leaves only this helper; the calling test goes on to its own
            // checks.
            ASSERT_FALSE(error) << error.ec.message();
        }
    }
}

TEST(TorrentFileStore, BlocksAcrossFilesAndPadsLandInTheFilesAndReadBack) {
    testsupport::TempFolder folder;
    // Many small files as well: more than the store keeps open at once.
    std::vector<SampleFile> files = {{"data/a.af", 40'000}, {".pad/3", 3, true}, {"data/sub/b.af", 5'000}};
    for (int i = 0; i < 40; ++i)
        files.push_back({"many/" + std::to_string(i), 1'000 + i});
    const lt::file_storage storage = layOut(files);
    TorrentFileStore store(storage, folder.path().string());
    writeAll(store, storage);

    // Runs over pad files too, since they take up room in the torrent's byte range even though
    // nothing is written to disk for them.
    std::int64_t offset = 0;
    for (const SampleFile& file : files) {
        const fs::path path = folder.path() / "t" / file.path;
        if (file.pad) {
            EXPECT_FALSE(fs::exists(path));
        } else {
            std::string expected;
            for (std::int64_t i = 0; i < file.size; ++i)
                expected.push_back(byteAt(offset + i));
            EXPECT_EQ(testsupport::readFile(path), expected) << file.path;
        }
        offset += file.size;
    }

    // Reading again after the files were closed, a range across the pad file, which reads as zeros.
    store.release();
    std::vector<char> read(100);
    lt::storage_error error;
    // The start inside piece 1 is 40000 - 32768 - 50 = 7182. The 100 bytes cover the last 50 of
    // data/a.af, the 3 pad bytes and the first 47 of data/sub/b.af.
    store.read(lt::piece_index_t{1}, 40'000 - kPiece - 50, {read.data(), 100}, error);
    ASSERT_FALSE(error) << error.ec.message();
    for (int i = 0; i < 100; ++i) {
        const std::int64_t at = 40'000 - 50 + i;
        const bool inPad = at >= 40'000 && at < 40'003;
        EXPECT_EQ(read[static_cast<std::size_t>(i)], inPad ? 0 : byteAt(at)) << at;
    }
}

struct ErrorCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*prepare)(const fs::path& root);  // below the torrent's folder
    bool writing;
    lt::error_code error;
    lt::operation_t operation;
};

class TorrentFileStoreErrors : public ::testing::TestWithParam<ErrorCase> {};

// The library names the file, the operation and the cause in its file error alert.
TEST_P(TorrentFileStoreErrors, NameTheSecondFileAndTheCause) {
    const ErrorCase& c = GetParam();
    testsupport::TempFolder folder;
    // Both files fit into one piece, so a single request of 2000 bytes covers a completely and
    // then reaches b.
    const lt::file_storage storage = layOut({{"a", 1'000}, {"b", 1'000}});
    testsupport::writeFile(folder.path() / "t" / "a", std::string(1'000, 'a'));
    c.prepare(folder.path() / "t");
    TorrentFileStore store(storage, folder.path().string());
    std::vector<char> block(2'000, 'x');
    lt::storage_error error;
    if (c.writing)
        store.write({lt::piece_index_t{0}, 0, 2'000}, block.data(), error);
    else
        store.read(lt::piece_index_t{0}, 0, {block.data(), 2'000}, error);
    EXPECT_EQ(error.ec, c.error) << error.ec.message();
    // Index 1 is b: the error must name the file that failed, not the one where the request began.
    EXPECT_EQ(error.file(), lt::file_index_t{1});
    EXPECT_EQ(error.operation, c.operation);
    // The part before the failure has taken effect: a write has already replaced all of a, while a
    // read leaves it untouched.
    EXPECT_EQ(testsupport::readFile(folder.path() / "t" / "a"),
              c.writing ? std::string(1'000, 'x') : std::string(1'000, 'a'));
}

// A missing file and a folder in the file's place both fail on opening, with different system
// codes. A file of 2 bytes instead of 1000 opens normally and fails only on reading, with the
// library's own code.
INSTANTIATE_TEST_SUITE_P(
    Cases, TorrentFileStoreErrors,
    ::testing::Values(
        ErrorCase{"ReadingAMissingFile", [](const fs::path&) {}, false,
                  lt::error_code(ENOENT, boost::system::generic_category()), lt::operation_t::file_open},
        ErrorCase{"ReadingAShortFile", [](const fs::path& root) { testsupport::writeFile(root / "b", "bb"); },
                  false, lt::errors::file_too_short, lt::operation_t::file_read},
        ErrorCase{"WritingWhereAFolderIs",
                  [](const fs::path& root) { fs::create_directories(root / "b" / "x"); }, true,
                  lt::error_code(EISDIR, boost::system::generic_category()), lt::operation_t::file_open}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace launcher
