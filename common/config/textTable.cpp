/*
 * Connects the table parser to the program's own resources and holds the shared instance, built on
 * the first textTable() call.
 */
#include "config/textTable.h"

#include <vector>

void load(TextTable& table, ResourceId resource) {
    std::vector<uint8_t> bytes;
    // A failed load leaves the table as it was, so lookups of absent keys yield the empty value.
    if (loadOwnResource(resource, bytes))
        table.parseResource(bytes);
}

const StringTable::Entry* find(const TextTable& table, std::string_view key) {
    return table.find(key);
}

const std::u16string& lookup(const TextTable& table, std::string_view key) {
    return table.lookup(key);
}

TextTable& textTable() {
    static TextTable table;
    return table;
}
