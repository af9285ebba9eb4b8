#pragma once
// A thread wrapper whose threads start suspended, are listed in a registry and run their body
// under the crash handler's guard. Objects are created with new; the thread deletes its own
// object once run has returned and the object was released (startAndWait or startDetached).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/systemThread.h"

class Thread {
public:
    // Runs the body of a thread inside the crash handler's guard; it must call Thread::runBody.
    using RunGuard = void (*)(Thread& thread);

    // Creates the system thread; it waits until resumed. When creation fails the object holds
    // no thread (hasThread() is false) and nothing else happens.
    Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();  // removes the object from the registry

    // Writes a call-stack report of this thread with the caption "checkThreads: <number>".
    virtual void report(uint64_t number);
    // Releases and resumes the thread, waits for it to end and closes the handle. The object is
    // gone afterwards (a thread that was never created is deleted here).
    virtual void startAndWait();
    // Releases and resumes the thread without waiting; the object deletes itself when done.
    void startDetached();

    [[nodiscard]] bool hasThread() const noexcept { return hasThread_; }
    [[nodiscard]] uint32_t threadId() const noexcept { return threadId_.load(); }
    [[nodiscard]] bool createdSuspended() const noexcept { return createdSuspended_.load() != 0; }
    [[nodiscard]] const void* stackMarker() const noexcept { return stackMarker_.load(); }
    std::atomic<uint64_t> checkValue{0};

    static void setRunGuard(RunGuard guard) noexcept;
    static void runBody(Thread& thread) { thread.run(); }

protected:
    virtual void run() = 0;

private:
    static void startRoutine(Thread* self);
    void resume();

    platform::SystemThread handle_;
    bool hasThread_ = false;
    std::atomic<uint8_t> createdSuspended_{1};
    std::atomic<uint32_t> threadId_{0};
    std::atomic<uint32_t> releaseCounter_{0};
    std::atomic<const void*> stackMarker_{nullptr};

    std::mutex resumeMutex_;
    std::condition_variable resumed_;
    bool resumeSignalled_ = false;
};

// Calls visit for every live Thread under the registry lock, oldest first.
void forEachThread(const std::function<void(Thread&)>& visit);
[[nodiscard]] size_t threadCount();
