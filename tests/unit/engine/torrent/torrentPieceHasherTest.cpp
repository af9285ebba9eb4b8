/*
 * Checks that a piece's SHA-1 is right whatever order its blocks arrive in, and that only bytes
 * not hashed on arrival are read back. PieceOnDisk plays the files: it stores each block, reports
 * it to the hasher, and counts what the hasher reads back. hashOf then asks for the hash and runs
 * the io_context until the answer has been delivered. Each case compares that answer with a hash
 * over the stored bytes, and the count with the amount expected for its order of writes.
 */
#include "engine/torrent/torrentPieceHasher.h"

#include <gtest/gtest.h>
#include <libtorrent/hasher.hpp>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace launcher {
namespace {

constexpr int kBlock = 16 * 1024;
constexpr int kStorage = 3;

// One piece of four blocks, the last one short, held in memory as the files would hold it.
class PieceOnDisk {
public:
    // 3 * 16384 + 1000 = 50152 bytes.
    static constexpr std::int64_t kSize = 3 * kBlock + 1000;

    // Puts bytes made from `seed` into the block and tells the hasher.
    void write(TorrentPieceHasher& hasher, int block, char seed) {
        const std::int64_t offset = std::int64_t{block} * kBlock;
        // Block 3 starts at 49152, so only 1000 bytes are left for it; the others are full.
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, kSize - offset));
        for (std::size_t i = 0; i < length; ++i)
            bytes_[static_cast<std::size_t>(offset) + i] = static_cast<char>(seed + i * 7);
        // Reported only after the bytes are stored, so a read back would already find them.
        hasher.written(kStorage, piece, offset,
                       {bytes_.data() + offset, static_cast<std::ptrdiff_t>(length)});
    }

    // The returned function keeps a pointer to this object, which must therefore outlive the
    // hashing. A failed read reports its error before copying and is not counted.
    TorrentPieceHasher::ReadBack readBack() {
        return [this](std::int64_t offset, lt::span<char> data, lt::storage_error& error) {
            if (failReadBack) {
                error = {lt::error_code(EIO, boost::system::generic_category()), lt::file_index_t{0},
                         lt::operation_t::file_read};
                return;
            }
            std::memcpy(data.data(), bytes_.data() + offset, static_cast<std::size_t>(data.size()));
            readBackBytes += data.size();
        };
    }

    [[nodiscard]] lt::sha1_hash expected() const {
        // Computed from the bytes as they are now, so a hash that still contains overwritten data
        // does not match.
        return lt::hasher(bytes_.data(), static_cast<int>(kSize)).final();
    }

    const lt::piece_index_t piece{5};
    std::int64_t readBackBytes = 0;
    bool failReadBack = false;

private:
    // Starts as zeros, so a piece with unwritten blocks still has a definite hash.
    std::vector<char> bytes_ = std::vector<char>(static_cast<std::size_t>(kSize));
};

struct Answer {
    lt::piece_index_t piece{-1};
    lt::sha1_hash hash;
    lt::storage_error error;
};

// Asks for the piece's hash and runs the posted answer.
std::optional<Answer> hashOf(TorrentPieceHasher& hasher, lt::io_context& context, PieceOnDisk& disk) {
    std::optional<Answer> answer;
    hasher.hash(
        kStorage, disk.piece, PieceOnDisk::kSize, disk.readBack(),
        [&answer](lt::piece_index_t piece, const lt::sha1_hash& hash, const lt::storage_error& error) {
            // Stores copies, because the references are only good during the call.
            answer = Answer{piece, hash, error};
        });
    // The hasher has to finish first: run returns as soon as the context has nothing to do, and an
    // answer posted later would be missed.
    hasher.drain();
    context.run();
    // After running out of work the context counts as stopped. Without the restart, a second
    // hashOf on the same context would return without an answer.
    context.restart();
    return answer;
}

// A rewrite fills the block from another seed than a write, so old and new content can be told
// apart.
enum class Action { write, rewrite, forget, forgetStorage };
struct Step {
    Action action;
    int block = 0;
};

struct HashCase {
    const char* name;
    std::vector<Step> steps;
    // Bytes read back when the piece is hashed: only what was not written in order.
    std::int64_t readBack;
};

class PieceHashTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(PieceHashTest, AlwaysTheHashOfWhatTheFilesHold) {
    lt::io_context context;
    TorrentPieceHasher hasher(context);
    PieceOnDisk disk;
    for (const Step& step : GetParam().steps) {
        switch (step.action) {
            case Action::write:
                disk.write(hasher, step.block, 'a');
                break;
            case Action::rewrite:
                disk.write(hasher, step.block, 'z');
                break;
            case Action::forget:
                hasher.forget(kStorage, disk.piece);
                break;
            case Action::forgetStorage:
                hasher.forgetStorage(kStorage);
                break;
        }
    }
    const std::optional<Answer> answer = hashOf(hasher, context, disk);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->error) << answer->error.ec.message();
    EXPECT_EQ(answer->piece, disk.piece);
    EXPECT_EQ(answer->hash, disk.expected());
    EXPECT_EQ(disk.readBackBytes, GetParam().readBack);
}

constexpr Action W = Action::write;
constexpr Action R = Action::rewrite;
// Only blocks that continue from the start of the piece are hashed on arrival. In OutOfOrder these
// are 0 and 1, so 50152 - 32768 = 17384 bytes are read back. Overwriting a block already hashed
// makes that work useless, and the whole piece is read. Forgetting also starts over: writing again
// from block 0 needs no read back, going on with block 2 needs all of it.
INSTANTIATE_TEST_SUITE_P(
    Orders, PieceHashTest,
    ::testing::Values(
        HashCase{"InOrder", {{W, 0}, {W, 1}, {W, 2}, {W, 3}}, 0},
        HashCase{"NothingWrittenAsWhenChecking", {}, PieceOnDisk::kSize},
        HashCase{"StartLast", {{W, 1}, {W, 2}, {W, 3}, {W, 0}}, PieceOnDisk::kSize - kBlock},
        HashCase{"OutOfOrder", {{W, 0}, {W, 2}, {W, 1}, {W, 3}}, PieceOnDisk::kSize - 2 * kBlock},
        HashCase{"RewrittenWithOtherBytes", {{W, 0}, {W, 1}, {R, 0}, {W, 2}, {W, 3}}, PieceOnDisk::kSize},
        HashCase{"ForgottenThenWrittenAgain",
                 {{W, 0}, {W, 1}, {Action::forget}, {R, 0}, {R, 1}, {R, 2}, {R, 3}},
                 0},
        HashCase{"StorageReleasedMidway",
                 {{W, 0}, {W, 1}, {Action::forgetStorage}, {W, 2}, {W, 3}},
                 PieceOnDisk::kSize}),
    [](const ::testing::TestParamInfo<HashCase>& info) { return std::string(info.param.name); });

TEST(PieceHash, AFailedReadBackAnswersWithTheErrorAndTheNextHashIsRight) {
    lt::io_context context;
    TorrentPieceHasher hasher(context);
    PieceOnDisk disk;
    disk.write(hasher, 0, 'a');
    // The gap at block 1 forces a read back, which is then made to fail.
    disk.write(hasher, 2, 'a');
    disk.failReadBack = true;
    const std::optional<Answer> failed = hashOf(hasher, context, disk);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error.ec, boost::system::errc::io_error);
    EXPECT_EQ(failed->error.operation, lt::operation_t::file_read);

    disk.failReadBack = false;
    // Another seed than before: if the failed attempt left its hash of the old block 0 behind, the
    // next answer would be wrong.
    disk.write(hasher, 0, 'b');
    disk.write(hasher, 1, 'b');
    const std::optional<Answer> answer = hashOf(hasher, context, disk);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->error);
    EXPECT_EQ(answer->hash, disk.expected());
}

}  // namespace
}  // namespace launcher
