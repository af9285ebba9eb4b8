/*
 * A chained hash table from narrow keys to UTF-16 values. Resource bytes are decoded to UTF-16,
 * split into lines, and each "key=value" line goes through set(), which overwrites or inserts.
 * Entries stay in insertion order in one vector; buckets and chain links hold indices into it, so
 * they survive its reallocation. Lookups hash the key and walk a single chain.
 */
#include "config/stringTable.h"

#include "config/murmurHash2.h"

namespace {

// The bucket array never starts smaller than this.
constexpr size_t kMinimumBuckets = 10;
constexpr std::u16string_view kLineBreakTag = u"<br>";

}  // namespace

const std::u16string& emptyTableValue() {
    // One static object, so the reference stays usable whatever happens to a table.
    static const std::u16string empty;
    return empty;
}

std::string narrowCopy(std::u16string_view text) {
    std::string out(text.size(), '?');
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] <= 127)
            out[i] = static_cast<char>(text[i]);
    }
    return out;
}

int32_t StringTable::indexOf(std::string_view key, uint32_t hash) const {
    // Before the first insertion there are no buckets, and the modulo below would divide by zero.
    if (buckets_.empty())
        return kNone;
    for (int32_t i = buckets_[hash % buckets_.size()]; i != kNone; i = entries_[i].next) {
        const Entry& entry = entries_[i].entry;
        if (entry.key.size() == key.size() && entry.key == key)
            return i;
    }
    return kNone;
}

const StringTable::Entry* StringTable::find(std::string_view key) const {
    const int32_t i = indexOf(key, murmurHash2(key));
    return i == kNone ? nullptr : &entries_[i].entry;
}

const std::u16string& StringTable::lookup(std::string_view key) const {
    const Entry* entry = find(key);
    return entry != nullptr ? entry->value : emptyTableValue();
}

void StringTable::set(std::string_view key, std::u16string value) {
    const uint32_t hash = murmurHash2(key);
    if (const int32_t i = indexOf(key, hash); i != kNone) {
        entries_[i].entry.value = std::move(value);
        return;
    }
    // Grows before the bucket is chosen, since the bucket depends on the count. An empty table
    // meets 0 >= 0 and gets 10 buckets; the sixth key (5 >= 5) makes it 20, the eleventh 40.
    if (entries_.size() >= buckets_.size() / 2)
        grow();
    Node node;
    node.entry.key = std::string(key);
    node.entry.value = std::move(value);
    node.entry.hash = hash;
    const size_t bucket = hash % buckets_.size();
    node.next = buckets_[bucket];
    // The link to the old head is set before the push, and the bucket then takes the index of the
    // new last entry.
    entries_.push_back(std::move(node));
    buckets_[bucket] = static_cast<int32_t>(entries_.size() - 1);
}

void StringTable::grow() {
    size_t newCount = buckets_.size() * 2;
    if (newCount <= 8)
        newCount = kMinimumBuckets;
    // Clears all heads; the old links are overwritten one by one below.
    buckets_.assign(newCount, kNone);
    // Re-chain by the stored hashes, oldest first, each at the head of its new chain.
    for (size_t i = 0; i < entries_.size(); ++i) {
        // Going oldest first leaves the newest entry at each head, the same order set() produces.
        const size_t bucket = entries_[i].entry.hash % newCount;
        entries_[i].next = buckets_[bucket];
        buckets_[bucket] = static_cast<int32_t>(i);
    }
}

std::vector<std::string_view> StringTable::chain(size_t bucket) const {
    std::vector<std::string_view> keys;
    if (bucket >= buckets_.size())
        return keys;
    for (int32_t i = buckets_[bucket]; i != kNone; i = entries_[i].next) {
        keys.push_back(entries_[i].entry.key);
    }
    return keys;
}

void StringTable::parseResource(std::span<const uint8_t> resource) {
    // The first two bytes are the byte-order mark and are skipped without inspection.
    if (resource.size() < 2)
        return;
    const std::span<const uint8_t> body = resource.subspan(2);
    // An odd last byte is dropped by the division.
    std::u16string text(body.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // Low byte first: 41 00 gives 0x0041.
        text[i] = static_cast<char16_t>(body[2 * i] | body[2 * i + 1] << 8);
    }
    parseText(text);
}

void StringTable::parseText(std::u16string_view text) {
    size_t start = 0;
    // With <= a text ending in a line break yields one more empty line, which is skipped; start
    // then becomes size + 1 and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        const std::u16string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.starts_with(u"//"))
            continue;
        // Only the first '=' separates, so "a=b=c" stores "b=c" under "a". Blanks around it are
        // kept.
        const size_t equals = line.find(u'=');
        if (equals == std::u16string_view::npos)
            continue;
        std::u16string_view rawValue = line.substr(equals + 1);
        if (rawValue.ends_with(u'\r'))
            rawValue.remove_suffix(1);
        std::u16string value;
        value.reserve(rawValue.size());
        for (size_t i = 0; i < rawValue.size();) {
            // The tag matches in lower case only: "a<br>b" becomes a, line break, b.
            if (rawValue.substr(i).starts_with(kLineBreakTag)) {
                value.push_back(u'\n');
                i += kLineBreakTag.size();
            } else {
                value.push_back(rawValue[i++]);
            }
        }
        set(narrowCopy(line.substr(0, equals)), std::move(value));
    }
}
