/*
 * Turns requests into finished little-endian packets held by value. The public functions choose a
 * packet type and hand their arguments to a few payload shapes, which all end in make: it writes
 * the header, runs the payload writer and seals the bytes last. Variable requests first look up
 * their class to get the type, and give an empty packet where the class lacks the request. No
 * state is kept between calls, so the caller supplies the request id and tests isEmpty where a
 * request can be refused.
 */
#include "PacketRequests.h"

namespace Network {

void OutgoingPacket::setRequestId(uint16_t requestId)
{
    LittleEndian::writeU16(bytes.data() + PacketBase::RequestIdOffset, requestId);
    // Sealing has to follow the new id, otherwise the packet would go out with the checksum of the
    // old one.
    sealPacket(bytes.data(), size);
}

namespace Requests {
namespace {

// Writes the header, lets `fill` write the payload through a bounded writer, then seals.
template <typename Fill>
OutgoingPacket make(PacketType type, uint16_t requestId, size_t payloadSize, Fill fill)
{
    OutgoingPacket p;
    // payloadSize must equal what fill writes, since it sets both the length sent and the writer's
    // bound. The total must fit Capacity: the largest request, the 138-byte parameters packet,
    // fits in 140 bytes.
    p.size = PacketBase::Size + payloadSize;
    LittleEndian::writeU16(p.bytes.data() + PacketBase::TypeOffset, uint16_t(type));
    LittleEndian::writeU16(p.bytes.data() + PacketBase::RequestIdOffset, requestId);
    LittleEndian::Writer w(p.bytes.data() + PacketBase::PayloadOffset, payloadSize);
    fill(w);
    sealPacket(p.bytes.data(), p.size);
    return p;
}

OutgoingPacket bare(PacketType type, uint16_t requestId)
{
    return make(type, requestId, 0, [](LittleEndian::Writer &) {});
}

OutgoingPacket name16(PacketType type, uint16_t requestId, uint16_t name)
{
    return make(type, requestId, 2, [name](LittleEndian::Writer &w) { w.u16(name); });
}

OutgoingPacket twoU16(PacketType type, uint16_t requestId, uint16_t a, uint16_t b)
{
    // The order is fixed by the wire: a first, then b. For a = 5 and b = 3 the payload is 05 00 03
    // 00.
    return make(type, requestId, 4, [a, b](LittleEndian::Writer &w) {
        w.u16(a);
        w.u16(b);
    });
}

OutgoingPacket name256(PacketType type, uint16_t requestId, uint16_t name, const uint256_t &value)
{
    // 34 is the 2-byte name plus the 32 bytes of the value. Capturing value by reference is enough
    // because make runs the writer before it returns.
    return make(type, requestId, 34, [name, &value](LittleEndian::Writer &w) {
        w.u16(name);
        w.bytes(value.bytes.data(), value.bytes.size());
    });
}

OutgoingPacket offset528(PacketType type, uint16_t requestId, uint32_t offset)
{
    return make(type, requestId, 4, [offset](LittleEndian::Writer &w) { w.u32(offset); });
}

} // namespace

OutgoingPacket getDeviceId(uint16_t id)
{
    return bare(PacketType::C2S_GetDeviceId, id);
}
OutgoingPacket getStats(uint16_t id)
{
    return bare(PacketType::C2S_GetStats, id);
}
OutgoingPacket getDateTime(uint16_t id)
{
    return bare(PacketType::C2S_GetDateTime, id);
}
OutgoingPacket setDateTime(uint16_t id, TimeTypes::Epoch1970::NanosI64 time)
{
    return make(PacketType::C2S_SetDateTime, id, 8, [time](LittleEndian::Writer &w) { w.i64(time.nanos); });
}
OutgoingPacket keepAlive(uint16_t id)
{
    return bare(PacketType::C2S_KeepAlive, id);
}

OutgoingPacket readVariable(uint16_t id, VariableClass cls, uint16_t name)
{
    // Serves both widths, as a read request carries just the name. The width shows in the answer,
    // which is a Value16ReadResult or a Value256ReadResult.
    return name16(variableClass(cls).read, id, name);
}
OutgoingPacket readVariables(uint16_t id, VariableClass cls, uint16_t first, uint16_t count)
{
    const VariableClassInfo &c = variableClass(cls);
    return c.hasReadMany ? twoU16(c.readMany, id, first, count) : OutgoingPacket {};
}
OutgoingPacket writeVariable(uint16_t id, VariableClass cls, uint16_t name, uint16_t value)
{
    const VariableClassInfo &c = variableClass(cls);
    // The class decides the payload width, so a 256-bit class is refused here rather than sent a
    // 2-byte value; the other overload refuses the 16-bit classes.
    return c.wide() ? OutgoingPacket {} : twoU16(c.write, id, name, value);
}
OutgoingPacket writeVariable(uint16_t id, VariableClass cls, uint16_t name, const uint256_t &value)
{
    const VariableClassInfo &c = variableClass(cls);
    return c.wide() ? name256(c.write, id, name, value) : OutgoingPacket {};
}

OutgoingPacket savePersistents(uint16_t id)
{
    return bare(PacketType::C2S_SavePersistents, id);
}
OutgoingPacket clearPersistents(uint16_t id)
{
    return bare(PacketType::C2S_ClearPersistents, id);
}

OutgoingPacket savePermanents(uint16_t id, const std::array<uint8_t, 4> &payload)
{
    return make(PacketType::C2S_SavePermanents, id, 4,
        [&payload](LittleEndian::Writer &w) { w.bytes(payload.data(), payload.size()); });
}

OutgoingPacket enterBootloader(uint16_t id)
{
    return bare(PacketType::C2S_EnterBootloader, id);
}
OutgoingPacket restart(uint16_t id)
{
    return bare(PacketType::C2S_Restart, id);
}
OutgoingPacket debugFunc(uint16_t id)
{
    return bare(PacketType::C2S_DebugFunc, id);
}
OutgoingPacket rtcCalibrate(uint16_t id)
{
    return bare(PacketType::C2S_RtcCalibrate, id);
}

OutgoingPacket learnAlgorithmParameters(uint16_t id)
{
    return bare(PacketType::C2S_LearnAlgorithmParameters, id);
}
OutgoingPacket pushAlgorithmParameters(uint16_t id, const uint8_t *image, size_t imageSize)
{
    // Checked before anything is read, because the copy below takes a fixed number of bytes from
    // image.
    if (!image || imageSize != AlgorithmParametersPacketSize)
        return OutgoingPacket {};
    constexpr size_t PayloadSize = AlgorithmParametersPacketSize - PacketBase::Size;
    // Skips the header of the image, so its old type, id and checksum are dropped and make writes
    // new ones.
    return make(PacketType::C2S_PushAlgorithmParameters, id, PayloadSize,
        [image](LittleEndian::Writer &w) { w.bytes(image + PacketBase::PayloadOffset, PayloadSize); });
}
OutgoingPacket pullAlgorithmParameters(uint16_t id, Algorithm algorithm)
{
    return name16(PacketType::C2S_PullAlgorithmParameters, id, uint16_t(algorithm));
}

OutgoingPacket flashCreate(uint16_t id)
{
    return bare(PacketType::C2S_FlashCreate, id);
}
OutgoingPacket flashRead528(uint16_t id, uint32_t offset)
{
    // Differs from the Lz read in the packet type alone; the type decides which result layout
    // comes back.
    return offset528(PacketType::C2S_FlashRead528, id, offset);
}
OutgoingPacket flashReadLz528(uint16_t id, uint32_t offset)
{
    return offset528(PacketType::C2S_FlashReadLz528, id, offset);
}
OutgoingPacket flashCommitNow(uint16_t id)
{
    return bare(PacketType::C2S_FlashCommitNow, id);
}
OutgoingPacket flashGetState(uint16_t id)
{
    return bare(PacketType::C2S_FlashGetState, id);
}

} // namespace Requests
} // namespace Network
