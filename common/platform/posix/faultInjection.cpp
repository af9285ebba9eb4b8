#include "platform/faultInjection.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {
std::atomic<bool> hookSet{false};
std::mutex hookLock;
FaultHook& hook() {
    static FaultHook instance;
    return instance;
}
}  // namespace

void setFaultHook(FaultHook newHook) {
    std::lock_guard guard(hookLock);
    hook() = std::move(newHook);
    hookSet.store(bool(hook()), std::memory_order_release);
}

void clearFaultHook() {
    setFaultHook(nullptr);
}

namespace detail {

bool faultHookSet() {
    return hookSet.load(std::memory_order_relaxed);
}

FaultDecision consultFaultHook(FaultPoint point, const std::filesystem::path& path, std::size_t bytes) {
    FaultHook current;
    {
        std::lock_guard guard(hookLock);
        current = hook();
    }
    // Called outside the lock so a hook may use the file operations itself.
    return current ? current(point, path, bytes) : FaultDecision{};
}

}  // namespace detail
}  // namespace platform
