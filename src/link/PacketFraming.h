#pragma once

// The 8-byte header every packet shares, the packet checksum and the receive sizes.
//   offset 0 u16 type, 2 u32 checksum, 6 u16 request id, 8... payload (all little-endian)

#include "LittleEndian.h"
#include "NetworkEnums.h"

#include <array>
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
size_t buildPacket(
    uint8_t *out, PacketType type, uint16_t requestId, const uint8_t *payload, size_t payloadSize);

// A verified packet as the assembler hands it on: a view of bytes the receiver owns, valid only
// while the callback runs.
struct PacketView {
    const uint8_t *data = nullptr;
    size_t size = 0;

    uint16_t rawType() const { return LittleEndian::readU16(data + PacketBase::TypeOffset); }
    PacketType type() const { return PacketType(rawType()); }
    uint16_t requestId() const { return LittleEndian::readU16(data + PacketBase::RequestIdOffset); }
    const uint8_t *payload() const { return data + PacketBase::PayloadOffset; }
};

// How the receiver knows where an accepted server-to-client packet ends: its fixed size and, for
// variable packets, the offset of a u16 byte count that is added to it. Unknown types have size 0.
struct ReceiveSize {
    uint16_t fixedSize = 0;
    uint16_t lengthFieldOffset = 0;

    constexpr bool known() const { return fixedSize != 0; }
};

namespace detail {
constexpr std::array<ReceiveSize, 256> makeReceiveSizeTable()
{
    // Indexed by the command byte of 'S' types.
    std::array<ReceiveSize, 256> t {};
    auto set = [&t](PacketType type, uint16_t fixed, uint16_t lengthAt = 0) {
        t[uint16_t(type) >> 8] = ReceiveSize {fixed, lengthAt};
    };
    set(PacketType::S2C_DebugMessage, 8, 6);
    set(PacketType::S2C_EnterBootloaderAck, 8);
    set(PacketType::S2C_ClearPersistentsResult, 10);
    set(PacketType::S2C_RestartAck, 8);
    set(PacketType::S2C_GetStatsResult, 116);
    set(PacketType::S2C_DebugFuncAck, 8);
    set(PacketType::S2C_FlashCreateAck, 8);
    set(PacketType::S2C_ReadTemporary16Result, 14);
    set(PacketType::S2C_GetDateTimeResult, 16);
    set(PacketType::S2C_SetDateTimeAck, 8);
    set(PacketType::S2C_FlashGetStateResult, 536);
    set(PacketType::S2C_GetDeviceIdResult, 72);
    set(PacketType::S2C_FlashCreateProgress, 8);
    set(PacketType::S2C_KeepAliveAck, 8);
    set(PacketType::S2C_LearnAlgorithmParametersAck, 8);
    set(PacketType::S2C_ReadPersistent256Result, 44);
    set(PacketType::S2C_WritePersistent256Result, 12);
    set(PacketType::S2C_FlashCreateResult, 10);
    set(PacketType::S2C_PushAlgorithmParametersResult, 10);
    set(PacketType::S2C_PullAlgorithmParametersResult, 138);
    set(PacketType::S2C_ReadPersistent16Result, 14);
    set(PacketType::S2C_SavePersistentsResult, 10);
    set(PacketType::S2C_WriteTemporary16Result, 12);
    set(PacketType::S2C_DataPoints, 60);
    set(PacketType::S2C_RtcCalibrateAck, 8);
    set(PacketType::S2C_WritePersistent16Result, 12);
    set(PacketType::S2C_FlashCommitNowAck, 8);
    set(PacketType::S2C_FlashRead528Result, 542);
    set(PacketType::S2C_ReadPersistents16Result, 12, 8);
    set(PacketType::S2C_ReadPermanents16Result, 12, 8);
    set(PacketType::S2C_ReadTemporaries16Result, 12, 8);
    set(PacketType::S2C_ReadPermanent256Result, 44);
    set(PacketType::S2C_WritePermanent256Result, 12);
    set(PacketType::S2C_ReadPermanent16Result, 14);
    set(PacketType::S2C_SavePermanentsResult, 10);
    set(PacketType::S2C_WritePermanent16Result, 12);
    set(PacketType::S2C_FlashReadLz528Result, 17, 8);
    return t;
}
inline constexpr std::array<ReceiveSize, 256> ReceiveSizeTable = makeReceiveSizeTable();
} // namespace detail

// The size rule of a packet type the utility accepts; {0, 0} for every other type (client-to-server
// types and `S2C_DataPointOld` included).
constexpr ReceiveSize receiveSize(uint16_t type)
{
    return (type & 0xFFu) == ServerToClientMarker ? detail::ReceiveSizeTable[type >> 8] : ReceiveSize {};
}
constexpr ReceiveSize receiveSize(PacketType type)
{
    return receiveSize(uint16_t(type));
}

} // namespace Network
