#pragma once
// The key=value table behind ConfigTable and TextTable: narrow ASCII keys, UTF-16 values,
// filled from a UTF-16LE resource text by one parser and only read afterwards.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class StringTable {
public:
    struct Entry {
        std::string key;
        std::u16string value;
        uint32_t hash = 0;
    };

    // The entry with exactly this key (case-sensitive), or nullptr.
    [[nodiscard]] const Entry* find(std::string_view key) const;
    // The value, or the one shared empty value when the key is absent.
    [[nodiscard]] const std::u16string& lookup(std::string_view key) const;
    // Inserts a new entry at the head of its chain, or overwrites the value of an existing key.
    void set(std::string_view key, std::u16string value);

    [[nodiscard]] size_t size() const { return entries_.size(); }
    [[nodiscard]] size_t bucketCount() const { return buckets_.size(); }
    // Keys of one bucket's chain, head first.
    [[nodiscard]] std::vector<std::string_view> chain(size_t bucket) const;

    // Parses a resource (two byte-order-mark bytes, then UTF-16LE lines "key=value") into the
    // table without emptying it first; a key that occurs again overwrites the earlier value.
    void parseResource(std::span<const uint8_t> resource);
    void parseText(std::u16string_view text);

private:
    static constexpr int32_t kNone = -1;
    struct Node {
        Entry entry;
        int32_t next = kNone;
    };
    [[nodiscard]] int32_t indexOf(std::string_view key, uint32_t hash) const;
    void grow();

    std::vector<Node> entries_;
    std::vector<int32_t> buckets_;
};

// The shared empty value every absent key yields.
const std::u16string& emptyTableValue();

// Narrow copy of a value or key: each UTF-16 unit above 127 becomes '?'.
[[nodiscard]] std::string narrowCopy(std::u16string_view text);
