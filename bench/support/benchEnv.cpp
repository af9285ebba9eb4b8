/*
 * Reads benchmark sizes and counts from environment variables. The two general readers put the
 * fallback in `out` first and replace it only once the text has parsed and passed its lower bound,
 * so a refused value leaves the fallback there. The rounds reader builds on the count reader and
 * adds an upper bound.
 */
#include "support/benchEnv.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "publish/commandOptions.h"

namespace benchsupport {
namespace {

// Digits only: no sign, no blanks, no overflow.
bool parseWholeNumber(std::string_view text, uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Both checks are needed: "12x" parses as 12 without an error but stops before the end.
    return error == std::errc() && stop == end;
}

// The variable's text, or nullptr when it is unset or empty.
const char* setting(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? text : nullptr;
}

}  // namespace

bool byteCountFromEnv(const char* name, uint64_t fallback, uint64_t& out) {
    out = fallback;
    const char* text = setting(name);
    if (text == nullptr)
        return true;
    uint64_t value = 0;
    // Only a given value is refused for being zero; a fallback of 0 passes, as torrentBench's
    // piece size does.
    if (!publish::parseByteCount(text, value) || value == 0) {
        std::fprintf(stderr, "%s: not a byte count: %s\n", name, text);
        return false;
    }
    out = value;
    return true;
}

bool countFromEnv(const char* name, uint64_t fallback, uint64_t& out, uint64_t minimum) {
    out = fallback;
    const char* text = setting(name);
    if (text == nullptr)
        return true;
    uint64_t value = 0;
    if (!parseWholeNumber(text, value) || value < minimum) {
        std::fprintf(stderr, "%s: not a whole number of at least %llu: %s\n", name,
                     static_cast<unsigned long long>(minimum), text);
        return false;
    }
    out = value;
    return true;
}

bool runsFromEnv(int& runs) {
    uint64_t count = 0;
    if (!countFromEnv("VELMORA_BENCH_RUNS", 2, count))
        return false;
    // The count is parsed as 64 bits, so it is checked before narrowing to int.
    if (count > uint64_t(INT_MAX)) {
        std::fprintf(stderr, "VELMORA_BENCH_RUNS: too many rounds\n");
        return false;
    }
    runs = int(count);
    return true;
}

}  // namespace benchsupport
