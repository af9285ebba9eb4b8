#pragma once
// Pseudo-random bytes that compress badly and differ for each seed, the same on every run.
#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

[[nodiscard]] std::string generatedData(std::size_t size, std::uint32_t seed);

}  // namespace testsupport
