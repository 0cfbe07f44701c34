/*
 * Computes, writes and checks the packet checksum. buildPacket() fills in the header fields and
 * payload first and seals last, because the checksum covers them all except its own field.
 */
#include "PacketFraming.h"

#include "Crc32.h"
#include "LittleEndian.h"

#include <cstring>

namespace Network {

uint32_t packetChecksum(const uint8_t *packet, size_t size)
{
    // Keeps the subtraction below from wrapping around for a size under 6.
    if (size < PacketBase::Size)
        return 0;
    const uint32_t crc = Crc32::update(0, packet, 2);
    return Crc32::update(crc, packet + PacketBase::RequestIdOffset, size - PacketBase::RequestIdOffset);
}

void sealPacket(uint8_t *packet, size_t size)
{
    LittleEndian::writeU32(packet + PacketBase::ChecksumOffset, packetChecksum(packet, size));
}

bool verifyPacket(const uint8_t *packet, size_t size)
{
    return size >= PacketBase::Size
        && LittleEndian::readU32(packet + PacketBase::ChecksumOffset) == packetChecksum(packet, size);
}

size_t buildPacket(uint8_t *out, PacketType type, uint16_t requestId, const uint8_t *payload,
                   size_t payloadSize)
{
    LittleEndian::writeU16(out + PacketBase::TypeOffset, static_cast<uint16_t>(type));
    LittleEndian::writeU16(out + PacketBase::RequestIdOffset, requestId);
    // Lets a packet without payload pass a null pointer, which memcpy must not be given even for
    // zero bytes.
    if (payloadSize)
        std::memcpy(out + PacketBase::PayloadOffset, payload, payloadSize);
    const size_t size = PacketBase::Size + payloadSize;
    sealPacket(out, size);
    return size;
}

} // namespace Network
