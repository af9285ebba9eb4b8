// Starts the log and the crash handler as the launcher does, then dies the way it is told.
//   crash_probe null-write|abort|pure-call|uncaught|divide|overflow|overflow-thread|deadlock
//               [quiet|window|full-memory]
// "quiet" sets the log threshold to 0 before the crash; "window" has the crash shown in the
// launcher's message box, as a windowed launcher does; "full-memory" keeps the crash handler's
// own dump type instead of the launcher's normal one. "deadlock" does not crash: a thread
// holds a spin lock for a while and the main thread's wait reaches the deadlock watch at once.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "crash/crashHandler.h"
#include "kernel/logs.h"
#include "kernel/poolAllocator.h"
#include "kernel/rwSpinLock.h"
#include "launcher/app/initLog.h"
#include "launcher/qt/crashBox.h"
#include "platform/systemThread.h"
#include "probeMarkers.h"

// Outside the anonymous namespace: with every overrider in sight the optimiser would call the
// one it knows instead of the vtable's pure-call entry.
struct PureCallBase {
    PureCallBase() { callThroughEscapedPointer(); }
    virtual ~PureCallBase() = default;
    virtual void hook() = 0;
    [[gnu::noinline]] void callThroughEscapedPointer() {
        // The volatile copy hides the dynamic type, so the call goes through the vtable, which
        // still is the abstract base's while its constructor runs.
        PureCallBase* volatile self = this;
        self->hook();
    }
};

struct PureCallDerived : PureCallBase {
    void hook() override {}
};

// Visible outside this file, so that the stores into them stay.
char gDataMarker[crashprobe::kMarkerSize];
char* gHeapMarker = nullptr;

namespace {

volatile int gZero = 0;
volatile int gDividend = 1;
volatile int gDepthLimit = 1 << 30;

[[gnu::noinline]] void writeThroughNull() {
    // The pointer's value is hidden from the optimiser, which would drop a known null write.
    volatile int* volatile target = nullptr;
    *target = 1;
}

[[gnu::noinline]] void abortOnPurpose() {
    std::abort();
}

[[gnu::noinline]] void throwUncaught() {
    throw std::runtime_error("nobody catches this");
}

[[gnu::noinline]] int divideByZero() {
    return gDividend / gZero;
}

[[gnu::noinline]] int recurseForever(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth < gDepthLimit)
        return recurseForever(depth + 1) + frame[0];
    return frame[0];
}

RWSpinLock gLock;

[[gnu::noinline]] void holdLockWhileOthersWait(std::atomic<bool>& held) {
    gLock.lock();
    held = true;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    gLock.unlock();
}

[[gnu::noinline]] int waitForTheHeldLock() {
    std::atomic<bool> held{false};
    std::thread owner(holdLockWhileOthersWait, std::ref(held));
    while (!held)
        std::this_thread::yield();
    gLock.lock(1000);
    gLock.unlock();
    owner.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (int exitCode = 0; crash::runHelperIfRequested(argc, argv, exitCode, launcher::showCrashBox))
        return exitCode;
    setAllocatorMode(PoolAllocator::kLockedKind, PoolAllocator::kLockedMode);
    initLog(false);
    crash::setStackOverflowDelay(std::chrono::milliseconds(50));
    const char* option = argc > 2 ? argv[2] : "";
    if (std::strcmp(option, "quiet") == 0)
        LogSystem::threshold = 0;
    crash::setCrashBoxShown(std::strcmp(option, "window") == 0);
    if (std::strcmp(option, "full-memory") == 0)
        crash::setDumpType(crash::kDumpDefault);
    crashprobe::fillMarker(gDataMarker, crashprobe::kDataMarkerSeed);
    gHeapMarker = new char[crashprobe::kMarkerSize];
    crashprobe::fillMarker(gHeapMarker, crashprobe::kHeapMarkerSeed);

    const char* kind = argc > 1 ? argv[1] : "";
    if (std::strcmp(kind, "null-write") == 0)
        writeThroughNull();
    else if (std::strcmp(kind, "abort") == 0)
        abortOnPurpose();
    else if (std::strcmp(kind, "pure-call") == 0)
        PureCallDerived derived;
    else if (std::strcmp(kind, "uncaught") == 0)
        throwUncaught();
    else if (std::strcmp(kind, "divide") == 0)
        return divideByZero();
    else if (std::strcmp(kind, "overflow") == 0)
        return recurseForever(0);
    else if (std::strcmp(kind, "overflow-thread") == 0)
        platform::SystemThread([] { (void)recurseForever(0); }).join();
    else if (std::strcmp(kind, "deadlock") == 0)
        return waitForTheHeldLock();
    return 3;
}
