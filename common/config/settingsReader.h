#pragma once
// The general key/value text of the settings file:
//   key = value          (up to a line break, '{', '}' or a comment; trailing blanks dropped)
//   key = `a value`      (backtick-quoted; two backticks stand for one)
//   key { nested ... }   (a block of entries)
//   // line comment      /* block comment */
#include <string>
#include <string_view>
#include <vector>

struct SettingsEntry {
    std::string key;
    bool hasValue = false;  // written with '='
    std::string value;
    std::vector<SettingsEntry> children;
};

struct SettingsDocument {
    std::vector<SettingsEntry> entries;

    // The first top-level entry with this key, or nullptr.
    [[nodiscard]] const SettingsEntry* find(std::string_view key) const;
};

// Blocks nested deeper than this are read into the deepest allowed level.
inline constexpr int kMaxSettingsNesting = 32;

// Never fails: text that does not fit the syntax yields whatever entries can be recognised.
[[nodiscard]] SettingsDocument parseSettings(std::string_view text);
