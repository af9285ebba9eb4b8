/*
 * Free-function access to a table of configuration strings parsed from a program resource, plus
 * the narrow, slash-terminated base addresses derived from it.
 */
#include "config/configTable.h"

#include <vector>

void load(ConfigTable& table, ResourceId resource) {
    std::vector<uint8_t> bytes;
    if (loadOwnResource(resource, bytes))
        table.parseResource(bytes);
}

const StringTable::Entry* find(const ConfigTable& table, std::string_view key) {
    return table.find(key);
}

const std::u16string& lookup(const ConfigTable& table, std::string_view key) {
    return table.lookup(key);
}

std::string lookupNarrow(const ConfigTable& table, std::string_view key) {
    return narrowCopy(table.lookup(key));
}

ConfigTable& configTable() {
    // Constructed on the first call, and the same object is returned from then on.
    static ConfigTable table;
    return table;
}

// "host/a" becomes "host/a/", and an empty address becomes "/".
std::string withTrailingSlash(std::string address) {
    if (!address.ends_with('/'))
        address.push_back('/');
    return address;
}

BaseAddresses readBaseAddresses(const ConfigTable& table) {
    return BaseAddresses{withTrailingSlash(lookupNarrow(table, configKeys::updatesAddress)),
                         withTrailingSlash(lookupNarrow(table, configKeys::torrentsAddress))};
}
