/*
 * Fills a string with the low byte of successive Mersenne Twister draws, so with one seed a
 * shorter result is the beginning of a longer one.
 */
#include "support/generatedData.h"

#include <random>

namespace testsupport {

std::string generatedData(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    return data;
}

}  // namespace testsupport
