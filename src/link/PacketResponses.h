#pragma once

// Readers for every response the utility accepts. Each `read` checks the packet's type and exact
// size and interprets the fields in place; pointers in a result point into the packet and live only
// as long as it does. Nothing here allocates, except the text accessors.

#include "PacketFraming.h"
#include "TimeTypes.h"
#include "Uint256.h"
#include "XyzSample.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace Network {

constexpr size_t Sector528Size = 528;
constexpr size_t DeviceIdRecordSize = 72;
constexpr size_t StatsRecordSize = 116;
constexpr size_t FileSystemStateSize = 528;

// True when `type` is one of the nine payload-less acknowledgements.
bool isAcknowledgement(PacketType type);
// True for every accepted type except the three that carry no request id.
bool answersRequest(PacketType type);
// The expected total size of a verified packet of an accepted type: true when `packet` has it.
bool hasReceiveSize(const PacketView &packet);

// S2C_GetDeviceIdResult.
struct DeviceIdResult {
    static constexpr size_t IdentityOffset = 8; // offsets 8-71 identify a connection
    static constexpr size_t IdentitySize = 64;
    static constexpr size_t UniqueIdOffset = 18;
    static constexpr size_t UniqueIdSize = 32;
    static constexpr size_t BuildTypeOffset = 54;
    static constexpr size_t BuildTypeSize = 12;

    ServerType serverType = ServerType::ServerType_Unset;
    uint16_t majorVersion = 0;
    uint16_t minorVersion = 0;
    uint32_t patchLevelVersion = 0;
    ModelType modelType = ModelType::ModelType_Unset;
    uint16_t modelRevision = 0;
    const uint8_t *record = nullptr; // the whole 72-byte packet

    static std::optional<DeviceIdResult> read(const PacketView &packet);
    // Decodes a stored 72-byte identity record (the same layout).
    static DeviceIdResult fromRecord(const uint8_t *record72);

    QString uniqueId() const; // Latin-1 up to the first zero byte
    QString buildType() const; // UTF-8 up to the first zero byte
};

// One field of the statistics record as the device model publishes it.
struct StatsField {
    const char *name;
    uint8_t offset;
    uint8_t width; // 2, 4 or 8 bytes
    bool isSigned;
};
constexpr size_t StatsFieldCount = 28;
extern const std::array<StatsField, StatsFieldCount> StatsFields;
// The field widened to 64 bits: unsigned fields without sign extension.
int64_t statsFieldValue(const uint8_t *record116, const StatsField &field);

// S2C_GetStatsResult (the fields the engine itself needs; the rest through StatsFields).
struct StatsResult {
    static constexpr size_t UptimeNanosOffset = 64;
    uint32_t errorFlags = 0;
    uint32_t pulseCount = 0;
    int64_t uptimeNanos = 0;
    int64_t lastClockSyncNanos = 0;
    const uint8_t *record = nullptr; // the whole 116-byte packet

    static std::optional<StatsResult> read(const PacketView &packet);
};

// S2C_ReadTemporary16Result, S2C_ReadPersistent16Result, S2C_ReadPermanent16Result.
struct Value16ReadResult {
    uint16_t name = 0;
    uint16_t error = 0;
    uint16_t value = 0;
    static std::optional<Value16ReadResult> read(const PacketView &packet);
};

// S2C_ReadTemporaries16Result, S2C_ReadPersistents16Result, S2C_ReadPermanents16Result.
struct MultiRead16Result {
    uint16_t length = 0; // bytes
    uint16_t first = 0;
    const uint8_t *values = nullptr;

    uint16_t count() const { return uint16_t(length / 2); }
    uint16_t value(uint16_t i) const { return LittleEndian::readU16(values + 2 * size_t(i)); }
    static std::optional<MultiRead16Result> read(const PacketView &packet);
};

// S2C_WriteTemporary16Result, S2C_WritePersistent16Result, S2C_WritePermanent16Result,
// S2C_WritePersistent256Result, S2C_WritePermanent256Result.
struct ValueWriteResult {
    uint16_t name = 0;
    uint16_t error = 0;
    static std::optional<ValueWriteResult> read(const PacketView &packet);
};

// S2C_ReadPersistent256Result, S2C_ReadPermanent256Result.
struct Value256ReadResult {
    uint16_t name = 0;
    uint16_t error = 0;
    uint256_t value;
    static std::optional<Value256ReadResult> read(const PacketView &packet);
};

// S2C_SavePersistentsResult, S2C_ClearPersistentsResult, S2C_SavePermanentsResult,
// S2C_PushAlgorithmParametersResult.
struct ErrorResult {
    uint16_t error = 0;
    static std::optional<ErrorResult> read(const PacketView &packet);
};

// S2C_GetDateTimeResult.
struct DateTimeResult {
    TimeTypes::Epoch1970::NanosI64 time;
    static std::optional<DateTimeResult> read(const PacketView &packet);
};

// S2C_PullAlgorithmParametersResult: the whole 138-byte packet goes to the decider.
struct PullAlgorithmParametersResult {
    const uint8_t *packet = nullptr;
    static std::optional<PullAlgorithmParametersResult> read(const PacketView &packet);
};

// S2C_FlashCreateResult: 0 success, 1 flash hardware or communication error, 2 too many bad blocks.
struct FlashCreateResult {
    // The statuses the firmware reports when it has formatted its flash (or could not).
    static constexpr uint16_t Status_Success = 0;
    static constexpr uint16_t Status_HardwareError = 1; // flash hardware or communication error
    static constexpr uint16_t Status_TooManyBadBlocks = 2; // too many read-only or bad blocks
    uint16_t createStatus = 0;
    static std::optional<FlashCreateResult> read(const PacketView &packet);
};

// S2C_FlashCreateProgress: the value sits where a request id would.
struct FlashCreateProgress {
    uint16_t value = 0;
    double fraction() const { return value / 65535.0; }
    static std::optional<FlashCreateProgress> read(const PacketView &packet);
};

// True for the read statuses whose data are valid.
constexpr bool isReadStatusSuccess(uint16_t status)
{
    return status == uint16_t(ReadStatus::Ok) || status == uint16_t(ReadStatus::EccCorrected)
        || status == uint16_t(ReadStatus::EccCorrectedMany);
}

// S2C_FlashRead528Result.
struct FlashRead528Result {
    uint32_t offset528 = 0;
    uint16_t status = 0; // a ReadStatus value
    const uint8_t *data = nullptr; // 528 bytes
    static std::optional<FlashRead528Result> read(const PacketView &packet);
};

// S2C_FlashReadLz528Result.
struct FlashReadLz528Result {
    uint16_t dataSize = 0;
    uint32_t offset528 = 0;
    uint16_t status = 0; // a ReadStatus value
    uint8_t compressed = 0; // 1: FastLZ-compressed, 0: plain
    const uint8_t *data = nullptr; // dataSize bytes
    static std::optional<FlashReadLz528Result> read(const PacketView &packet);
};

// Turns the payload of a compressed sector read into the 528-byte sector. Plain data must be
// exactly 528 bytes, compressed data must expand to exactly 528 bytes; otherwise it logs
// "S2C_FlashReadLz528Result wrong data size!" or "S2C_FlashReadLz528Result decompression failure!"
// and returns false (the sector is then all zeros).
bool decodeCompressedSector(const uint8_t *data, size_t dataSize, uint8_t compressSuccess,
    std::array<uint8_t, Sector528Size> &sector);

// S2C_FlashGetStateResult.
struct FlashGetStateResult {
    bool mounted = false; // the first u32 of the state is 1
    const uint8_t *state = nullptr; // 528 bytes
    static std::optional<FlashGetStateResult> read(const PacketView &packet);
};

// S2C_DataPoints: up to five samples, decoded into a fixed array.
struct DataPoints {
    static constexpr size_t MaxSamples = 5;
    std::array<XyzSampleTimestamped, MaxSamples> samples {};
    size_t count = 0;
    static std::optional<DataPoints> read(const PacketView &packet);
};

// S2C_DebugMessage.
struct DebugMessage {
    uint16_t length = 0;
    const uint8_t *text = nullptr;
    // The UTF-8 text without one trailing line feed.
    QString message() const;
    static std::optional<DebugMessage> read(const PacketView &packet);
};

} // namespace Network
