#pragma once

// Builders for every request the utility can send. Each returns the packet exactly as it goes on
// the wire, checksum included, in a fixed-size value (nothing is allocated).

#include "PacketFraming.h"
#include "TimeTypes.h"
#include "Uint256.h"
#include "VariableClasses.h"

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

// Variables of every class, by class and name number. A request the class has not (many at a
// time of a 256-bit class, a value of the other width) yields an empty packet.
OutgoingPacket readVariable(uint16_t requestId, VariableClass cls, uint16_t name);
OutgoingPacket readVariables(uint16_t requestId, VariableClass cls, uint16_t first, uint16_t count);
OutgoingPacket writeVariable(uint16_t requestId, VariableClass cls, uint16_t name, uint16_t value);
OutgoingPacket writeVariable(uint16_t requestId, VariableClass cls, uint16_t name, const uint256_t &value);

// The same by typed name (TemporaryName16 ... PermanentName256); the width is checked at compile time.
template <typename Name> OutgoingPacket readVariable(uint16_t requestId, Name name)
{
    return readVariable(requestId, VariableNames<Name>::Class, uint16_t(name));
}
template <typename Name> OutgoingPacket readVariables(uint16_t requestId, Name first, uint16_t count)
{
    static_assert(!variableClassOfName<Name>().wide(), "only 16-bit classes are read many at a time");
    return readVariables(requestId, VariableNames<Name>::Class, uint16_t(first), count);
}
template <typename Name> OutgoingPacket writeVariable(uint16_t requestId, Name name, uint16_t value)
{
    static_assert(!variableClassOfName<Name>().wide(), "a 256-bit variable takes a uint256_t");
    return writeVariable(requestId, VariableNames<Name>::Class, uint16_t(name), value);
}
template <typename Name> OutgoingPacket writeVariable(uint16_t requestId, Name name, const uint256_t &value)
{
    static_assert(variableClassOfName<Name>().wide(), "a 16-bit variable takes a uint16_t");
    return writeVariable(requestId, VariableNames<Name>::Class, uint16_t(name), value);
}

OutgoingPacket savePersistents(uint16_t requestId);
OutgoingPacket clearPersistents(uint16_t requestId);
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
