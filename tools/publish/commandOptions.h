#pragma once
// The arguments of the studio commands: positional arguments, "--name value" options that may
// repeat (--tracker) and flags (--help); every option is known in advance, so a typo is an error
// and not a silently ignored word.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

class CommandOptions {
public:
    // valued: options that take a value ("--size"); flags: options that do not ("--help").
    // Options may repeat; values keep their order.
    [[nodiscard]] bool parse(std::span<const std::string_view> args, const std::vector<std::string>& valued,
                             const std::vector<std::string>& flags, std::string& error);

    const std::vector<std::string>& positional() const { return positional_; }
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // The last value given for name, or fallback.
    std::string value(const std::string& name, const std::string& fallback = {}) const;
    std::vector<std::string> values(const std::string& name) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> values_;
};

// A decimal count with an optional K, M or G suffix (powers of 1024); false when malformed.
[[nodiscard]] bool parseByteCount(const std::string& text, uint64_t& value);

}  // namespace publish
