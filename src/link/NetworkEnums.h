/*
 * Fixes the numbers that stand for packet types, variable names, modes and fault flags, and
 * exposes them to Qt's meta-object system. The assembler finds a packet's receive size through the
 * command byte of its type. The name enumerations number the entries of a variable class from 0
 * without gaps, and the count beside each one sizes the matching array in DeviceModel. A new name
 * therefore takes the next free number and raises the count by one.
 */
#pragma once

// The enumerations shared by the logger's packets, the device model and the UI.

#include "Uint256.h"

#include <QObject>
#include <cstdint>

namespace Network {
// Gives the namespace the static meta-object to which the Q_ENUM_NS lines below add their
// enumerations.
Q_NAMESPACE

enum class Direction : uint16_t {
    ServerToClient = 0,
    ClientToServer = 1,
};
Q_ENUM_NS(Direction)

enum class ServerType : uint16_t {
    ServerType_Unset = 0,
    ServerType_DeprecatedVantrelR0 = 1,
    ServerType_DeprecatedVantrelR1 = 2,
    ServerType_DeprecatedVantrelR2 = 3,
    ServerType_DeprecatedVantrelR3 = 4,
    ServerType_Quorvex = 5,
};
Q_ENUM_NS(ServerType)

enum class ModelType : uint16_t {
    ModelType_Unset = 0,
    ModelType_Vantrel3X = 1,
};
Q_ENUM_NS(ModelType)

enum class Algorithm : uint16_t {
    Elliptical = 0,
    Deprecated_Fft = 1,
};
Q_ENUM_NS(Algorithm)

enum class LedMode : uint16_t {
    Off = 0,
    Sleep = 1,
    Pulse = 2,
    Phase = 3,
    Learning = 4,
    FilesystemIO = 5,
    Status = 6,
    SignalStrength = 7,
};
Q_ENUM_NS(LedMode)

enum class ReadStatus : uint16_t {
    Ok = 0,
    Busy = 1,
    HwFailure = 2,
    ReadFailure = 3,
    BadRequest = 4,
    NotMounted = 5,
    EccCorrected = 6,
    EccCorrectedMany = 7,
};
Q_ENUM_NS(ReadStatus)

// A set of bit flags (32-bit), reported in the statistics.
enum ErrorFlags : uint32_t {
    // Each fault has a bit of its own, so several can be set at once: an RTC fault with a
    // magnetometer fault is 0x1 | 0x4 = 0x5. Such a value equals no enumerator, so test the bits
    // instead of comparing.
    ErrorFlag_RtcFault = 0x1,
    ErrorFlag_FlashFault = 0x2,
    ErrorFlag_MagnetometerFault = 0x4,
    ErrorFlag_RtcNotCalibrated = 0x10000,
};
Q_ENUM_NS(ErrorFlags)

enum class TemporaryName16 : uint16_t {
    RawXyzOutput_Enable = 0,
    LedMode_Green = 1,
    LedMode_Orange = 2,
    DebugKillBits = 3,
    FlashLogging_InhibitStorageWrites = 4,
    RawXyzOutput_ForceHz = 5,
};
Q_ENUM_NS(TemporaryName16)
constexpr uint16_t TemporaryName16Count = 6;

enum class PersistentName16 : uint16_t {
    // This is the index of a variable, not the Algorithm enumeration above; the scoped enum keeps
    // the two apart, as it does for ModelType in PermanentName16.
    Algorithm = 0,
    PulseOutput_Enable = 1,
    PulseOutput_PulseMicros10 = 2,
    PulseOutput_MinimumGapMicros10 = 3,
    PulseOutput_BufferCount = 4,
    FlashLogging_Enable = 5,
    FlashLogging_CommitMinutes = 6,
    Network_Keepalive_Seconds = 7,
    // Deprecated entries still occupy their slots: the count of 15 includes them, and
    // PulseOutput_Divider stays at index 9.
    Deprecated_FftDecider_PrecombineMethod = 8,
    PulseOutput_Divider = 9,
    Deprecated_AutoCalibration_Enabled = 10,
    Deprecated_AutoCalibration_MinPeriod_Minutes = 11,
    Deprecated_RtcCalibrated = 12,
    Deprecated_RtcCalM = 13,
    Deprecated_RtcCalP = 14,
};
Q_ENUM_NS(PersistentName16)
constexpr uint16_t PersistentName16Count = 15;
// Larger than the 15 names defined; DeviceModel's array has only PersistentName16Count entries, so
// this is no bound for indexing it.
constexpr uint16_t MaxPersistentName16Count = 128;

enum class PersistentName256 : uint16_t {
    DeviceName_UserString = 0,
    DeviceName_JobNameString = 1,
};
Q_ENUM_NS(PersistentName256)
constexpr uint16_t PersistentName256Count = 2;
constexpr uint16_t MaxPersistentName256Count = 8;

enum class PermanentName16 : uint16_t {
    Deprecated_ServerType = 0,
    RtcCalibrated = 1,
    RtcCalM = 2,
    RtcCalP = 3,
    ModelType = 4,
    ModelRevision = 5,
};
Q_ENUM_NS(PermanentName16)
constexpr uint16_t PermanentName16Count = 6;
constexpr uint16_t MaxPermanentName16Count = 8;

enum class PermanentName256 : uint16_t {
    SerialNumber = 0,
};
Q_ENUM_NS(PermanentName256)
constexpr uint16_t PermanentName256Count = 1;
constexpr uint16_t MaxPermanentName256Count = 4;

// Low byte: direction ('X' client-to-server, 'S' server-to-client); high byte: the command.
enum class PacketType : uint16_t {
    // Written low byte first, so 0x4958 goes out as 0x58 0x49, which is 'X' then 'I'.
    C2S_GetDeviceId = 0x4958,
    C2S_ReadPersistent16 = 0x5258,
    C2S_ReadPersistents16 = 0x6158,
    C2S_WritePersistent16 = 0x5758,
    C2S_ReadPermanent16 = 0x7258,
    C2S_ReadPermanents16 = 0x6258,
    C2S_WritePermanent16 = 0x7758,
    C2S_ReadPersistent256 = 0x4D58,
    C2S_WritePersistent256 = 0x4E58,
    C2S_ReadPermanent256 = 0x6D58,
    C2S_WritePermanent256 = 0x6E58,
    C2S_SavePersistents = 0x5358,
    C2S_ClearPersistents = 0x3058,
    C2S_SavePermanents = 0x7358,
    C2S_WriteTemporary16 = 0x5458,
    C2S_ReadTemporary16 = 0x4558,
    C2S_ReadTemporaries16 = 0x6358,
    C2S_EnterBootloader = 0x2158,
    C2S_Restart = 0x4058,
    C2S_DebugFunc = 0x4258,
    C2S_LearnAlgorithmParameters = 0x4C58,
    C2S_KeepAlive = 0x4B58,
    C2S_GetStats = 0x4158,
    C2S_PushAlgorithmParameters = 0x5058,
    C2S_PullAlgorithmParameters = 0x5158,
    C2S_SetDateTime = 0x4758,
    C2S_GetDateTime = 0x4658,
    C2S_FlashCreate = 0x4358,
    C2S_FlashRead528 = 0x5A58,
    C2S_FlashReadLz528 = 0x7A58,
    C2S_FlashCommitNow = 0x5958,
    C2S_FlashGetState = 0x4858,
    C2S_RtcCalibrate = 0x5658,

    // Its receive rule reads the length from offset 6, where other packets have the request id, so
    // requestId() on this type returns a byte count.
    S2C_DebugMessage = 0x0A53,
    S2C_EnterBootloaderAck = 0x2153,
    S2C_ClearPersistentsResult = 0x3053,
    S2C_RestartAck = 0x4053,
    S2C_GetStatsResult = 0x4153,
    S2C_DebugFuncAck = 0x4253,
    S2C_FlashCreateAck = 0x4353,
    // Has no receive size, so the assembler rejects it as an unknown header and goes on hunting
    // from the next byte.
    S2C_DataPointOld = 0x4453,
    S2C_ReadTemporary16Result = 0x4553,
    S2C_GetDateTimeResult = 0x4653,
    S2C_SetDateTimeAck = 0x4753,
    S2C_FlashGetStateResult = 0x4853,
    S2C_GetDeviceIdResult = 0x4953,
    S2C_FlashCreateProgress = 0x4A53,
    S2C_KeepAliveAck = 0x4B53,
    S2C_LearnAlgorithmParametersAck = 0x4C53,
    S2C_ReadPersistent256Result = 0x4D53,
    S2C_WritePersistent256Result = 0x4E53,
    S2C_FlashCreateResult = 0x4F53,
    S2C_PushAlgorithmParametersResult = 0x5053,
    S2C_PullAlgorithmParametersResult = 0x5153,
    S2C_ReadPersistent16Result = 0x5253,
    S2C_SavePersistentsResult = 0x5353,
    S2C_WriteTemporary16Result = 0x5453,
    S2C_DataPoints = 0x5553,
    S2C_RtcCalibrateAck = 0x5653,
    S2C_WritePersistent16Result = 0x5753,
    S2C_FlashCommitNowAck = 0x5953,
    S2C_FlashRead528Result = 0x5A53,
    S2C_ReadPersistents16Result = 0x6153,
    S2C_ReadPermanents16Result = 0x6253,
    // The command byte differs from that of the request, 0x6358, whereas 0x4158 is answered by
    // 0x4153. A reply type can therefore not be derived by swapping the direction byte.
    S2C_ReadTemporaries16Result = 0x6553,
    S2C_ReadPermanent256Result = 0x6D53,
    S2C_WritePermanent256Result = 0x6E53,
    S2C_ReadPermanent16Result = 0x7253,
    S2C_SavePermanentsResult = 0x7353,
    S2C_WritePermanent16Result = 0x7753,
    S2C_FlashReadLz528Result = 0x7A53,
};
Q_ENUM_NS(PacketType)

constexpr uint8_t ClientToServerMarker = 'X';
// The type is little-endian, so this is the first byte of a packet and the one the assembler hunts
// for.
constexpr uint8_t ServerToClientMarker = 'S';

} // namespace Network

