#pragma once
// The library's growable array of plain values, kept in the array pool. Copies share the block;
// a change to a shared array gives it a block of its own first. Growth doubles the capacity.
#include <algorithm>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "servlib/library.h"
#include "servlib/sharedBlock.h"

namespace servlib {

template <typename T>
class Array {
    static_assert(std::is_trivially_copyable_v<T>, "Array moves its elements as bytes");

public:
    Array() = default;
    Array(const Array& other) noexcept : head_(other.head_) {
        if (head_ != nullptr)
            ++head_->refs;
    }
    Array(Array&& other) noexcept : head_(other.head_) { other.head_ = nullptr; }
    Array& operator=(Array other) noexcept {
        std::swap(head_, other.head_);
        return *this;
    }
    ~Array() { releaseSharedBlock(arrayPool(), head_); }

    size_t size() const { return head_ ? head_->length : 0; }
    size_t capacity() const { return head_ ? head_->capacity : 0; }
    bool empty() const { return size() == 0; }
    const T* data() const { return head_ ? elements(head_) : nullptr; }
    std::span<const T> view() const { return {data(), size()}; }
    const T& operator[](size_t i) const { return data()[i]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }

    // Writable elements: a shared block is copied first.
    std::span<T> mutableView() {
        if (head_ != nullptr && head_->refs > 1)
            regrow(capacity());
        return {head_ ? elements(head_) : nullptr, size()};
    }

    void push(const T& value) { append(std::span<const T>(&value, 1)); }
    void append(std::span<const T> values) {
        if (values.empty())
            return;
        const size_t length = size() + values.size();
        SharedBlockHead* target = head_;
        if (head_ == nullptr || head_->refs > 1 || length > head_->capacity)
            target = copyInto(std::max(length, 2 * capacity()));
        // The old block stays until the copy is done: the values may be a view of this array.
        std::memcpy(static_cast<void*>(elements(target) + size()), values.data(), values.size_bytes());
        target->length = static_cast<uint32_t>(length);
        adopt(target);
    }
    // Grows with zero-filled elements or cuts the tail.
    void resize(size_t length) {
        if (length > capacity() || (head_ != nullptr && head_->refs > 1))
            regrow(std::max(length, capacity()));
        if (head_ == nullptr)
            return;
        if (length > size())
            std::memset(static_cast<void*>(elements(head_) + size()), 0, (length - size()) * sizeof(T));
        head_->length = static_cast<uint32_t>(length);
    }
    void removeAt(size_t index) {
        const std::span<T> all = mutableView();
        std::memmove(static_cast<void*>(&all[index]), &all[index + 1], (all.size() - index - 1) * sizeof(T));
        --head_->length;
    }
    void clear() {
        releaseSharedBlock(arrayPool(), head_);
        head_ = nullptr;
    }

    uint32_t refCount() const { return head_ ? head_->refs : 0; }
    bool sharesBlockWith(const Array& other) const { return head_ != nullptr && head_ == other.head_; }

private:
    static T* elements(SharedBlockHead* head) { return static_cast<T*>(sharedElements(head, alignof(T))); }

    // A new block with this array's elements; the current block is left as it is.
    SharedBlockHead* copyInto(size_t slots) const {
        SharedBlockHead* grown =
            newSharedBlock(arrayPool(), sizeof(T), alignof(T), std::max<size_t>(slots, 1));
        if (head_ != nullptr) {
            std::memcpy(static_cast<void*>(elements(grown)), elements(head_), size() * sizeof(T));
            grown->length = head_->length;
        }
        return grown;
    }
    void adopt(SharedBlockHead* target) {
        if (target != head_) {
            releaseSharedBlock(arrayPool(), head_);
            head_ = target;
        }
    }
    void regrow(size_t slots) { adopt(copyInto(slots)); }

    SharedBlockHead* head_ = nullptr;
};

}  // namespace servlib
