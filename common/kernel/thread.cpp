#include "kernel/thread.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kernel/callStackReport.h"
#include "kernel/criticalSection.h"
#include "kernel/fatalError.h"
#include "kernel/threadId.h"

namespace {

constinit CriticalSection gRegistryLock{1000};
// Never destroyed: a detached thread may still leave the registry while the process exits.
std::vector<Thread*>& registry() {
    static auto* threads = new std::vector<Thread*>;
    return *threads;
}
constinit std::atomic<Thread::RunGuard> gRunGuard{nullptr};

}  // namespace

void Thread::setRunGuard(RunGuard guard) noexcept {
    gRunGuard.store(guard);
}

void forEachThread(const std::function<void(Thread&)>& visit) {
    CriticalSectionGuard guard(gRegistryLock);
    for (Thread* thread : registry())
        visit(*thread);
}

size_t threadCount() {
    CriticalSectionGuard guard(gRegistryLock);
    return registry().size();
}

Thread::Thread() {
    {
        CriticalSectionGuard guard(gRegistryLock);
        registry().push_back(this);
    }
    try {
        handle_ = platform::SystemThread(&Thread::startRoutine, this);
        hasThread_ = true;
    } catch (const std::system_error&) {
        hasThread_ = false;  // no thread to be had (resources exhausted)
    }
}

Thread::~Thread() {
    CriticalSectionGuard guard(gRegistryLock);
    std::vector<Thread*>& threads = registry();
    const auto it = std::find(threads.begin(), threads.end(), this);
    if (it != threads.end())
        threads.erase(it);
}

void Thread::report(uint64_t number) {
    const std::string caption = "checkThreads: " + std::to_string(number);
    printCallStack(threadId(), caption.c_str());
}

void Thread::resume() {
    createdSuspended_.store(0);
    // Notify under the lock: once it is released the thread may run to its end and delete us.
    std::lock_guard lock(resumeMutex_);
    resumeSignalled_ = true;
    resumed_.notify_one();
}

void Thread::startAndWait() {
    if (!hasThread_) {
        delete this;
        return;
    }
    // The thread deletes this object as soon as it is released; keep the handle locally.
    platform::SystemThread handle = std::move(handle_);
    releaseCounter_.fetch_add(1);
    resume();
    handle.join();
}

void Thread::startDetached() {
    if (!hasThread_) {
        delete this;
        return;
    }
    handle_.detach();
    releaseCounter_.fetch_add(1);
    resume();
}

void Thread::startRoutine(Thread* self) {
    int marker = 0;
    self->threadId_.store(currentThreadId());
    self->stackMarker_.store(&marker);
    {
        std::unique_lock lock(self->resumeMutex_);
        self->resumed_.wait(lock, [self] { return self->resumeSignalled_; });
    }

    // A debugger sees the fault where it happens; otherwise the crash handler's guard (once it
    // is installed) reports it before the process-wide hook ends the process.
    const RunGuard guard = gRunGuard.load();
    if (guard == nullptr || debuggerAttached()) {
        self->run();
    } else {
        guard(*self);
    }

    while (self->releaseCounter_.load() == 0)
        std::this_thread::yield();
    delete self;
}
