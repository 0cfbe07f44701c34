/*
 * Packs and unpacks byte blocks built from literal runs and back-references into output already
 * produced. The compressor finds repeats through a hash table of earlier three-byte positions and
 * passes them to Emitter, whose control bytes the decompressor later parses. The level sits in the
 * top three bits of a block's first byte, so both directions rely on the first instruction being a
 * literal run. Level 2 adds chained length bytes and, when decoding, a longer distance form.
 */
#include "FastLz.h"

#include <algorithm>
#include <cstring>

namespace FastLz {

size_t decompress(const uint8_t *in, size_t size, uint8_t *out, size_t capacity)
{
    if (size == 0)
        return 0;
    const unsigned levelBits = in[0] >> 5;
    if (levelBits > 1)
        return 0;
    const bool level2 = levelBits == 1;

    size_t ip = 1;
    size_t op = 0;
    // The level takes the top three bits, so this value is at most 31 and the first instruction is
    // a literal run.
    unsigned ctrl = in[0] & 0x1Fu;
    for (;;) {
        if (ctrl < 32) {
            const size_t run = ctrl + 1;
            if (size - ip < run || capacity - op < run)
                return 0;
            std::memcpy(out + op, in + ip, run);
            ip += run;
            op += run;
        } else {
            size_t len = (ctrl >> 5) - 1;
            const size_t high = size_t(ctrl & 0x1Fu) << 8;
            // Six means the length field is full and more length follows: one byte at level 1, for
            // at most 6 + 255 + 3 = 264, or at level 2 a chain ending at the first byte below 255.
            if (len == 6) {
                if (!level2) {
                    if (size - ip < 2)
                        return 0;
                    len += in[ip++];
                } else {
                    unsigned code;
                    do {
                        if (size - ip < 2)
                            return 0;
                        code = in[ip++];
                        len += code;
                    } while (code == 255);
                }
            }
            if (ip >= size)
                return 0;
            const unsigned d = in[ip++];
            len += 3;
            size_t back = high + d + 1;
            // With all 13 distance bits set (8191), two more bytes, high byte first, give the
            // distance beyond 8192.
            if (level2 && d == 255 && (ctrl & 0x1Fu) == 31) {
                if (size - ip < 3)
                    return 0;
                const size_t far = (size_t(in[ip]) << 8) + in[ip + 1];
                ip += 2;
                back = far + 8192;
            }
            if (back > op || capacity - op < len)
                return 0;
            // Byte by byte on purpose: an overlapping source repeats what was just written.
            const uint8_t *src = out + op - back;
            for (size_t i = 0; i < len; ++i)
                out[op + i] = src[i];
            op += len;
        }

        if (level2 ? ip >= size : size - ip < 2)
            break;
        ctrl = in[ip++];
    }
    return op;
}

namespace {

constexpr unsigned HashBits = 13;
constexpr size_t HashSize = size_t(1) << HashBits;
constexpr size_t MaxNearBack = 8191; // distance value 0..8190 plus one
constexpr size_t Level1MaxMatch = 264;

inline uint32_t hash3(const uint8_t *p)
{
    const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return (v * 2654435761u) >> (32 - HashBits);
}

struct Emitter {
    uint8_t *out;
    size_t op = 0;

    void literals(const uint8_t *src, size_t count)
    {
        while (count) {
            const size_t run = count < 32 ? count : 32;
            out[op++] = uint8_t(run - 1);
            std::memcpy(out + op, src, run);
            op += run;
            src += run;
            count -= run;
        }
    }

    // len >= 3, back in 1..MaxNearBack-1 (so the level-2 far marker never appears).
    void match(bool level2, size_t len, size_t back)
    {
        // Length 5 at distance 300 stores 299 = 0x12B and code 3, giving bytes 0x61 0x2B; decoding
        // yields 2 + 3 = 5 and 256 + 43 + 1 = 300.
        const size_t dist = back - 1;
        const uint8_t high = uint8_t(dist >> 8);
        const uint8_t low = uint8_t(dist & 0xFF);
        const size_t code = len - 2; // (ctrl >> 5) for short matches
        if (code < 7) {
            out[op++] = uint8_t((code << 5) | high);
        } else {
            out[op++] = uint8_t((7u << 5) | high);
            size_t extra = len - 9;
            if (level2) {
                while (extra >= 255) {
                    out[op++] = 255;
                    extra -= 255;
                }
            }
            // Written even when zero, because it ends the level 2 chain: length 300 leaves 291,
            // stored as 255 then 36.
            out[op++] = uint8_t(extra);
        }
        out[op++] = low;
    }
};

} // namespace

size_t compress(int level, const uint8_t *in, size_t size, uint8_t *out)
{
    if (size == 0 || (level != 1 && level != 2))
        return 0;
    const bool level2 = level == 2;

    uint32_t table[HashSize];
    for (auto &t : table)
        t = UINT32_MAX;

    Emitter e{out};
    size_t anchor = 0;
    size_t ip = 0;
    // The first instruction must be a literal run, so the first byte is always a literal.
    bool first = true;
    while (size >= 3 && ip + 3 <= size) {
        const uint32_t h = hash3(in + ip);
        const uint32_t cand = table[h];
        table[h] = uint32_t(ip);
        // The empty marker must be ruled out before the slot is used as an offset. The byte
        // comparison is needed because different triples can share a hash.
        if (first || cand == UINT32_MAX || ip - cand >= MaxNearBack
            || std::memcmp(in + cand, in + ip, 3) != 0) {
            ++ip;
            first = false;
            continue;
        }
        size_t len = 3;
        const size_t maxLen = level2 ? size - ip : std::min(size - ip, Level1MaxMatch);
        while (len < maxLen && in[cand + len] == in[ip + len])
            ++len;
        e.literals(in + anchor, ip - anchor);
        e.match(level2, len, ip - cand);
        // Keep the table fresh inside the match so later matches can refer into it.
        const size_t end = ip + len;
        for (size_t p = ip + 1; p + 3 <= size && p < end; ++p)
            table[hash3(in + p)] = uint32_t(p);
        ip = end;
        anchor = ip;
    }
    e.literals(in + anchor, size - anchor);
    // The first control byte is a literal run of at most 32, stored as 0 to 31, so its top bits
    // are free for the level: 0x04 becomes 0x24.
    if (level2)
        out[0] |= 0x20;
    return e.op;
}

} // namespace FastLz
