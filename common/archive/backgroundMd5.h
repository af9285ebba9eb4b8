#pragma once
// Feeds bytes into an MD5 on a helper thread while the caller goes on working. Pieces are hashed
// in the order they are added: either where they are (bytes that stay put until complete()) or
// from a copy (bytes the caller reuses at once, such as a decoder's output window). Without a
// thread (none could be started) the hashing happens on the caller's thread; the result is the
// same.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "archive/md5.h"
#include "platform/systemThread.h"

class BackgroundMd5 {
public:
    // builder must stay valid and untouched until complete() or destruction.
    explicit BackgroundMd5(Md5Builder& builder);
    ~BackgroundMd5();  // abandons the work
    BackgroundMd5(const BackgroundMd5&) = delete;
    BackgroundMd5& operator=(const BackgroundMd5&) = delete;

    // Hashes bytes in place: they must stay valid and unchanged until complete() or destruction.
    void add(std::span<const uint8_t> bytes);
    // Hashes a copy of bytes; waits while the copies not yet hashed would pass kMaxCopied.
    void addCopy(std::span<const uint8_t> bytes);
    // Waits until every piece is in the builder; call once, then use the builder.
    void complete();

    static constexpr size_t kMaxCopied = 64u << 20;

private:
    struct Piece {
        std::span<const uint8_t> bytes;
        std::vector<uint8_t> copy;  // the storage behind bytes, for copied pieces
    };
    void run();
    void stop(bool abandon);

    Md5Builder& builder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pieces_;
    std::vector<std::vector<uint8_t>> spare_;  // storage of hashed copies, kept for the next ones
    size_t copiedBytes_ = 0;                   // in queued copies
    bool finishing_ = false;
    bool abandoned_ = false;
    platform::SystemThread thread_;
};
