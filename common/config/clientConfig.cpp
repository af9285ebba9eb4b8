#include "config/clientConfig.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "config/launcherSettings.h"
#include "contract/hexText.h"
#include "platform/files.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A digit's value up to base 16; anything else is larger than every base.
int digitValue(char c) {
    const int value = contract::hexDigitValue(c);
    return value < 0 ? 99 : value;
}

// Reads the file the way the client's entries were always read: blank-separated words and
// brace pairs, with the whitespace rules of formatted input.
class EntryScanner {
public:
    explicit EntryScanner(std::string_view text) : text_(text) {}

    void skipBlanks() {
        while (pos_ < text_.size() && isBlank(text_[pos_]))
            ++pos_;
    }

    // The next word of at most `room` characters; empty at the end of the text or when the
    // word is longer (which ends the reading).
    std::optional<std::string_view> word(size_t room) {
        skipBlanks();
        const size_t start = pos_;
        while (pos_ < text_.size() && !isBlank(text_[pos_]))
            ++pos_;
        if (pos_ == start || pos_ - start > room)
            return std::nullopt;
        return text_.substr(start, pos_ - start);
    }

    bool literal(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // An integer with an optional sign in decimal, 0x hexadecimal or leading-0 octal form,
    // held to the 32-bit range.
    std::optional<int32_t> integer() {
        skipBlanks();
        size_t at = pos_;
        bool negative = false;
        if (at < text_.size() && (text_[at] == '+' || text_[at] == '-'))
            negative = text_[at++] == '-';
        int base = 10;
        if (at < text_.size() && text_[at] == '0') {
            base = 8;
            const bool hexPrefix = at + 2 < text_.size() && (text_[at + 1] == 'x' || text_[at + 1] == 'X') &&
                                   digitValue(text_[at + 2]) < 16;
            if (hexPrefix) {
                base = 16;
                at += 2;
            }
        }
        const size_t digitsStart = at;
        int64_t value = 0;
        while (at < text_.size() && digitValue(text_[at]) < base) {
            value = value * base + digitValue(text_[at]);
            if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
                value = int64_t{std::numeric_limits<int32_t>::max()} + 1;
            ++at;
        }
        if (at == digitsStart)
            return std::nullopt;
        pos_ = at;
        if (negative)
            value = -value;
        if (value > std::numeric_limits<int32_t>::max())
            value = std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(value);
    }

    // "{ A B }": both numbers or nothing. The closing brace may be missing, as formatted
    // input never reported it.
    std::optional<std::pair<int32_t, int32_t>> pair() {
        if (!literal('{'))
            return std::nullopt;
        const std::optional<int32_t> first = integer();
        if (!first)
            return std::nullopt;
        const std::optional<int32_t> second = integer();
        if (!second)
            return std::nullopt;
        skipBlanks();
        (void)literal('}');
        return std::pair{*first, *second};
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

void parseClientConfig(std::string_view text, LauncherSettings& settings) {
    struct PairField {
        std::string_view key;
        int32_t LauncherSettings::*first;
        int32_t LauncherSettings::*second;
    };
    static constexpr PairField kPairs[] = {
        {"fullscreenSize", &LauncherSettings::fullscreenWidth, &LauncherSettings::fullscreenHeight},
        {"windowPos", &LauncherSettings::windowX, &LauncherSettings::windowY},
        {"windowSize", &LauncherSettings::windowWidth, &LauncherSettings::windowHeight},
    };
    EntryScanner scanner(text);
    for (;;) {
        const std::optional<std::string_view> key = scanner.word(kClientConfigKeyRoom);
        if (!key)
            return;
        scanner.skipBlanks();
        if (scanner.literal('='))
            scanner.skipBlanks();
        const PairField* pairField = nullptr;
        for (const PairField& candidate : kPairs)
            if (candidate.key == *key)
                pairField = &candidate;
        if (pairField != nullptr) {
            const auto numbers = scanner.pair();
            if (!numbers)
                return;
            settings.*pairField->first = numbers->first;
            settings.*pairField->second = numbers->second;
            continue;
        }
        const std::optional<std::string_view> value = scanner.word(kClientConfigValueRoom);
        if (!value)
            return;
        if (*key == "fullscreen" && *value == "true")
            settings.fullscreen = 1;
    }
}

bool readClientConfig(const std::filesystem::path& file, LauncherSettings& settings) {
    const auto text = platform::readWholeTextFile(file);
    if (!text)
        return false;
    parseClientConfig(*text, settings);
    return true;
}
