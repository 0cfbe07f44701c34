#pragma once

// The answer to a compressed sector read: the sector FastLZ-compressed when that makes it smaller,
// else the 528 plain bytes (incompressible data would grow to 545 bytes).

#include <cstddef>
#include <cstdint>

namespace SectorCompression {

constexpr size_t SectorSize = 528;
// Room for any answer (the compressor's worst case for one sector).
constexpr size_t MaxAnswerSize = 560;

struct Answer {
    bool compressed = false;
    uint16_t size = 0; // bytes of data in the output buffer
};

// level 1 or 2. out must hold MaxAnswerSize bytes.
Answer encode(const uint8_t *sector528, int level, uint8_t *out);

} // namespace SectorCompression
