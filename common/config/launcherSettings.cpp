/*
 * Turns settings text into the stored fields of a LauncherSettings record and back, driven by one
 * table that pairs a file key with a member and its default. Loading parses the text and applies
 * its entries over fresh defaults, while saving writes just the fields that differ from those
 * defaults. A key missing from the file and a field at its default therefore mean the same thing,
 * and both directions must use the same table. Members outside the table are left alone.
 */
#include "config/launcherSettings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "config/settingsWriter.h"
#include "platform/files.h"

namespace {

// The member pointer lets the same loops reset, read and write every stored field, so a new stored
// setting needs a member, a row and a larger array size.
struct StoredField {
    std::string_view key;
    SharedInt32 LauncherSettings::*field;
    int32_t defaultValue;
};

// In the order the file is written.
constexpr std::array<StoredField, 7> kStoredFields{{
    {"downloadLimit", &LauncherSettings::downloadLimit, 0},
    {"uploadLimit", &LauncherSettings::uploadLimit, 0},
    {"remainSeeding", &LauncherSettings::remainSeeding, 1},
    {"connectionsLimit", &LauncherSettings::connectionsLimit, 200},
    {"autoRestartDownloadingHard", &LauncherSettings::autoRestartDownloadingHard, 0},
    {"firewall", &LauncherSettings::firewall, 1},
    {"sendLog", &LauncherSettings::sendLog, 0},
}};

void applyDefaults(LauncherSettings& settings) {
    for (const StoredField& stored : kStoredFields)
        settings.*stored.field = stored.defaultValue;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// The extent of the number is scanned by hand first, so that from_chars gets a bounded text
// without a sign, which matters because it rejects a leading '+'. " -12.9x" gives -12, "1e3" gives
// 1000 and "abc" gives 0.
int32_t settingsNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    text.remove_prefix(i);
    // The leading decimal number: sign, digits, fraction, exponent.
    bool negative = false;
    size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    const size_t mantissaStart = pos;
    size_t digits = 0;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos, ++digits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos, ++digits;
    }
    if (digits == 0)
        return 0;
    bool negativeExponent = false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        size_t exponent = pos + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            negativeExponent = text[exponent] == '-';
            ++exponent;
        }
        if (exponent < text.size() && isDigit(text[exponent])) {
            pos = exponent;
            while (pos < text.size() && isDigit(text[pos]))
                ++pos;
        } else {
            // In "12e" or "12e+" no digit follows, so the exponent is not part of the number: pos
            // still stands at the 'e' and the value is 12.
            negativeExponent = false;
        }
    }
    const std::string_view number = text.substr(mantissaStart, pos - mantissaStart);
    double value = 0;
    const auto result =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // from_chars leaves value unchanged here, so the exponent's sign picks the replacement:
    // "1e-999" becomes 0, "1e999" becomes infinity and is held to the maximum below.
    if (result.ec == std::errc::result_out_of_range) {
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return 0;
    }
    if (negative)
        value = -value;
    value = std::trunc(value);
    // The limits are tested before the cast because converting a double outside the int32_t range
    // is undefined behaviour.
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

LauncherSettings& launcherSettings() {
    static LauncherSettings settings;
    return settings;
}

void applySettings(LauncherSettings& settings, const SettingsDocument& document) {
    applyDefaults(settings);
    for (const StoredField& stored : kStoredFields) {
        const SettingsEntry* entry = document.find(stored.key);
        // An empty value must not reach settingsNumber, which would return 0; for connectionsLimit
        // that would discard the whole text instead of keeping 200.
        if (entry == nullptr || !entry->hasValue || entry->value.empty())
            continue;
        const int32_t value = settingsNumber(entry->value);
        if (stored.field == &LauncherSettings::sendLog && value < 0)
            continue;
        settings.*stored.field = value;
    }
    // Runs after the loop because it undoes all of it: with downloadLimit 500 and connectionsLimit
    // 0, downloadLimit ends at 0 and connectionsLimit at 200.
    if (settings.connectionsLimit <= 0)
        applyDefaults(settings);
}

std::string formatSettings(const LauncherSettings& settings) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const StoredField& stored : kStoredFields) {
        const int32_t value = settings.*stored.field;
        if (value != stored.defaultValue)
            entries.emplace_back(std::string(stored.key), std::to_string(value));
    }
    return writeSettingsEntries(entries);
}

void loadSettings(LauncherSettings& settings, const std::filesystem::path& file) {
    auto text = platform::readWholeTextFile(file);
    applySettings(settings, parseSettings(text ? std::string_view(*text) : std::string_view()));
}

bool saveSettings(const LauncherSettings& settings, const std::filesystem::path& file) {
    const std::string text = formatSettings(settings);
    // Empty text means every stored field is at its default, which a missing file expresses
    // already, so having nothing to delete counts as success.
    if (text.empty()) {
        if (!platform::fileExists(file))
            return true;
        return platform::deleteFile(file).ok();
    }
    // A file that cannot be written is left as it was, without a message.
    return platform::writeWholeFile(file, text).ok();
}
