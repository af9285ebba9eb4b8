/*
 * Hashes pieces on a second thread, fed through one queue of jobs that are handled strictly in
 * order. The calling side keeps, for each piece in progress, a count of the bytes handed over from
 * its start; the hash thread keeps the matching SHA-1 state in a map of its own. Blocks that
 * continue the count are queued at once, and hash() reads back the rest before queuing the finish.
 * The queue, its byte count and the busy flag are shared under the mutex; results go back through
 * the io_context.
 */
#include "engine/torrent/torrentPieceHasher.h"

#include <boost/asio/post.hpp>
#include <libtorrent/hasher.hpp>

#include <algorithm>
#include <utility>

namespace launcher {
namespace {

// Blocks waiting for the hash thread; beyond this the network thread waits for it, so a hash
// thread that falls behind slows the download instead of filling memory.
constexpr std::size_t kQueuedBytesLimit = 16u << 20;
// What was not hashed as it was written is read back in parts this large.
constexpr std::int64_t kReadBackBytes = 256 * 1024;

}  // namespace

// The thread starts inside the initializer list, which works because thread_ is the last member
// declared: the mutex, the queue and the flags exist before run() touches them.
TorrentPieceHasher::TorrentPieceHasher(lt::io_context& context)
    : context_(context), thread_([this] { run(); }) {}

TorrentPieceHasher::~TorrentPieceHasher() {
    // A default Job is a stop job. Queued last, it lets earlier jobs finish and post their
    // results, so the io_context must still exist here.
    push(Job());
    thread_.join();
}

std::uint64_t TorrentPieceHasher::keyOf(int storage, lt::piece_index_t piece) {
    // Storage 2, piece 5 gives 0x0000000200000005. The casts to 32 bits keep a negative number
    // from spilling its sign into the storage half.
    return (std::uint64_t{static_cast<std::uint32_t>(storage)} << 32) |
           static_cast<std::uint32_t>(static_cast<int>(piece));
}

void TorrentPieceHasher::written(int storage, lt::piece_index_t piece, std::int64_t offset,
                                 lt::span<const char> data) {
    // With 16 KiB blocks at 0 and 16384 the count is 32768. If the block at 49152 comes next it is
    // passed over; the one at 32768 then raises the count to 49152, and everything from there on
    // is left to the read back.
    const std::uint64_t key = keyOf(storage, piece);
    const auto found = handedOver_.find(key);
    if (found == handedOver_.end()) {
        if (offset == 0) {
            handedOver_.emplace(key, data.size());
            feed(key, true, data);
        }
        return;
    }
    if (offset == found->second) {
        found->second += data.size();
        feed(key, false, data);
    } else if (offset < found->second) {
        // Written again: what was hashed may no longer be what the file holds.
        handedOver_.erase(found);
        push(Job(JobKind::forget, key));
    }
    // A block beyond what was handed over is read back when the piece is hashed.
}

void TorrentPieceHasher::hash(int storage, lt::piece_index_t piece, std::int64_t size,
                              const ReadBack& readBack, HashDone done) {
    const std::uint64_t key = keyOf(storage, piece);
    std::int64_t hashed = 0;
    if (const auto found = handedOver_.find(key); found != handedOver_.end()) {
        hashed = found->second;
        // The count is taken out now, so a later write at offset 0 starts the piece afresh.
        handedOver_.erase(found);
    }
    if (hashed < size)
        readBuffer_.resize(static_cast<std::size_t>(kReadBackBytes));
    // For a 1 MiB piece with 32768 bytes handed over, this reads three parts of 262144 bytes and a
    // last one of 229376. It runs on the calling thread.
    while (hashed < size) {
        const lt::span<char> part(readBuffer_.data(), std::min(kReadBackBytes, size - hashed));
        lt::storage_error error;
        readBack(hashed, part, error);
        if (error) {
            // Drops the partly fed state on the hash thread, as no finish job will come to remove
            // it. The callback is posted here too, so it does not run inside this call.
            push(Job(JobKind::forget, key));
            boost::asio::post(context_, [done = std::move(done), piece, error] { done(piece, {}, error); });
            return;
        }
        feed(key, hashed == 0, part);
        hashed += part.size();
    }
    Job finish(JobKind::finish, key);
    finish.piece = piece;
    finish.done = std::move(done);
    push(std::move(finish));
}

void TorrentPieceHasher::forget(int storage, lt::piece_index_t piece) {
    const std::uint64_t key = keyOf(storage, piece);
    if (handedOver_.erase(key) != 0)
        push(Job(JobKind::forget, key));
}

void TorrentPieceHasher::forgetStorage(int storage) {
    const std::size_t dropped = std::erase_if(handedOver_, [storage](const auto& entry) {
        return entry.first >> 32 == static_cast<std::uint32_t>(storage);
    });
    // Only the upper half of the key is used for this job; piece 0 is a filler.
    if (dropped != 0)
        push(Job(JobKind::forgetStorage, keyOf(storage, lt::piece_index_t{0})));
}

void TorrentPieceHasher::drain() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, since the last job may still be in work. On return the
    // callbacks are posted, but they may not have run yet.
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void TorrentPieceHasher::feed(std::uint64_t key, bool first, lt::span<const char> data) {
    Job job(JobKind::feed, key);
    job.first = first;
    // The bytes are copied because the caller's block and readBuffer_ may be reused before the
    // hash thread gets to them.
    job.data.assign(data.begin(), data.end());
    push(std::move(job));
}

void TorrentPieceHasher::push(Job job) {
    std::unique_lock lock(mutex_);
    // Tests the bytes already queued, not the new job's size, so the queue may pass the limit by
    // one job. Waiting here from the hash thread would block for good, as only that thread makes
    // room.
    changed_.wait(lock, [this] { return queuedBytes_ < kQueuedBytesLimit; });
    queuedBytes_ += job.data.size();
    jobs_.push_back(std::move(job));
    // One condition variable serves waits for work, for room and for idleness, so all waiters are
    // woken and each tests its own condition.
    changed_.notify_all();
}

void TorrentPieceHasher::run() {
    std::unordered_map<std::uint64_t, lt::hasher> pieces;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
            queuedBytes_ -= job.data.size();
            // Set under the same lock as the pop, so drain() cannot see an empty queue and an idle
            // thread while this job is still to be done.
            busy_ = true;
        }
        switch (job.kind) {
            case JobKind::feed:
                // A first block replaces any state left under the key, so a restarted piece does
                // not continue an old hash.
                if (job.first)
                    pieces[job.key] = lt::hasher(job.data);
                else if (const auto found = pieces.find(job.key); found != pieces.end())
                    found->second.update(job.data);
                break;
            case JobKind::finish: {
                lt::hasher& hasher = pieces[job.key];
                const lt::sha1_hash hash = hasher.final();
                pieces.erase(job.key);
                boost::asio::post(context_, [done = std::move(job.done), piece = job.piece, hash] {
                    done(piece, hash, {});
                });
                break;
            }
            case JobKind::forget:
                pieces.erase(job.key);
                break;
            case JobKind::forgetStorage:
                std::erase_if(pieces, [storage = job.key >> 32](const auto& entry) {
                    return entry.first >> 32 == storage;
                });
                break;
            case JobKind::stop: {
                const std::lock_guard lock(mutex_);
                busy_ = false;
                changed_.notify_all();
                return;
            }
        }
    }
}

}  // namespace launcher
