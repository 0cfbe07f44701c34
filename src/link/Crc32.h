#pragma once

#include <cstddef>
#include <cstdint>

// The link and flash checksum: CRC-32, polynomial 0x04C11DB7, MSB first, initial value 0, no final
// XOR. Table-driven; `update` continues a running value so a checksum can skip bytes.
namespace Crc32 {

uint32_t update(uint32_t crc, const uint8_t *data, size_t size);
inline uint32_t compute(const uint8_t *data, size_t size) { return update(0, data, size); }

} // namespace Crc32
