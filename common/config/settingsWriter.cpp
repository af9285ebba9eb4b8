/*
 * Turns key/value pairs into settings text: each value is quoted only where the reader would
 * otherwise end it early, and keys are written as given.
 */
#include "config/settingsWriter.h"

std::string formatSettingsValue(std::string_view value) {
    const bool needsQuotes = value.find_first_of(" \t\r\n`{}") != std::string_view::npos ||
                             value.find("//") != std::string_view::npos ||
                             value.find("/*") != std::string_view::npos;
    if (!needsQuotes)
        return std::string(value);
    std::string out = "`";
    for (const char c : value) {
        // Doubling keeps an inner backtick from closing the quotes: a`b becomes `a``b`.
        if (c == '`')
            out.push_back('`');
        out.push_back(c);
    }
    out.push_back('`');
    return out;
}

std::string writeSettingsEntries(std::span<const std::pair<std::string, std::string>> entries) {
    std::string text;
    for (const auto& [key, value] : entries) {
        // The break goes before every entry but the first, so none trails.
        if (!text.empty())
            text += "\r\n";
        text += key;
        text += '=';
        text += formatSettingsValue(value);
    }
    return text;
}
