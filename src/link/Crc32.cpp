/*
 * Each byte is folded into a running CRC by one lookup in a table computed at compile time.
 */
#include "Crc32.h"

#include <array>

namespace {

constexpr uint32_t Polynomial = 0x04C11DB7u;

constexpr std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int b = 0; b < 8; ++b)
            c = (c & 0x80000000u) ? (c << 1) ^ Polynomial : (c << 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> Table = makeTable();
// For i = 1 the bit reaches the top after seven shifts, so the eighth yields exactly Polynomial.
static_assert(Table[1] == Polynomial, "MSB-first table");

} // namespace

namespace Crc32 {

uint32_t update(uint32_t crc, const uint8_t *data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ Table[((crc >> 24) ^ data[i]) & 0xFFu];
    return crc;
}

} // namespace Crc32
