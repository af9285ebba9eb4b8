/*
 * Compresses archive entries on worker threads while the calling thread appends the results in
 * queue order. add and addStored wrap an entry in a Job and pass it to enqueue, which appends from
 * the front whenever too many jobs or bytes are waiting; finish appends what remains. Workers pick
 * jobs out of order and mark them done under mutex_, but only the caller adds or removes queue
 * elements and touches the TOC and the store. The adding calls and finish must therefore come from
 * one thread.
 */
#include "archive/entryPacker.h"

#include <algorithm>
#include <system_error>

#include "archive/compression.h"
#include "kernel/logs.h"

EntryPacker::EntryPacker(TocBuilder& toc, StoreBuffer& store, std::size_t workers)
    : toc_(toc), store_(store) {
    // hardware_concurrency may return 0 when the count is unknown, so at least one worker is
    // requested.
    if (workers == 0)
        workers = std::max(1u, std::thread::hardware_concurrency());
    // A wide window lets the workers go on past a large entry at the front instead of waiting
    // for it; the bytes its finished results hold bound the memory.
    maxQueued_ = 32 * workers;
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            threads_.emplace_back([this] { workerLoop(); });
        } catch (const std::system_error&) {
            break;  // fewer workers; with none, entries are made on the caller's thread
        }
    }
}

EntryPacker::~EntryPacker() {
    {
        // Setting the flag under the lock keeps a worker from missing the wake-up between testing
        // its condition and going to sleep. Jobs already running are completed before join
        // returns.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    jobReady_.notify_all();
    for (platform::SystemThread& thread : threads_)
        thread.join();
}

void EntryPacker::work(Job& job) {
    std::vector<uint8_t> content;
    std::span<const uint8_t> bytes = job.given;
    job.produced = true;
    if (job.produce) {
        job.produced = job.produce(content, job.failure);
        bytes = content;
    }
    if (job.produced)
        (void)packEntry(job.kind, bytes, job.name, job.level, job.packed);
    // Counts capacity rather than size, as spare room occupies memory too. The raw content is
    // freed on return, so only the packed result is held.
    job.heldBytes = job.packed.stored.capacity();
}

void EntryPacker::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        Job* next = nullptr;
        jobReady_.wait(lock, [&] {
            if (stopping_)
                return true;
            for (const auto& job : queue_) {
                // Picks the largest unstarted job; the strict comparison lets the earlier one win
                // a tie. With work 5, 9, 9 queued, the second goes first.
                if (!job->started && (next == nullptr || job->work > next->work))
                    next = job.get();
            }
            return next != nullptr;
        });
        if (stopping_)
            return;
        // Claimed before unlocking, so no other worker can take the same job. Jobs live on the
        // heap, so the pointer stays valid while the queue changes.
        next->started = true;
        lock.unlock();
        work(*next);
        lock.lock();
        next->done = true;
        heldBytes_ += next->heldBytes;
        jobDone_.notify_all();
    }
}

bool EntryPacker::appendFront() {
    std::unique_ptr<Job> job;
    {
        std::unique_lock lock(mutex_);
        Job& front = *queue_.front();
        // With no worker threads nobody else would ever finish this job, and the wait below would
        // not end.
        if (threads_.empty() && !front.started) {
            front.started = true;
            lock.unlock();
            work(front);
            lock.lock();
            front.done = true;
            heldBytes_ += front.heldBytes;
        }
        // Waits for this very job even if later ones are done, which keeps the output in queue
        // order.
        jobDone_.wait(lock, [&] { return front.done; });
        job = std::move(queue_.front());
        queue_.pop_front();
        heldBytes_ -= job->heldBytes;
    }
    if (job->storedFrom != nullptr)
        return copyStoredEntry(toc_, store_, *job->storedFrom, *job->storedEntry);
    if (!job->produced) {
        if (!job->failure.empty())
            LOG(LL_ERROR, "%s", job->failure.c_str());
        return false;
    }
    return appendPackedEntry(toc_, store_, job->packed, job->name);
}

bool EntryPacker::holdsTooMuch() {
    const std::lock_guard lock(mutex_);
    return heldBytes_ > kMaxHeldBytes;
}

bool EntryPacker::enqueue(std::unique_ptr<Job> job) {
    if (failed_)
        return false;
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    jobReady_.notify_one();
    // queue_.size() is read without the lock because only this thread changes the queue. Held
    // bytes belong to finished jobs still queued, so an empty queue holds none and appendFront has
    // a front to take.
    while (!failed_ && (queue_.size() > maxQueued_ || holdsTooMuch())) {
        if (!appendFront())
            failed_ = true;
    }
    return !failed_;
}

namespace {

// Stored entries are only copied; anything else costs about its size.
std::size_t workOf(int kind, std::size_t size) {
    return kind == static_cast<int>(kKindStored) ? 0 : size;
}

}  // namespace

bool EntryPacker::add(int kind, int level, std::string_view name, std::size_t expectedSize,
                      Producer produce) {
    auto job = std::make_unique<Job>();
    job->kind = kind;
    job->level = level;
    job->name = name;
    job->work = workOf(kind, expectedSize);
    job->produce = std::move(produce);
    return enqueue(std::move(job));
}

bool EntryPacker::add(int kind, int level, std::string_view name, std::span<const uint8_t> content) {
    auto job = std::make_unique<Job>();
    job->kind = kind;
    job->level = level;
    job->name = name;
    job->given = content;
    job->work = workOf(kind, content.size());
    return enqueue(std::move(job));
}

bool EntryPacker::addStored(const Archive& source, const ArchiveEntry& entry) {
    auto job = std::make_unique<Job>();
    job->storedFrom = &source;
    job->storedEntry = &entry;
    // Marked started and done so that workers pass over it and appendFront copies it without
    // waiting when its turn comes.
    job->started = true;
    job->done = true;
    return enqueue(std::move(job));
}

bool EntryPacker::finish() {
    // Stops at the first failure; the jobs left over stay queued until the destructor drops them.
    while (!failed_ && !queue_.empty()) {
        if (!appendFront())
            failed_ = true;
    }
    return !failed_;
}
