#pragma once
// Shared pieces of the velmora-publish commands: argument access, option parsing, failures.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

using Arguments = std::span<const std::string_view>;

// One command group: `velmora-publish NAME ...`.
struct Command {
    std::string_view name;
    std::string_view usage;  // lines shown by --help
    int (*run)(Arguments arguments);
};

// Prints "velmora-publish: " + the message to stderr and returns 1.
int fail(const std::string& message);

// Positional arguments and "--name value" options, in any order.
class ParsedArguments {
public:
    // Fails (message in error) on an unknown option or one without its value.
    [[nodiscard]] bool parse(Arguments arguments, std::span<const std::string_view> optionNames,
                             std::string& error);
    const std::vector<std::string_view>& positional() const { return positional_; }
    std::optional<std::string_view> option(std::string_view name) const;
    // The option as a number within [low, high], or fallback when absent; false when malformed.
    [[nodiscard]] bool number(std::string_view name, uint64_t low, uint64_t high, uint64_t fallback,
                              uint64_t& out) const;

private:
    std::vector<std::string_view> positional_;
    std::vector<std::pair<std::string_view, std::string_view>> options_;
};

[[nodiscard]] bool readFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& out);
[[nodiscard]] bool writeFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace publish
