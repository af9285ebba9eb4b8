#include "archive/backgroundMd5.h"

#include <algorithm>
#include <system_error>

#include "archive/stageClock.h"

namespace {

// Hashing happens in slices of this size, so that abandoning never waits for a whole large piece.
constexpr size_t kSlice = 4u << 20;

}  // namespace

BackgroundMd5::BackgroundMd5(Md5Builder& builder) : builder_(builder) {
    try {
        thread_ = platform::SystemThread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread: the pieces are hashed as they are added.
    }
}

BackgroundMd5::~BackgroundMd5() {
    stop(true);
}

void BackgroundMd5::add(std::span<const uint8_t> bytes) {
    if (bytes.empty())
        return;
    if (!thread_.joinable()) {
        builder_.update(bytes);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        pieces_.push_back({bytes, {}});
    }
    changed_.notify_all();
}

void BackgroundMd5::addCopy(std::span<const uint8_t> bytes) {
    if (bytes.empty())
        return;
    if (!thread_.joinable()) {
        builder_.update(bytes);
        return;
    }
    std::vector<uint8_t> copy;
    {
        std::unique_lock lock(mutex_);
        // A piece larger than the limit still goes in once the queue of copies is empty.
        changed_.wait(lock, [&] { return copiedBytes_ == 0 || copiedBytes_ + bytes.size() <= kMaxCopied; });
        copiedBytes_ += bytes.size();
        if (!spare_.empty()) {
            copy = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // Reused storage: fresh pages cost more than the copy itself.
    copy.assign(bytes.begin(), bytes.end());
    {
        std::lock_guard lock(mutex_);
        const std::span<const uint8_t> view(copy);
        pieces_.push_back({view, std::move(copy)});
    }
    changed_.notify_all();
}

void BackgroundMd5::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return abandoned_ || finishing_ || !pieces_.empty(); });
        if (abandoned_ || pieces_.empty())
            return;
        // The front piece stays queued while it is hashed; only this thread removes pieces.
        Piece& piece = pieces_.front();
        const std::span<const uint8_t> slice = piece.bytes.first(std::min(kSlice, piece.bytes.size()));
        lock.unlock();
        {
            const StageClock clock(ArchiveStage::hash);
            builder_.update(slice);
        }
        lock.lock();
        piece.bytes = piece.bytes.subspan(slice.size());
        if (piece.bytes.empty()) {
            if (!piece.copy.empty()) {
                copiedBytes_ -= piece.copy.size();
                spare_.push_back(std::move(piece.copy));
            }
            pieces_.pop_front();
            changed_.notify_all();
        }
    }
}

void BackgroundMd5::stop(bool abandon) {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        (abandon ? abandoned_ : finishing_) = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundMd5::complete() {
    stop(false);
}
