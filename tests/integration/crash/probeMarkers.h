#pragma once
// Byte patterns the crash probe leaves in its writable memory before it dies: one in its data
// segment, one on the heap. No register or stack slot holds one in a piece, so a dump holds them
// only when it holds the memory they live in.
#include <cstddef>
#include <string>

namespace crashprobe {

inline constexpr size_t kMarkerSize = 256;
inline constexpr char kDataMarkerSeed = 'd';
inline constexpr char kHeapMarkerSeed = 'h';

inline void fillMarker(char* out, char seed) {
    for (size_t i = 0; i < kMarkerSize; ++i)
        out[i] = static_cast<char>('A' + (i * 7 + static_cast<size_t>(seed)) % 26);
}

inline std::string marker(char seed) {
    std::string text(kMarkerSize, '\0');
    fillMarker(text.data(), seed);
    return text;
}

}  // namespace crashprobe
