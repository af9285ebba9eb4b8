#pragma once
// The x86 branch-conversion filter (BCJ): CALL (E8) and JMP (E9) targets stored as absolute
// addresses compress better; decoding turns them back into relative ones. Runs over a whole
// buffer in one call with start offset 0; the last four bytes are never converted.
#include <cstdint>
#include <span>

void x86Decode(std::span<uint8_t> data, uint32_t startOffset = 0);
void x86Encode(std::span<uint8_t> data, uint32_t startOffset = 0);
