#pragma once

// The 8-byte header every packet shares, and the packet checksum.
//   offset 0 u16 type, 2 u32 checksum, 6 u16 request id, 8... payload (all little-endian)

#include "NetworkEnums.h"

#include <cstddef>
#include <cstdint>

namespace Network {

struct PacketBase {
    static constexpr size_t TypeOffset = 0;
    static constexpr size_t ChecksumOffset = 2;
    static constexpr size_t RequestIdOffset = 6;
    static constexpr size_t PayloadOffset = 8;
    static constexpr size_t Size = 8;
};

constexpr size_t MaxReceivePacketSize = 560;
constexpr size_t MaxSendPacketSize = 138;

// The checksum of a whole packet: bytes 0-1, then bytes 6 to the end (the checksum field skipped).
uint32_t packetChecksum(const uint8_t *packet, size_t size);

// Writes the checksum of packet[0..size) into offset 2.
void sealPacket(uint8_t *packet, size_t size);

// True when the stored checksum matches.
bool verifyPacket(const uint8_t *packet, size_t size);

// Writes header and payload into `out` (which must hold 8 + payloadSize bytes) and seals it.
// Returns the total size.
size_t buildPacket(uint8_t *out, PacketType type, uint16_t requestId, const uint8_t *payload,
                   size_t payloadSize);

} // namespace Network
