#pragma once
// Builds the entries of an archive on a pool of threads, one per core: each entry's content is
// made (inflated, patched) and compressed on a worker, and the results are appended to the TOC
// and the StoreBuffer strictly in the order the entries were queued, so the archive comes out
// byte for byte as one thread would build it. The entries in flight are bounded in number and
// their finished results in bytes, which bounds the memory next to the StoreBuffer.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/archiveFile.h"
#include "platform/systemThread.h"

class EntryPacker {
public:
    static constexpr std::size_t kMaxHeldBytes = 64u << 20;

    // Makes an entry's content on a worker. On failure it may leave a line in `failure`, which is
    // logged when the entry's turn comes (so only the first failure in order is reported).
    using Producer = std::function<bool(std::vector<uint8_t>& content, std::string& failure)>;

    // workers 0: one per core.
    EntryPacker(TocBuilder& toc, StoreBuffer& store, std::size_t workers = 0);
    ~EntryPacker();  // abandons what is still queued
    EntryPacker(const EntryPacker&) = delete;
    EntryPacker& operator=(const EntryPacker&) = delete;

    // An entry whose content `produce` makes, compressed by kind at level (as addFile). Content
    // already at hand (`content`, no producer) is compressed as it is. Whatever an entry refers
    // to must outlive the packer (workers may still be on it after a failure). False once an
    // entry queued earlier failed.
    // `expectedSize`, what the content will roughly hold, lets the workers start the largest
    // entries in the window first, so an archive does not end with one core compressing alone.
    [[nodiscard]] bool add(int kind, int level, std::string_view name, std::size_t expectedSize,
                           Producer produce);
    [[nodiscard]] bool add(int kind, int level, std::string_view name, std::span<const uint8_t> content);
    // An entry of `source` as it is stored (copyStoredEntry).
    [[nodiscard]] bool addStored(const Archive& source, const ArchiveEntry& entry);
    // Waits for every entry and appends the rest; false when any failed.
    [[nodiscard]] bool finish();

private:
    struct Job {
        int kind = 0;
        int level = 0;
        std::string name;
        Producer produce;
        std::span<const uint8_t> given;
        std::size_t work = 0;  // what compressing it costs, roughly
        const Archive* storedFrom = nullptr;
        const ArchiveEntry* storedEntry = nullptr;
        // Filled by the worker.
        bool started = false;
        bool done = false;
        bool produced = false;
        std::string failure;
        PackedEntry packed;
        std::size_t heldBytes = 0;
    };

    [[nodiscard]] bool enqueue(std::unique_ptr<Job> job);
    [[nodiscard]] bool appendFront();
    bool holdsTooMuch();
    void work(Job& job);
    void workerLoop();

    TocBuilder& toc_;
    StoreBuffer& store_;
    std::size_t maxQueued_ = 1;
    bool failed_ = false;

    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable jobDone_;
    std::deque<std::unique_ptr<Job>> queue_;
    bool stopping_ = false;
    // Compressed results waiting for their turn.
    std::size_t heldBytes_ = 0;
    std::vector<platform::SystemThread> threads_;
};
