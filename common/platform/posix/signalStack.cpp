#include "platform/signalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

// Room for the crash handler, which starts its helper from there, and for a log line.
constexpr size_t kMinimumSize = 64 * 1024;

size_t pageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : 4096;
}

}  // namespace

SignalStack::SignalStack() noexcept {
    if (threadHasOne())
        return;
    const size_t page = pageSize();
    const long systemMinimum = ::sysconf(_SC_SIGSTKSZ);
    size_t usable = std::max(kMinimumSize, systemMinimum > 0 ? static_cast<size_t>(systemMinimum) : 0);
    usable = (usable + page - 1) / page * page;
    // One inaccessible page below the stack: a handler that overruns it faults instead of
    // writing over whatever lies beneath.
    const size_t mapped = usable + page;
    void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    (void)::mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = usable;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, mapped);
        return;
    }
    memory_ = memory;
    mappedSize_ = mapped;
}

SignalStack::~SignalStack() {
    if (memory_ == nullptr)
        return;
    // The stack must be out of the system's hands before its memory goes.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    if (::sigaltstack(&off, nullptr) == 0)
        ::munmap(memory_, mappedSize_);
}

bool SignalStack::threadHasOne(size_t* size) noexcept {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) != 0)
        return false;
    if (size != nullptr)
        *size = current.ss_size;
    return true;
}

}  // namespace platform
