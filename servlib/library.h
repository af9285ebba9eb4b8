#pragma once
// The support library's set-up and shutdown, the three memory routines all of its storage goes
// through, and its error hook.
#include <cstddef>

namespace servlib {

class BlockPool;

// Points the memory routines at the general-purpose heap and creates the two block pools.
// Called once before any text or array of the library is made.
void setUp();
// Frees every chunk of both pools. Every text, array and client must be gone by then.
void shutDown();

// The routines start out on the general-purpose heap, so pictures decode before the set-up too.
[[nodiscard]] void* memAllocate(size_t bytes);
// A resize of nothing allocates.
[[nodiscard]] void* memResize(void* block, size_t bytes);
void memRelease(void* block);

// The pools that texts and arrays take their blocks from.
BlockPool& textPool();
BlockPool& arrayPool();

// Told about conditions the library does not report otherwise; does nothing until a hook is set.
using ErrorHook = void (*)(const char* text);
void setErrorHook(ErrorHook hook);
void reportError(const char* text);

}  // namespace servlib
