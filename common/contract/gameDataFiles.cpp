/*
 * Tests a path against the one list of launcher files, for narrow and UTF-16 text alike, so both
 * overloads give the same answer.
 */
#include "contract/gameDataFiles.h"

#include <algorithm>

namespace contract {

bool isLeftOutOfGameData(std::string_view path) {
    return std::find(std::begin(filesLeftOutOfGameData), std::end(filesLeftOutOfGameData), path) !=
           std::end(filesLeftOutOfGameData);
}

bool isLeftOutOfGameData(std::u16string_view path) {
    // The names are ASCII: compare unit by unit.
    return std::any_of(std::begin(filesLeftOutOfGameData), std::end(filesLeftOutOfGameData),
                       [path](std::string_view name) {
                           // Given both ends, equal also compares lengths, so a path that merely
                           // begins with a listed name does not match.
                           return std::equal(name.begin(), name.end(), path.begin(), path.end(),
                                             [](char a, char16_t b) { return char16_t(a) == b; });
                       });
}

}  // namespace contract
