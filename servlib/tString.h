#pragma once
// The library's reference-counted texts of 8-bit or 16-bit (UTF-16) characters, kept in the text
// pool with a terminating zero. A text of n characters takes the smallest pool class that holds
// the block's head, the characters and the zero. Copies share the block; a change to a shared text
// gives it a block of its own first.
#include <cstring>
#include <string_view>

#include "servlib/library.h"
#include "servlib/sharedBlock.h"

namespace servlib {

template <typename Char>
class BasicTString {
public:
    using View = std::basic_string_view<Char>;

    BasicTString() = default;
    explicit BasicTString(View text) { append(text); }
    BasicTString(const BasicTString& other) noexcept : head_(other.head_) {
        if (head_ != nullptr)
            ++head_->refs;
    }
    BasicTString(BasicTString&& other) noexcept : head_(other.head_) { other.head_ = nullptr; }
    BasicTString& operator=(BasicTString other) noexcept {
        std::swap(head_, other.head_);
        return *this;
    }
    ~BasicTString() { releaseSharedBlock(textPool(), head_); }

    size_t size() const { return head_ ? head_->length : 0; }
    bool empty() const { return size() == 0; }
    const Char* c_str() const {
        static constexpr Char none{};
        return head_ ? characters(head_) : &none;
    }
    View view() const { return View(c_str(), size()); }
    operator View() const { return view(); }

    void append(View text) {
        if (text.empty())
            return;
        const size_t length = size() + text.size();
        SharedBlockHead* target = head_;
        if (head_ == nullptr || head_->refs > 1 || length > head_->capacity) {
            target = newSharedBlock(textPool(), sizeof(Char), alignof(Char), length + 1);
            --target->capacity;  // the terminating zero's slot
            if (head_ != nullptr)
                std::memcpy(characters(target), characters(head_), size() * sizeof(Char));
        }
        // The old block stays until the copy is done: the text may be a view of this one.
        std::memcpy(characters(target) + size(), text.data(), text.size() * sizeof(Char));
        characters(target)[length] = Char{};
        target->length = static_cast<uint32_t>(length);
        if (target != head_) {
            releaseSharedBlock(textPool(), head_);
            head_ = target;
        }
    }

    friend bool operator==(const BasicTString& a, const BasicTString& b) { return a.view() == b.view(); }
    friend bool operator==(const BasicTString& a, View b) { return a.view() == b; }

    // How many texts share this one's block (0 for an empty text without one).
    uint32_t refCount() const { return head_ ? head_->refs : 0; }

private:
    static Char* characters(SharedBlockHead* head) {
        return static_cast<Char*>(sharedElements(head, alignof(Char)));
    }

    SharedBlockHead* head_ = nullptr;
};

using TString = BasicTString<char16_t>;
using TString8 = BasicTString<char>;

}  // namespace servlib
