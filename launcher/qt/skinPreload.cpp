/*
 * Decodes the skin pictures and the window icon on one worker thread and gives each result away at
 * most once. preloadSkinPictures starts the worker, whose run method fills the slots one by one;
 * the take functions sleep until their slot is done and then move its contents out.
 * finishSkinPreload stops the worker and resets everything, after which a new preload can start.
 * All of this shares one static Preload, whose flags and results are guarded by its mutex.
 */
#include "launcher/qt/skinPreload.h"

#include "launcher/qt/loadSkinImage.h"

#include "config/skinResources.h"
#include "platform/systemThread.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace App {

namespace {

// Only the window background is wanted with its outline.
bool outlined(ResourceId id) {
    return id == kWindowBackgroundResource;
}

struct Preload {
    struct Slot {
        // Set once the worker has finished with the slot, even if decoding failed or was skipped;
        // an absent image tells those cases apart from success.
        bool done = false;
        bool taken = false;
        Image image;
        QRegion outline;
    };

    std::mutex lock;
    std::condition_variable finished;
    bool started = false;
    bool abandon = false;
    std::array<Slot, kSkinPictures.size()> pictures;
    bool iconDone = false;
    bool iconTaken = false;
    std::vector<QImage> icon;
    platform::SystemThread worker;

    // The worker uses the members of this object, so it must have ended before they are destroyed.
    ~Preload() { join(); }

    void join() {
        {
            // The lock is released before joining: the worker needs it to see the flag and to
            // publish its last results, so holding it here would deadlock. The flag is checked
            // between pictures, so a decode in progress is completed first.
            std::lock_guard<std::mutex> guard(lock);
            abandon = true;
        }
        if (worker.joinable())
            worker.join();
    }

    bool abandoned() {
        std::lock_guard<std::mutex> guard(lock);
        return abandon;
    }

    void run() {
        for (std::size_t index = 0; index < kSkinPictures.size() && !abandoned(); ++index) {
            const ResourceId id = kSkinPictures[index].id;
            Image image;
            QRegion outline;
            // Decoding runs without the lock, so takers of pictures that are already done are not
            // held up by it.
            decodeSkinImage(image, id, outlined(id), &outline);
            std::lock_guard<std::mutex> guard(lock);
            pictures[index].image = std::move(image);
            pictures[index].outline = std::move(outline);
            pictures[index].done = true;
            // Takers of different pictures wait on the same condition variable, so all are woken
            // and each checks its own slot.
            finished.notify_all();
        }
        std::vector<QImage> sizes;
        if (!abandoned())
            sizes = readIconSizes(kWindowIconResource);
        // Whatever was not decoded counts as done, so no taker waits for it.
        std::lock_guard<std::mutex> guard(lock);
        icon = std::move(sizes);
        iconDone = true;
        for (Slot& slot : pictures)
            slot.done = true;
        finished.notify_all();
    }
};

Preload& preload() {
    static Preload instance;
    return instance;
}

}  // namespace

void preloadSkinPictures() {
    Preload& state = preload();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.started)
        return;
    try {
        state.worker = platform::SystemThread([&state] { state.run(); });
        // Set only after the thread exists. If creation throws, the flag stays false, the take
        // functions return at once instead of waiting forever, and a later call tries again.
        state.started = true;
    } catch (const std::system_error&) {
        // No thread: the window decodes its pictures itself.
    }
}

bool takePreloadedImage(ResourceId id, bool wantRegion, Image& image, QRegion* region) {
    if (wantRegion != outlined(id))
        return false;
    Preload& state = preload();
    std::unique_lock<std::mutex> guard(state.lock);
    if (!state.started)
        return false;
    for (std::size_t index = 0; index < kSkinPictures.size(); ++index) {
        if (kSkinPictures[index].id != id)
            continue;
        Preload::Slot& slot = state.pictures[index];
        // wait gives up the mutex while sleeping, which lets the worker store the picture.
        state.finished.wait(guard, [&slot] { return slot.done; });
        if (slot.taken || slot.image.absent())
            return false;
        slot.taken = true;
        image = std::move(slot.image);
        if (region != nullptr)
            *region = std::move(slot.outline);
        return true;
    }
    return false;
}

bool takePreloadedIcon(std::vector<QImage>& sizes) {
    Preload& state = preload();
    std::unique_lock<std::mutex> guard(state.lock);
    if (!state.started)
        return false;
    state.finished.wait(guard, [&state] { return state.iconDone; });
    if (state.iconTaken || state.icon.empty())
        return false;
    state.iconTaken = true;
    sizes = std::move(state.icon);
    return true;
}

std::vector<QImage> readIconSizes(ResourceId id) {
    std::vector<QImage> sizes;
    std::vector<uint8_t> bytes;
    if (!loadOwnResource(id, bytes))
        return sizes;
    // The buffer refers to this array and the reader to the buffer, so the three are declared in
    // that order and destroyed in reverse.
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    // imageCount may be 0 for a format that cannot tell its count; one read is tried even then. A
    // count of 3 gives indexes 0 to 2.
    for (int index = 0; index < std::max(1, reader.imageCount()); ++index) {
        // A failed jump to index 0 is tolerated because formats without random access refuse it
        // although a plain read works. Any later failure ends the loop.
        if (!reader.jumpToImage(index) && index > 0)
            break;
        QImage image = reader.read();
        if (!image.isNull())
            sizes.push_back(std::move(image));
    }
    return sizes;
}

void finishSkinPreload() {
    Preload& state = preload();
    // The worker must be gone before the slots are reset, or it could still write into them.
    state.join();
    std::lock_guard<std::mutex> guard(state.lock);
    for (Preload::Slot& slot : state.pictures)
        slot = Preload::Slot{};
    state.icon.clear();
    state.iconDone = false;
    state.iconTaken = false;
    state.started = false;
    // join left this flag set; a new worker would otherwise stop before its first picture.
    state.abandon = false;
}

}  // namespace App
