#pragma once

// Builders of the logger's server-to-client packets. Each writes one sealed packet (header,
// payload, checksum) into `out`, which must hold MaxPacketSize bytes, and returns its size.
// Pure functions over bytes.

#include "NetworkEnums.h"
#include "PacketResponses.h"
#include "XyzSample.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace ServerPackets {

constexpr size_t MaxPacketSize = 560;

struct Identity {
    Network::ServerType serverType = Network::ServerType::ServerType_Quorvex;
    uint16_t majorVersion = 0;
    uint16_t minorVersion = 1;
    uint32_t patchLevelVersion = 4215;
    QByteArray uniqueId; // Latin-1, at most 32 bytes
    Network::ModelType modelType = Network::ModelType::ModelType_Vantrel3X;
    uint16_t modelRevision = 0;
    QByteArray buildType; // UTF-8, at most 12 bytes
};

struct Stats {
    uint32_t errorFlags = 0;
    uint32_t genericErrorCount = 0;
    uint32_t i2cIrqCount = 0;
    uint32_t i2cReinitCount = 0;
    uint32_t magIrqCount = 0;
    uint32_t rtcIrqCount = 0;
    uint32_t timerWakeCount = 0;
    uint32_t pulseCount = 0;
    uint32_t sleepCount = 0;
    uint32_t uartRxReinitCount = 0;
    uint32_t uartRxBytes = 0;
    uint32_t uartRxBadBytes = 0;
    uint32_t magSamplesProcessed = 0;
    uint32_t accelSamplesProcessed = 0;
    int64_t uptimeNanos = 0;
    int64_t lastClockSyncNanos = 0;
    uint32_t packetsUnderstood = 0;
    uint32_t largestMagBacklog = 0;
    uint32_t currentMagBacklog = 0;
    uint16_t flashStatus = 0;
    uint16_t flashPercentUsed = 0;
    uint32_t flashSessionIndex = 0;
    uint32_t flashBadPageCount = 0;
    uint16_t cpuFrequency = 0;
    uint16_t vbatMilliVolts = 0;
    uint16_t vrefIntMilliVolts = 0;
    uint16_t vinputMilliVolts = 0;
    int32_t temperatureCelsiusMilliDegrees = 0;
};

size_t ack(uint8_t *out, Network::PacketType type, uint16_t requestId);
// Results that carry only an error (save, clear, push ...).
size_t errorResult(uint8_t *out, Network::PacketType type, uint16_t requestId, uint16_t error);
// Single 16-bit reads: name, error, value.
size_t read16Result(uint8_t *out, Network::PacketType type, uint16_t requestId, uint16_t name, uint16_t error,
    uint16_t value);
// 16- and 256-bit writes: name, error.
size_t writeResult(uint8_t *out, Network::PacketType type, uint16_t requestId, uint16_t name, uint16_t error);
size_t read256Result(uint8_t *out, Network::PacketType type, uint16_t requestId, uint16_t name,
    uint16_t error, const uint8_t *value32);
// Multi reads: byte length, first name, the values.
size_t multiReadResult(uint8_t *out, Network::PacketType type, uint16_t requestId, uint16_t first,
    const uint16_t *values, uint16_t count);
size_t identity(uint8_t *out, uint16_t requestId, const Identity &id);
size_t stats(uint8_t *out, uint16_t requestId, const Stats &s);
size_t dateTime(uint8_t *out, uint16_t requestId, int64_t epochNanos);
size_t pullResult(uint8_t *out, uint16_t requestId, const uint8_t *block130);
size_t flashRead528Result(
    uint8_t *out, uint16_t requestId, uint32_t offset528, Network::ReadStatus status, const uint8_t *page528);
size_t flashReadLz528Result(uint8_t *out, uint16_t requestId, uint32_t offset528, Network::ReadStatus status,
    bool compressed, const uint8_t *data, uint16_t size);
size_t flashStateResult(uint8_t *out, uint16_t requestId, const uint8_t *state528);
size_t flashCreateProgress(uint8_t *out, uint16_t progress);
size_t flashCreateResult(uint8_t *out, uint16_t requestId, uint16_t createStatus);
// Text of at most 552 bytes (longer text is cut).
size_t debugMessage(uint8_t *out, const QByteArray &text);

// An S2C_DataPoints packet carries five samples; each later one's time is a 31-bit offset from
// the first (the low bit of its word marks it present).
constexpr size_t SamplesPerDataPoints = Network::DataPoints::MaxSamples;
constexpr int64_t DataPointsOffsetLimitNanos = int64_t(1) << 31;

// Up to SamplesPerDataPoints samples; offsetsNanos[i] is sample i's distance from sample 0
// (offsets[0] unused), each below DataPointsOffsetLimitNanos.
size_t dataPoints(
    uint8_t *out, int64_t time0, const XyzSample *samples, const uint32_t *offsetsNanos, int count);

} // namespace ServerPackets
