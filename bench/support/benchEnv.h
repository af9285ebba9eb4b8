#pragma once
// Benchmark settings from the environment. An unset or empty variable takes the fallback; text
// that is not what the variable wants is reported on stderr with the variable's name, and the
// answer is false, so a typo never runs a benchmark at a size nobody asked for.
#include <cstdint>

namespace benchsupport {

// A byte count above zero as velmora-publish takes one: "512M", "1G", "64k", "65536".
[[nodiscard]] bool byteCountFromEnv(const char* name, uint64_t fallback, uint64_t& out);

// A whole number, at least `minimum`.
[[nodiscard]] bool countFromEnv(const char* name, uint64_t fallback, uint64_t& out, uint64_t minimum = 1);

// VELMORA_BENCH_RUNS: rounds of each measurement, 2 by default.
[[nodiscard]] bool runsFromEnv(int& runs);

}  // namespace benchsupport
