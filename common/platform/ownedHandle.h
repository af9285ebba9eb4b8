#pragma once
// One owner for a system handle: move-only, closes what it holds when it goes away or is
// given something else. The policy names the handle's type, its empty value and how to close
// it, so descriptors, mappings and child processes share the same move and close rules.

#include <cstddef>
#include <utility>

namespace platform {

// Policy: `using Value = ...;` (cheap to copy, comparable), `static Value empty() noexcept`,
// `static void close(Value) noexcept` (never called with the empty value).
template <class Policy>
class OwnedHandle {
public:
    using Value = typename Policy::Value;

    OwnedHandle() noexcept = default;
    explicit OwnedHandle(Value value) noexcept : value_(value) {}
    OwnedHandle(OwnedHandle&& other) noexcept : value_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    [[nodiscard]] bool valid() const noexcept { return !(value_ == Policy::empty()); }
    [[nodiscard]] Value get() const noexcept { return value_; }

    // Hands the handle over without closing it.
    [[nodiscard]] Value release() noexcept { return std::exchange(value_, Policy::empty()); }
    // Closes the current handle (if any) and takes `value`.
    void reset(Value value = Policy::empty()) noexcept {
        const Value old = std::exchange(value_, value);
        if (!(old == Policy::empty()))
            Policy::close(old);
    }

private:
    Value value_ = Policy::empty();
};

// An open file descriptor (files, sockets, process descriptors).
struct DescriptorPolicy {
    using Value = int;
    static constexpr int empty() noexcept { return -1; }
    static void close(int descriptor) noexcept;
};
using Descriptor = OwnedHandle<DescriptorPolicy>;

// A range of mapped pages, unmapped as a whole.
struct MappedPages {
    void* base = nullptr;
    std::size_t size = 0;
    friend bool operator==(const MappedPages&, const MappedPages&) = default;
};
struct MappingPolicy {
    using Value = MappedPages;
    static constexpr MappedPages empty() noexcept { return {}; }
    static void close(MappedPages pages) noexcept;
};
using Mapping = OwnedHandle<MappingPolicy>;

}  // namespace platform
