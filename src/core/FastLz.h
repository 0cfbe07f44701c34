#pragma once

// FastLZ block codec, levels 1 and 2, as used for the logger's compressed sector reads.
// Pure functions over bytes: no allocation, every bound checked.

#include <cstddef>
#include <cstdint>

namespace FastLz {

// Decodes one block into out[0..capacity). Returns the number of bytes produced, or 0 when the
// block is malformed or would not fit (nothing partial is reported as success).
size_t decompress(const uint8_t *in, size_t size, uint8_t *out, size_t capacity);

// Worst-case compressed size of `size` input bytes (literal runs of 32 plus their control bytes).
constexpr size_t maxCompressedSize(size_t size) { return size + (size + 31) / 32 + 1; }

// Compresses `in` at level 1 or 2 into `out`, which must hold maxCompressedSize(size) bytes.
// Returns the compressed size (0 for empty input or an invalid level).
size_t compress(int level, const uint8_t *in, size_t size, uint8_t *out);

} // namespace FastLz
