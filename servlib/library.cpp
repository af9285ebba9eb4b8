/*
 * Holds the library's shared state: the memory routines, the two block pools and the error hook.
 * The pools get their chunks through memAllocate() and return them through memRelease(), so the
 * routines must be able to free whatever is still allocated when they change.
 */
#include "servlib/library.h"

#include <atomic>
#include <cstdlib>

#include "servlib/blockPool.h"

namespace servlib {

namespace {

struct MemoryRoutines {
    void* (*allocate)(size_t);
    void* (*resize)(void*, size_t);
    void (*release)(void*);
};

constexpr MemoryRoutines heapRoutines{std::malloc, std::realloc, std::free};
MemoryRoutines routines = heapRoutines;

// Never destroyed: a text released during the process's own teardown must still find its pool.
template <typename T>
union Immortal {
    // Being constexpr, this lets the pools be initialised before any dynamic initialiser runs.
    constexpr Immortal() : value() {}
    ~Immortal() {}
    T value;
};

Immortal<BlockPool> texts;
Immortal<BlockPool> arrays;

std::atomic<ErrorHook> errorHook{nullptr};

}  // namespace

void setUp() {
    routines = heapRoutines;
    texts.value.reset();
    arrays.value.reset();
}

void shutDown() {
    texts.value.reset();
    arrays.value.reset();
}

void* memAllocate(size_t bytes) {
    return routines.allocate(bytes);
}
void* memResize(void* block, size_t bytes) {
    return routines.resize(block, bytes);
}
void memRelease(void* block) {
    routines.release(block);
}

BlockPool& textPool() {
    return texts.value;
}
BlockPool& arrayPool() {
    return arrays.value;
}

void setErrorHook(ErrorHook hook) {
    errorHook.store(hook);
}

void reportError(const char* text) {
    // The hook is loaded once, so clearing it on another thread between test and call cannot lead
    // to a null call.
    if (ErrorHook hook = errorHook.load())
        hook(text);
}

}  // namespace servlib
