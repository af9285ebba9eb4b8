/*
 * Hands arbitrary bytes to `unpackContainer` and ignores its answer, since refusing them is no
 * failure.
 */
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/kvcdContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    (void)unpackContainer(std::span<const uint8_t>(data, size), out);
    return 0;
}
