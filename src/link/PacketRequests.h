#pragma once

// Builders for every request the utility can send. Each returns the packet exactly as it goes on
// the wire, checksum included, in a fixed-size value (nothing is allocated).

#include "PacketFraming.h"
#include "TimeTypes.h"
#include "Uint256.h"

#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Network {

struct OutgoingPacket {
    static constexpr size_t Capacity = 140;

    std::array<uint8_t, Capacity> bytes {};
    size_t size = 0; // 0: no packet (a builder refused its input)

    bool isEmpty() const { return size == 0; }
    const uint8_t *data() const { return bytes.data(); }
    PacketType type() const { return PacketType(LittleEndian::readU16(bytes.data())); }
    uint16_t requestId() const { return LittleEndian::readU16(bytes.data() + PacketBase::RequestIdOffset); }
    // Replaces the request id and seals the packet again.
    void setRequestId(uint16_t requestId);
    QByteArray toByteArray() const
    {
        return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(size));
    }
};

constexpr size_t AlgorithmParametersPacketSize = 138;

namespace Requests {

OutgoingPacket getDeviceId(uint16_t requestId);
OutgoingPacket getStats(uint16_t requestId);
OutgoingPacket getDateTime(uint16_t requestId);
OutgoingPacket setDateTime(uint16_t requestId, TimeTypes::Epoch1970::NanosI64 time);
OutgoingPacket keepAlive(uint16_t requestId);

OutgoingPacket readTemporary16(uint16_t requestId, TemporaryName16 name);
OutgoingPacket readTemporaries16(uint16_t requestId, TemporaryName16 first, uint16_t count);
OutgoingPacket writeTemporary16(uint16_t requestId, TemporaryName16 name, uint16_t value);

OutgoingPacket readPersistent16(uint16_t requestId, PersistentName16 name);
OutgoingPacket readPersistents16(uint16_t requestId, PersistentName16 first, uint16_t count);
OutgoingPacket writePersistent16(uint16_t requestId, PersistentName16 name, uint16_t value);
OutgoingPacket readPersistent256(uint16_t requestId, PersistentName256 name);
OutgoingPacket writePersistent256(uint16_t requestId, PersistentName256 name, const uint256_t &value);
OutgoingPacket savePersistents(uint16_t requestId);
OutgoingPacket clearPersistents(uint16_t requestId);

OutgoingPacket readPermanent16(uint16_t requestId, PermanentName16 name);
OutgoingPacket readPermanents16(uint16_t requestId, PermanentName16 first, uint16_t count);
OutgoingPacket writePermanent16(uint16_t requestId, PermanentName16 name, uint16_t value);
OutgoingPacket readPermanent256(uint16_t requestId, PermanentName256 name);
OutgoingPacket writePermanent256(uint16_t requestId, PermanentName256 name, const uint256_t &value);
// The 4 payload bytes carry nothing the logger uses; they are sent as given.
OutgoingPacket savePermanents(uint16_t requestId, const std::array<uint8_t, 4> &payload = {});

OutgoingPacket enterBootloader(uint16_t requestId);
OutgoingPacket restart(uint16_t requestId);
OutgoingPacket debugFunc(uint16_t requestId);
OutgoingPacket rtcCalibrate(uint16_t requestId);

OutgoingPacket learnAlgorithmParameters(uint16_t requestId);
// `image` is a complete 138-byte parameters packet built by the decider; its payload is sent with
// a fresh type, request id and checksum. Any other length yields an empty packet.
OutgoingPacket pushAlgorithmParameters(uint16_t requestId, const uint8_t *image, size_t imageSize);
OutgoingPacket pullAlgorithmParameters(uint16_t requestId, Algorithm algorithm);

OutgoingPacket flashCreate(uint16_t requestId);
OutgoingPacket flashRead528(uint16_t requestId, uint32_t offset528);
OutgoingPacket flashReadLz528(uint16_t requestId, uint32_t offset528);
OutgoingPacket flashCommitNow(uint16_t requestId);
OutgoingPacket flashGetState(uint16_t requestId);

} // namespace Requests
} // namespace Network
