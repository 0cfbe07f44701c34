/*
 * Turns values into little-endian packets for the logger's client. Builders follow one path: begin
 * writes the eight header bytes, the builder appends its fields in wire order, and finish seals
 * the packet and returns its length. Only dataPoints writes its header itself, because a 64-bit
 * time stands where the request id would be. The functions share no state and write only to the
 * caller's buffer, so the order of the w calls is the packet layout.
 */
#include "ServerPackets.h"

#include "LittleEndian.h"
#include "PacketFraming.h"

#include <algorithm>
#include <cstring>

using Network::PacketBase;
using Network::PacketType;

namespace ServerPackets {

namespace {

// Starts a packet: type and request id; the caller writes the payload from offset 8.
LittleEndian::Writer begin(uint8_t *out, PacketType type, uint16_t requestId)
{
    LittleEndian::Writer w(out, MaxPacketSize);
    w.u16(uint16_t(type));
    w.u32(0);
    w.u16(requestId);
    return w;
}

// Sealing comes last because sealPacket is given the final length and works on the bytes already
// in out. A field written after this call would lie outside the sealed length.
size_t finish(uint8_t *out, const LittleEndian::Writer &w)
{
    Network::sealPacket(out, w.position());
    return w.position();
}

// Writes exactly width bytes, so the fields after the text keep their offsets. Longer text is cut
// and shorter text is padded with zeros: 5 bytes in a 12-byte field get 7 zeros. Text that fills
// the field has no terminating zero.
void textField(LittleEndian::Writer &w, const QByteArray &text, size_t width)
{
    const size_t n = std::min(size_t(text.size()), width);
    w.bytes(text.constData(), n);
    w.zeros(width - n);
}

} // namespace

size_t ack(uint8_t *out, PacketType type, uint16_t requestId)
{
    auto w = begin(out, type, requestId);
    return finish(out, w);
}

size_t errorResult(uint8_t *out, PacketType type, uint16_t requestId, uint16_t error)
{
    auto w = begin(out, type, requestId);
    w.u16(error);
    return finish(out, w);
}

size_t read16Result(
    uint8_t *out, PacketType type, uint16_t requestId, uint16_t name, uint16_t error, uint16_t value)
{
    auto w = begin(out, type, requestId);
    w.u16(name);
    w.u16(error);
    w.u16(value);
    return finish(out, w);
}

size_t writeResult(uint8_t *out, PacketType type, uint16_t requestId, uint16_t name, uint16_t error)
{
    auto w = begin(out, type, requestId);
    w.u16(name);
    w.u16(error);
    return finish(out, w);
}

// Copies exactly 32 bytes whatever the error is, so value32 must point to 32 readable bytes even
// when a failure is reported.
size_t read256Result(
    uint8_t *out, PacketType type, uint16_t requestId, uint16_t name, uint16_t error, const uint8_t *value32)
{
    auto w = begin(out, type, requestId);
    w.u16(name);
    w.u16(error);
    w.bytes(value32, 32);
    return finish(out, w);
}

// The length field counts bytes, not values: three values give 6. With 12 bytes ahead of the
// values, 274 of them fill the buffer exactly (12 + 2 * 274 = 560), so count must not exceed that.
size_t multiReadResult(
    uint8_t *out, PacketType type, uint16_t requestId, uint16_t first, const uint16_t *values, uint16_t count)
{
    auto w = begin(out, type, requestId);
    w.u16(uint16_t(count * 2));
    w.u16(first);
    for (uint16_t i = 0; i < count; ++i)
        w.u16(values[i]);
    return finish(out, w);
}

// The fixed text widths and the six closing zeros make the payload 64 bytes and the packet 72,
// however long the strings are.
size_t identity(uint8_t *out, uint16_t requestId, const Identity &id)
{
    auto w = begin(out, PacketType::S2C_GetDeviceIdResult, requestId);
    w.u16(uint16_t(id.serverType));
    w.u16(id.majorVersion);
    w.u16(id.minorVersion);
    w.u32(id.patchLevelVersion);
    textField(w, id.uniqueId, 32);
    w.u16(uint16_t(id.modelType));
    w.u16(id.modelRevision);
    textField(w, id.buildType, 12);
    w.zeros(6);
    return finish(out, w);
}

// Fields go out one by one instead of as a copy of the struct, so compiler padding and host byte
// order cannot reach the wire. The payload is 108 bytes and the packet 116; reordering members of
// Stats is harmless, reordering these calls changes the format.
size_t stats(uint8_t *out, uint16_t requestId, const Stats &s)
{
    auto w = begin(out, PacketType::S2C_GetStatsResult, requestId);
    w.u32(s.errorFlags);
    w.u32(s.genericErrorCount);
    w.u32(s.i2cIrqCount);
    w.u32(s.i2cReinitCount);
    w.u32(s.magIrqCount);
    w.u32(s.rtcIrqCount);
    w.u32(s.timerWakeCount);
    w.u32(s.pulseCount);
    w.u32(s.sleepCount);
    w.u32(s.uartRxReinitCount);
    w.u32(s.uartRxBytes);
    w.u32(s.uartRxBadBytes);
    w.u32(s.magSamplesProcessed);
    w.u32(s.accelSamplesProcessed);
    w.i64(s.uptimeNanos);
    w.i64(s.lastClockSyncNanos);
    w.u32(s.packetsUnderstood);
    w.u32(s.largestMagBacklog);
    w.u32(s.currentMagBacklog);
    w.u16(s.flashStatus);
    w.u16(s.flashPercentUsed);
    w.u32(s.flashSessionIndex);
    w.u32(s.flashBadPageCount);
    w.u16(s.cpuFrequency);
    w.u16(s.vbatMilliVolts);
    w.u16(s.vrefIntMilliVolts);
    w.u16(s.vinputMilliVolts);
    w.i32(s.temperatureCelsiusMilliDegrees);
    return finish(out, w);
}

size_t dateTime(uint8_t *out, uint16_t requestId, int64_t epochNanos)
{
    auto w = begin(out, PacketType::S2C_GetDateTimeResult, requestId);
    w.i64(epochNanos);
    return finish(out, w);
}

size_t pullResult(uint8_t *out, uint16_t requestId, const uint8_t *block130)
{
    auto w = begin(out, PacketType::S2C_PullAlgorithmParametersResult, requestId);
    w.bytes(block130, 130);
    return finish(out, w);
}

// The page is sent whatever the status says, so page528 must be readable for 528 bytes on a failed
// read too. The packet is then 8 + 4 + 2 + 528 = 542 bytes.
size_t flashRead528Result(
    uint8_t *out, uint16_t requestId, uint32_t offset528, Network::ReadStatus status, const uint8_t *page528)
{
    auto w = begin(out, PacketType::S2C_FlashRead528Result, requestId);
    w.u32(offset528);
    w.u16(uint16_t(status));
    w.bytes(page528, 528);
    return finish(out, w);
}

size_t flashReadLz528Result(uint8_t *out, uint16_t requestId, uint32_t offset528, Network::ReadStatus status,
    bool compressed, const uint8_t *data, uint16_t size)
{
    // The 17 bytes are the header (8), size (2), offset (4), status (2) and compressed flag (1),
    // which leaves 543 for data. The cut comes before the size field is written, so the field
    // agrees with the bytes that follow.
    size = uint16_t(std::min<size_t>(size, MaxPacketSize - 17));
    auto w = begin(out, PacketType::S2C_FlashReadLz528Result, requestId);
    w.u16(size);
    w.u32(offset528);
    w.u16(uint16_t(status));
    w.u8(compressed ? 1 : 0);
    // With size 0 data is not touched, so a result without data needs no buffer.
    if (size)
        w.bytes(data, size);
    return finish(out, w);
}

size_t flashStateResult(uint8_t *out, uint16_t requestId, const uint8_t *state528)
{
    auto w = begin(out, PacketType::S2C_FlashGetStateResult, requestId);
    w.bytes(state528, 528);
    return finish(out, w);
}

size_t flashCreateProgress(uint8_t *out, uint16_t progress)
{
    // The progress value takes the place of the request id.
    auto w = begin(out, PacketType::S2C_FlashCreateProgress, progress);
    return finish(out, w);
}

// This result has the same shape as an error result, one 16-bit word after the header, so the
// status travels in the error position.
size_t flashCreateResult(uint8_t *out, uint16_t requestId, uint16_t createStatus)
{
    return errorResult(out, PacketType::S2C_FlashCreateResult, requestId, createStatus);
}

size_t debugMessage(uint8_t *out, const QByteArray &text)
{
    const size_t n = std::min(size_t(text.size()), MaxPacketSize - PacketBase::Size);
    // The text length takes the place of the request id.
    auto w = begin(out, PacketType::S2C_DebugMessage, uint16_t(n));
    w.bytes(text.constData(), n);
    return finish(out, w);
}

// The packet has one fixed size: 14 bytes of header and time, 5 * 6 bytes of samples and 4 * 4
// bytes of offsets, 60 in all. Unused places are filled with zeros.
size_t dataPoints(
    uint8_t *out, int64_t time0, const XyzSample *samples, const uint32_t *offsetsNanos, int count)
{
    constexpr int PerPacket = int(SamplesPerDataPoints);
    // The lower bound of 1 means samples[0] is read even for a count of 0, so samples must point
    // to at least one entry.
    count = std::clamp(count, 1, PerPacket);
    LittleEndian::Writer w(out, MaxPacketSize);
    w.u16(uint16_t(PacketType::S2C_DataPoints));
    w.u32(0);
    w.i64(time0); // in place of the request id
    for (int i = 0; i < PerPacket; ++i) {
        const XyzSample s = i < count ? samples[i] : XyzSample {};
        w.i16(s.x);
        w.i16(s.y);
        w.i16(s.z);
    }
    // Sample 0 has no offset word because its time is time0. The shift frees the low bit for the
    // presence mark: an offset of 1000 is sent as 2001, while an absent sample sends 0. That tells
    // a present sample at offset 0, sent as 1, from a missing one, and an offset of 2^31 or more
    // would lose its top bit.
    for (int i = 1; i < PerPacket; ++i)
        w.u32(i < count ? (offsetsNanos[i] << 1) | 1u : 0u);
    return finish(out, w);
}

} // namespace ServerPackets
