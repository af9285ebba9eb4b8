#pragma once
// The localised texts from resource 110: same table and parser as the configuration.
#include <string>
#include <string_view>

#include "config/resourceTable.h"
#include "config/stringTable.h"

class TextTable : public StringTable {};

void load(TextTable& table, ResourceId resource = kTextsResource);
[[nodiscard]] const StringTable::Entry* find(const TextTable& table, std::string_view key);
[[nodiscard]] const std::u16string& lookup(const TextTable& table, std::string_view key);

// The process-wide texts, filled at start before other threads run.
TextTable& textTable();
