/*
 * Gives the commands their argument parser, failure message and whole-file access. ParsedArguments
 * keeps views, not copies, so the text behind the arguments must outlive it. Unlike CommandOptions
 * it has no flags, and parse adds to what is already stored, so each object is meant for one call.
 */
#include "publish/commandSupport.h"

#include <charconv>
#include <cstdio>

#include "platform/files.h"

namespace publish {

int fail(const std::string& message) {
    std::fprintf(stderr, "velmora-publish: %s\n", message.c_str());
    return 1;
}

bool ParsedArguments::parse(Arguments arguments, std::span<const std::string_view> optionNames,
                            std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument.size() < 2 || argument.substr(0, 2) != "--") {
            positional_.push_back(argument);
            continue;
        }
        const std::string_view name = argument.substr(2);
        bool known = false;
        for (std::string_view candidate : optionNames)
            known = known || candidate == name;
        if (!known) {
            error = "unknown option " + std::string(argument);
            return false;
        }
        if (i + 1 >= arguments.size()) {
            error = "option " + std::string(argument) + " needs a value";
            return false;
        }
        options_.emplace_back(name, arguments[++i]);
    }
    return true;
}

// Searches in command-line order, so the first use of a repeated option wins; "--kind 2 --kind 3"
// yields "2".
std::optional<std::string_view> ParsedArguments::option(std::string_view name) const {
    for (const auto& [key, value] : options_) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

bool ParsedArguments::number(std::string_view name, uint64_t low, uint64_t high, uint64_t fallback,
                             uint64_t& out) const {
    const auto text = option(name);
    if (!text) {
        out = fallback;
        return true;
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // from_chars takes no leading space or plus sign, and the end check refuses trailing text, so
    // "3x" fails instead of reading as 3. out is left alone on failure.
    if (error != std::errc() || end != text->data() + text->size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool readFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    auto bytes = platform::readWholeFile(path);
    if (!bytes)
        return false;
    // Reached only after a successful read, so a failed one leaves the caller's bytes as they
    // were.
    out = std::move(*bytes);
    return true;
}

bool writeFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    return static_cast<bool>(platform::writeWholeFile(path, bytes));
}

}  // namespace publish
