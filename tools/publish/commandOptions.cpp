/*
 * Splits a command line into positional words and named values, and turns size texts into byte
 * counts. parse starts by emptying both containers, and the lookups then read what it stored. A
 * false return can leave the words before the bad one stored, so the lookups are meaningful only
 * after true.
 */
#include "publish/commandOptions.h"

#include <algorithm>
#include <cstdint>

namespace publish {

bool CommandOptions::parse(std::span<const std::string_view> args, const std::vector<std::string>& valued,
                           const std::vector<std::string>& flags, std::string& error) {
    positional_.clear();
    values_.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string arg(args[i]);
        if (!arg.starts_with("--")) {
            positional_.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            // The empty string marks one use of the flag: has() finds the name, and the list that
            // value() calls back() on is not empty.
            values_[name].emplace_back();
        } else if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            // The next word is the value whatever it looks like: "--size --help" stores "--help"
            // under "size".
            values_[name].emplace_back(args[++i]);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

std::string CommandOptions::value(const std::string& name, const std::string& fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second.back();
}

std::vector<std::string> CommandOptions::values(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

bool parseByteCount(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 24)
        return false;
    uint64_t number = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        // Tests before multiplying, so number never wraps. With number at 1844674407370955161 a
        // digit 5 still fits and gives UINT64_MAX, while a digit 6 is refused.
        if (number > (UINT64_MAX - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    if (i == 0)
        return false;
    int shift = 0;
    // Just one character may follow the digits: "4M" becomes 4 << 20 = 4194304, while "4MB" is
    // refused.
    if (i + 1 == text.size()) {
        switch (text[i]) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
            case 'm':
                shift = 20;
                break;
            case 'G':
            case 'g':
                shift = 30;
                break;
            default:
                return false;
        }
    } else if (i != text.size()) {
        return false;
    }
    if (shift > 0 && number > (UINT64_MAX >> shift))
        return false;
    value = number << shift;
    return true;
}

}  // namespace publish
