#pragma once

// A datablock: one 528-byte data or state sector as the logger stores it.
//   0..519 payload, 520 u32 owner (session index), 524 u32 checksum
// The checksum is the link CRC over bytes 0..521 continued over bytes 520..523, so bytes 520 and
// 521 enter twice; the logger computes it that way and we must match it.

#include <cstddef>
#include <cstdint>

namespace FlashDatablock {

constexpr size_t Size = 528;
constexpr size_t PayloadSize = 520;
constexpr size_t OwnerOffset = 520;
constexpr size_t ChecksumOffset = 524;

uint32_t computeChecksum(const uint8_t *block);
uint32_t storedChecksum(const uint8_t *block);
uint32_t owner(const uint8_t *block);
// All 528 bytes 0xFF: never written since the block was erased.
bool isErased(const uint8_t *block);
// Compares the stored and computed checksums; a mismatch logs
// "SpiFlash datablock checksum fail!" with both values.
bool verifyChecksum(const uint8_t *block);

} // namespace FlashDatablock
