#pragma once
// SHA-1 of the pieces a torrent session writes, computed on a thread of its own while the
// session's network thread goes on receiving. Each piece is hashed from the blocks written to
// it in order; at its end only what was not (blocks that came out of order, data already on
// disk when a torrent is checked) is read back. The answer is posted to the session's
// io_context, as the library's own back end posts it. Every call but the constructor and the
// destructor comes from the network thread.
#include <libtorrent/error_code.hpp>
#include <libtorrent/io_context.hpp>
#include <libtorrent/sha1_hash.hpp>
#include <libtorrent/span.hpp>
#include <libtorrent/units.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/systemThread.h"

namespace launcher {

class TorrentPieceHasher {
public:
    using HashDone = std::function<void(lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error&)>;
    // Reads bytes of the piece at an offset into the span.
    using ReadBack = std::function<void(std::int64_t offset, lt::span<char> data, lt::storage_error& error)>;

    explicit TorrentPieceHasher(lt::io_context& context);
    // Finishes what was asked first.
    ~TorrentPieceHasher();
    TorrentPieceHasher(const TorrentPieceHasher&) = delete;
    TorrentPieceHasher& operator=(const TorrentPieceHasher&) = delete;

    // A block that is now in the piece's files.
    void written(int storage, lt::piece_index_t piece, std::int64_t offset, lt::span<const char> data);
    // Hashes the piece of `size` bytes and posts `done` with its hash, or with the error that
    // kept the rest from being read back.
    void hash(int storage, lt::piece_index_t piece, std::int64_t size, const ReadBack& readBack,
              HashDone done);
    // Drops what was hashed of a piece whose blocks come again, or of every piece of a storage.
    void forget(int storage, lt::piece_index_t piece);
    void forgetStorage(int storage);
    // Returns once every hash asked for is posted.
    void drain();

private:
    enum class JobKind : unsigned char { feed, finish, forget, forgetStorage, stop };
    struct Job {
        Job() = default;
        Job(JobKind kind, std::uint64_t key) : kind(kind), key(key) {}
        JobKind kind = JobKind::stop;
        std::uint64_t key = 0;
        bool first = false;  // feed: the piece starts here
        std::vector<char> data;
        lt::piece_index_t piece{0};
        HashDone done;
    };

    static std::uint64_t keyOf(int storage, lt::piece_index_t piece);
    void feed(std::uint64_t key, bool first, lt::span<const char> data);
    void push(Job job);
    void run();

    lt::io_context& context_;
    // The network thread's view: bytes from each piece's start handed to the hash thread.
    std::unordered_map<std::uint64_t, std::int64_t> handedOver_;
    std::vector<char> readBuffer_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::size_t queuedBytes_ = 0;
    bool busy_ = false;
    platform::SystemThread thread_;
};

}  // namespace launcher
