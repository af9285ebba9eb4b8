#pragma once
// The buffer archive blocks are read and inflated into. Its bytes are always written in full
// before they are read, so growing it leaves the new bytes as they are instead of clearing them
// first, which would cost as much as reading the archive once more. A buffer of 2 MiB or more
// comes from the system in pages with the huge-page hint: filling it then takes a fault per
// huge page rather than one per 4 KiB page (a tenth of a full check's time went to those), and
// the pages go back to the system when it is freed. Under AddressSanitizer every buffer comes
// from the heap, where the sanitizer watches its bounds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/virtualMemory.h"

template <class T>
struct ByteBufferAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = ByteBufferAllocator<U>;
    };
#if defined(__SANITIZE_ADDRESS__)
    static constexpr std::size_t kLargeBytes = SIZE_MAX;
#else
    static constexpr std::size_t kLargeBytes = 2u << 20;
#endif

    ByteBufferAllocator() = default;
    template <class U>
    ByteBufferAllocator(const ByteBufferAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count * sizeof(T) < kLargeBytes)
            return std::allocator<T>::allocate(count);
        void* pages = platform::mapLargeBuffer(count * sizeof(T));
        if (pages == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* where, std::size_t count) noexcept {
        if (count * sizeof(T) < kLargeBytes)
            std::allocator<T>::deallocate(where, count);
        else
            platform::unmapLargeBuffer(where, count * sizeof(T));
    }

    template <class U>
    void construct(U* where) noexcept {
        ::new (static_cast<void*>(where)) U;
    }
    template <class U, class... Arguments>
    void construct(U* where, Arguments&&... arguments) {
        ::new (static_cast<void*>(where)) U(std::forward<Arguments>(arguments)...);
    }
};

using ByteBuffer = std::vector<std::uint8_t, ByteBufferAllocator<std::uint8_t>>;
