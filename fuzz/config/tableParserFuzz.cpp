// The key=value table parser on any resource bytes: no crash, no hang, bounded memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/stringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StringTable table;
    table.parseResource(std::span<const uint8_t>(data, size));
    // Parsing twice overwrites every key and must not add entries.
    const size_t entries = table.size();
    table.parseResource(std::span<const uint8_t>(data, size));
    if (table.size() != entries)
        __builtin_trap();
    for (size_t bucket = 0; bucket < table.bucketCount(); ++bucket) {
        for (const std::string_view key : table.chain(bucket)) {
            if (table.find(key) == nullptr)
                __builtin_trap();
        }
    }
    (void)narrowCopy(table.lookup("updates_address"));
    return 0;
}
