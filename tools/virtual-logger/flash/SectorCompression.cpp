/*
 * Tries FastLZ on one sector and falls back to a plain copy, which overwrites the trial output.
 */
#include "SectorCompression.h"

#include "FastLz.h"

#include <cstring>

static_assert(FastLz::maxCompressedSize(SectorCompression::SectorSize) <= SectorCompression::MaxAnswerSize,
    "the answer buffer holds the compressor's worst case");

namespace SectorCompression {

Answer encode(const uint8_t *sector528, int level, uint8_t *out)
{
    // Any level other than 2 runs as level 1.
    const size_t n = FastLz::compress(level == 2 ? 2 : 1, sector528, SectorSize, out);
    if (n > 0 && n < SectorSize)
        return Answer {true, uint16_t(n)};
    std::memcpy(out, sector528, SectorSize);
    return Answer {false, uint16_t(SectorSize)};
}

} // namespace SectorCompression
