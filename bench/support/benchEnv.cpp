#include "support/benchEnv.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace benchsupport {
namespace {

// Digits, then with `suffixes` one of K, M, G (any case); false on anything else or overflow.
bool parseNumber(std::string_view text, bool suffixes, uint64_t& value) {
  uint64_t number = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = uint64_t(text[i] - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  if (i == 0) return false;
  int shift = 0;
  if (suffixes && i + 1 == text.size()) {
    switch (text[i]) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: return false;
    }
  } else if (i != text.size()) {
    return false;
  }
  if (number > (UINT64_MAX >> shift)) return false;
  value = number << shift;
  return true;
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
  if (text == nullptr) return true;
  uint64_t value = 0;
  if (!parseNumber(text, true, value) || value == 0) {
    std::fprintf(stderr, "%s: not a byte count: %s\n", name, text);
    return false;
  }
  out = value;
  return true;
}

bool countFromEnv(const char* name, uint64_t fallback, uint64_t& out, uint64_t minimum) {
  out = fallback;
  const char* text = setting(name);
  if (text == nullptr) return true;
  uint64_t value = 0;
  if (!parseNumber(text, false, value) || value < minimum) {
    std::fprintf(stderr, "%s: not a whole number of at least %llu: %s\n", name,
                 static_cast<unsigned long long>(minimum), text);
    return false;
  }
  out = value;
  return true;
}

bool runsFromEnv(int& runs) {
  uint64_t count = 0;
  if (!countFromEnv("VELMORA_BENCH_RUNS", 2, count)) return false;
  if (count > uint64_t(INT_MAX)) {
    std::fprintf(stderr, "VELMORA_BENCH_RUNS: too many rounds\n");
    return false;
  }
  runs = int(count);
  return true;
}

}  // namespace benchsupport
