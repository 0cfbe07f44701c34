/*
 * Checks received packets and turns them into typed results. Each read first passes the packet
 * through hasReceiveSize and a type test, and only then takes fields at fixed offsets, so those
 * offsets rely on the size rule of the type. Failure of either test gives an empty optional, while
 * error and status codes sent by the device are passed on for the caller to judge. Larger data
 * stay in the packet and are reached by pointer, so the packet must outlive such results.
 */
#include "PacketResponses.h"

#include "FastLz.h"
#include "LinkCategory.h"

#include <QDebug>
#include <cstring>

namespace Network {

using LittleEndian::readI64;
using LittleEndian::readU16;
using LittleEndian::readU32;

// These types say no more than that the request arrived. Requests whose answer carries an error
// code, such as savePersistents, are read through ErrorResult instead, and the outcome of a flash
// format comes in S2C_FlashCreateResult, not in S2C_FlashCreateAck.
bool isAcknowledgement(PacketType type)
{
    switch (type) {
    case PacketType::S2C_EnterBootloaderAck:
    case PacketType::S2C_RestartAck:
    case PacketType::S2C_DebugFuncAck:
    case PacketType::S2C_LearnAlgorithmParametersAck:
    case PacketType::S2C_KeepAliveAck:
    case PacketType::S2C_SetDateTimeAck:
    case PacketType::S2C_FlashCreateAck:
    case PacketType::S2C_FlashCommitNowAck:
    case PacketType::S2C_RtcCalibrateAck:
        return true;
    default:
        return false;
    }
}

bool answersRequest(PacketType type)
{
    // Unknown types are ruled out first. The three excluded types use the bytes at offset 6 for
    // their own data, so reading an id there would match them to a request by chance.
    return receiveSize(type).known() && type != PacketType::S2C_DataPoints
        && type != PacketType::S2C_DebugMessage && type != PacketType::S2C_FlashCreateProgress;
}

bool hasReceiveSize(const PacketView &packet)
{
    if (!packet.data || packet.size < PacketBase::Size)
        return false;
    const ReceiveSize rule = receiveSize(packet.rawType());
    // The packet must hold its fixed part before the length field inside that part may be read.
    if (!rule.known() || packet.size < rule.fixedSize)
        return false;
    // A lengthFieldOffset of 0 means the type has no variable part. Otherwise the field counts the
    // bytes after the fixed part: with fixedSize 8 and a length of 5, only a packet of 13 bytes
    // passes. Both shorter and longer packets are refused.
    const size_t expected = rule.lengthFieldOffset
        ? rule.fixedSize + size_t(readU16(packet.data + rule.lengthFieldOffset))
        : rule.fixedSize;
    return packet.size == expected;
}

namespace {

bool is(const PacketView &packet, PacketType a)
{
    // The size test is what lets callers read fixed offsets without bounds checks of their own.
    return hasReceiveSize(packet) && packet.type() == a;
}
bool isOneOf(const PacketView &packet, std::initializer_list<PacketType> types)
{
    if (!hasReceiveSize(packet))
        return false;
    for (PacketType t : types)
        if (packet.type() == t)
            return true;
    return false;
}

// Bytes up to the first zero, at most `size`.
size_t textLength(const uint8_t *p, size_t size)
{
    // The device's text fields need not end in a zero. A 32-byte field starting "AB" and a zero
    // gives 2, and one with no zero gives 32.
    const void *zero = std::memchr(p, 0, size);
    return zero ? size_t(static_cast<const uint8_t *>(zero) - p) : size;
}

} // namespace

// ---- identity and statistics

DeviceIdResult DeviceIdResult::fromRecord(const uint8_t *r)
{
    // Makes no checks, so r must point to 72 readable bytes. The pointer is kept for uniqueId and
    // buildType, which read the text later; the record must live as long as they are used.
    DeviceIdResult d;
    d.serverType = ServerType(readU16(r + 8));
    d.majorVersion = readU16(r + 10);
    d.minorVersion = readU16(r + 12);
    d.patchLevelVersion = readU32(r + 14);
    d.modelType = ModelType(readU16(r + 50));
    d.modelRevision = readU16(r + 52);
    d.record = r;
    return d;
}

std::optional<DeviceIdResult> DeviceIdResult::read(const PacketView &packet)
{
    if (!is(packet, PacketType::S2C_GetDeviceIdResult))
        return std::nullopt;
    return fromRecord(packet.data);
}

QString DeviceIdResult::uniqueId() const
{
    const uint8_t *p = record + UniqueIdOffset;
    return QString::fromLatin1(reinterpret_cast<const char *>(p), int(textLength(p, UniqueIdSize)));
}

QString DeviceIdResult::buildType() const
{
    const uint8_t *p = record + BuildTypeOffset;
    return QString::fromUtf8(reinterpret_cast<const char *>(p), int(textLength(p, BuildTypeSize)));
}

// The entries cover offsets 8 to 115 without gaps, which together with the 8 bytes before them
// makes the 116-byte record. When a field changes, its offset and width must stay in step with the
// fixed offsets used in StatsResult::read.
const std::array<StatsField, StatsFieldCount> StatsFields = {{
    {"errorFlags", 8, 4, false},
    {"genericErrorCount", 12, 4, false},
    {"i2cIrqCount", 16, 4, false},
    {"i2cReinitCount", 20, 4, false},
    {"magIrqCount", 24, 4, false},
    {"rtcIrqCount", 28, 4, false},
    {"timerWakeCount", 32, 4, false},
    {"pulseCount", 36, 4, false},
    {"sleepCount", 40, 4, false},
    {"uartRxReinitCount", 44, 4, false},
    {"uartRxBytes", 48, 4, false},
    {"uartRxBadBytes", 52, 4, false},
    {"magSamplesProcessed", 56, 4, false},
    {"accelSamplesProcessed", 60, 4, false},
    {"uptimeNanos", 64, 8, true},
    {"lastClockSyncNanos", 72, 8, true},
    {"packetsUnderstood", 80, 4, false},
    {"largestMagBacklog", 84, 4, false},
    {"currentMagBacklog", 88, 4, false},
    {"flashStatus", 92, 2, false},
    {"flashPercentUsed", 94, 2, false},
    {"flashSessionIndex", 96, 4, false},
    {"flashBadPageCount", 100, 4, false},
    {"cpuFrequency", 104, 2, false},
    {"vbatMilliVolts", 106, 2, false},
    {"vrefIntMilliVolts", 108, 2, false},
    {"vinputMilliVolts", 110, 2, false},
    {"temperatureCelsiusMilliDegrees", 112, 4, false},
}};

int64_t statsFieldValue(const uint8_t *record, const StatsField &field)
{
    const uint8_t *p = record + field.offset;
    // The width alone picks the reader; isSigned is not consulted. A 4-byte field of FF FF FF FF
    // gives 4294967295, not -1. Any width other than 2 or 4 reads 8 bytes.
    switch (field.width) {
    case 2:
        return int64_t(readU16(p));
    case 4:
        return int64_t(readU32(p));
    default:
        return readI64(p);
    }
}

std::optional<StatsResult> StatsResult::read(const PacketView &packet)
{
    if (!is(packet, PacketType::S2C_GetStatsResult))
        return std::nullopt;
    StatsResult s;
    s.errorFlags = readU32(packet.data + 8);
    s.pulseCount = readU32(packet.data + 36);
    s.uptimeNanos = readI64(packet.data + UptimeNanosOffset);
    s.lastClockSyncNanos = readI64(packet.data + 72);
    s.record = packet.data;
    return s;
}

// ---- variables

std::optional<Value16ReadResult> Value16ReadResult::read(const PacketView &packet)
{
    // The three classes share one layout, and the result does not say which class it came from;
    // the caller has to know that from the packet type or its request.
    if (!isOneOf(packet,
            {PacketType::S2C_ReadTemporary16Result, PacketType::S2C_ReadPersistent16Result,
                PacketType::S2C_ReadPermanent16Result}))
        return std::nullopt;
    return Value16ReadResult {readU16(packet.data + 8), readU16(packet.data + 10), readU16(packet.data + 12)};
}

std::optional<MultiRead16Result> MultiRead16Result::read(const PacketView &packet)
{
    // length counts bytes, not values: 6 means three values starting at name first. An index
    // passed to value must stay below count.
    if (!isOneOf(packet,
            {PacketType::S2C_ReadTemporaries16Result, PacketType::S2C_ReadPersistents16Result,
                PacketType::S2C_ReadPermanents16Result}))
        return std::nullopt;
    // The size check makes all length / 2 values lie inside the packet.
    return MultiRead16Result {readU16(packet.data + 8), readU16(packet.data + 10), packet.data + 12};
}

std::optional<ValueWriteResult> ValueWriteResult::read(const PacketView &packet)
{
    // Both widths fit one reader because the answer holds the name and error but not the written
    // value.
    if (!isOneOf(packet,
            {PacketType::S2C_WriteTemporary16Result, PacketType::S2C_WritePersistent16Result,
                PacketType::S2C_WritePermanent16Result, PacketType::S2C_WritePersistent256Result,
                PacketType::S2C_WritePermanent256Result}))
        return std::nullopt;
    return ValueWriteResult {readU16(packet.data + 8), readU16(packet.data + 10)};
}

std::optional<Value256ReadResult> Value256ReadResult::read(const PacketView &packet)
{
    if (!isOneOf(packet, {PacketType::S2C_ReadPersistent256Result, PacketType::S2C_ReadPermanent256Result}))
        return std::nullopt;
    return Value256ReadResult {
        readU16(packet.data + 8), readU16(packet.data + 10), uint256_t::fromBytes(packet.data + 12)};
}

std::optional<ErrorResult> ErrorResult::read(const PacketView &packet)
{
    if (!isOneOf(packet,
            {PacketType::S2C_SavePersistentsResult, PacketType::S2C_ClearPersistentsResult,
                PacketType::S2C_SavePermanentsResult, PacketType::S2C_PushAlgorithmParametersResult}))
        return std::nullopt;
    return ErrorResult {readU16(packet.data + 8)};
}

// ---- clock, parameters, flash

std::optional<DateTimeResult> DateTimeResult::read(const PacketView &packet)
{
    if (!is(packet, PacketType::S2C_GetDateTimeResult))
        return std::nullopt;
    return DateTimeResult {TimeTypes::Epoch1970::NanosI64(readI64(packet.data + 8))};
}

std::optional<PullAlgorithmParametersResult> PullAlgorithmParametersResult::read(const PacketView &packet)
{
    if (!is(packet, PacketType::S2C_PullAlgorithmParametersResult))
        return std::nullopt;
    // Hands over the packet from its first byte, header included, which is also the form
    // pushAlgorithmParameters takes as its image.
    return PullAlgorithmParametersResult {packet.data};
}

std::optional<FlashCreateResult> FlashCreateResult::read(const PacketView &packet)
{
    if (!is(packet, PacketType::S2C_FlashCreateResult))
        return std::nullopt;
    return FlashCreateResult {readU16(packet.data + 8)};
}

std::optional<FlashCreateProgress> FlashCreateProgress::read(const PacketView &packet)
{
    if (!is(packet, PacketType::S2C_FlashCreateProgress))
        return std::nullopt;
    // Offset 6, not 8, because this packet has no request id. A value of 65535 makes fraction 1.0.
    return FlashCreateProgress {readU16(packet.data + 6)};
}

std::optional<FlashRead528Result> FlashRead528Result::read(const PacketView &packet)
{
    if (!is(packet, PacketType::S2C_FlashRead528Result))
        return std::nullopt;
    // The status is not judged here; test it with isReadStatusSuccess before using the data.
    return FlashRead528Result {readU32(packet.data + 8), readU16(packet.data + 12), packet.data + 14};
}

std::optional<FlashReadLz528Result> FlashReadLz528Result::read(const PacketView &packet)
{
    if (!is(packet, PacketType::S2C_FlashReadLz528Result))
        return std::nullopt;
    // The field order differs from the plain read: the data size comes first, which moves the
    // offset to 10 and the status to 14. The flag at 16 is what decodeCompressedSector takes as
    // compressSuccess.
    return FlashReadLz528Result {readU16(packet.data + 8), readU32(packet.data + 10),
        readU16(packet.data + 14), packet.data[16], packet.data + 17};
}

bool decodeCompressedSector(
    const uint8_t *data, size_t dataSize, uint8_t compressSuccess, std::array<uint8_t, Sector528Size> &sector)
{
    // Cleared up front so that the early return for a wrong size leaves zeros, not an earlier
    // sector.
    sector.fill(0);
    // Zero marks data sent plain; any other value is treated as compressed.
    if (compressSuccess == 0) {
        if (dataSize != Sector528Size) {
            qCDebug(lcLink).noquote() << "S2C_FlashReadLz528Result wrong data size!";
            return false;
        }
        std::memcpy(sector.data(), data, Sector528Size);
        return true;
    }
    if (FastLz::decompress(data, dataSize, sector.data(), sector.size()) != Sector528Size) {
        // A failed or short decompression may already have written part of the sector, so it is
        // cleared again.
        sector.fill(0);
        qCDebug(lcLink).noquote() << "S2C_FlashReadLz528Result decompression failure!";
        return false;
    }
    return true;
}

std::optional<FlashGetStateResult> FlashGetStateResult::read(const PacketView &packet)
{
    if (!is(packet, PacketType::S2C_FlashGetStateResult))
        return std::nullopt;
    // Only the exact value 1 counts as mounted. state starts at that same word, so it includes the
    // flag.
    return FlashGetStateResult {readU32(packet.data + 8) == 1, packet.data + 8};
}

// ---- streams

std::optional<DataPoints> DataPoints::read(const PacketView &packet)
{
    if (!is(packet, PacketType::S2C_DataPoints))
        return std::nullopt;
    DataPoints d;
    const uint8_t *p = packet.data;
    const TimeTypes::Epoch1970::NanosI64 time0(readI64(p + 6));
    // The layout is a start time at 6, five 6-byte samples from 14, then four time words from 44.
    // Sample 2, for example, has its axes at 26, 28 and 30.
    auto sampleAt = [p](size_t i) {
        const uint8_t *s = p + 14 + 6 * i;
        return XyzSample {
            LittleEndian::readI16(s), LittleEndian::readI16(s + 2), LittleEndian::readI16(s + 4)};
    };
    // The first sample has no time word and is taken as present, so a successful read has a count
    // of at least 1.
    d.samples[0] = XyzSampleTimestamped {sampleAt(0), time0};
    d.count = 1;
    // Samples 1-4 are present up to the first time word with bit 0 clear.
    for (size_t i = 1; i < MaxSamples; ++i) {
        // Sample i uses word i - 1: sample 1 reads offset 44 and sample 4 reads offset 56.
        const uint32_t word = readU32(p + 44 + 4 * (i - 1));
        if (!(word & 1u))
            break;
        // The upper 31 bits are nanoseconds after time0, not after the previous sample. A word of
        // 2000001 has bit 0 set and gives 1000000 ns, or 1 ms. The largest distance is about 2.1
        // s.
        d.samples[i] = XyzSampleTimestamped {sampleAt(i), time0 + TimeTypes::NanosI64(int64_t(word >> 1))};
        d.count = i + 1;
    }
    return d;
}

std::optional<DebugMessage> DebugMessage::read(const PacketView &packet)
{
    if (!is(packet, PacketType::S2C_DebugMessage))
        return std::nullopt;
    return DebugMessage {readU16(packet.data + 6), packet.data + 8};
}

QString DebugMessage::message() const
{
    int n = int(length);
    // The test for n > 0 keeps an empty message from reading before the text. "ok" and a line
    // feed, length 3, gives "ok"; of two line feeds at the end, one stays.
    if (n > 0 && text[n - 1] == '\n')
        --n;
    return QString::fromUtf8(reinterpret_cast<const char *>(text), n);
}

} // namespace Network
