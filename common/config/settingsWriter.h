#pragma once
// Writes flat entries in the settings text syntax that settingsReader.h reads.
#include <span>
#include <string>
#include <string_view>
#include <utility>

// The value as written: enclosed in backticks, each inner backtick doubled, when it holds a
// blank, tab, line break, backtick, brace or comment start; otherwise unchanged.
[[nodiscard]] std::string formatSettingsValue(std::string_view value);

// "key=value" entries separated by CR LF, with no line break after the last one.
[[nodiscard]] std::string writeSettingsEntries(std::span<const std::pair<std::string, std::string>> entries);
