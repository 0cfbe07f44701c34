#pragma once

// Constants and value types of the logger's raw revolution log: the 520-byte raw block (the payload of
// one flash datablock) and the metadata record of a saved ".rlog" file. All fields are little-endian.

#include "TimeTypes.h"

#include <QMetaType>
#include <cstddef>
#include <cstdint>

namespace Rlog {

constexpr size_t BlockSize = 520;
// Anything shorter cannot hold even the oldest header and is not a block.
constexpr size_t MinBlockSize = 16;

constexpr uint32_t MagicFormat0 = 0xD3EC50E9; // base time and symbol count only
constexpr uint32_t MagicFormat1 = 0xD3EC50EA; // adds a voltage and temperature reading at the base time
constexpr uint32_t MagicFormat2 = 0xD3EC50EB; // the reading carries its own time in nanoseconds
constexpr uint32_t MagicErased = 0xFFFFFFFF; // flash that was never written

// Block headers count time in tenths of a second; pulses fall into slots of that length.
constexpr int64_t NanosPerSlot = 100000000;
// The jump symbol that moves the slot without counting a revolution in the new slot.
constexpr uint32_t JumpWithoutPulse = 277;
constexpr uint32_t MaxSymbol = 277;

// Where the bit stream starts in a block of the given format (0 to 2).
constexpr size_t headerSize(int format)
{
    return format == 0 ? 16 : format == 1 ? 20 : 28;
}
constexpr uint32_t magicOfFormat(int format)
{
    return format == 0 ? MagicFormat0 : format == 1 ? MagicFormat1 : MagicFormat2;
}

// Metadata record of a ".rlog" file: magic, JSON length, then the JSON object as UTF-8.
constexpr uint32_t MetadataMagic = 0x1129B4BD;
constexpr uint32_t MetadataMaxLength = 1048576;
constexpr size_t MetadataHeaderSize = 8;

// Revolutions counted at one time stamp.
struct TimestampedEntry {
    TimeTypes::Epoch1970::NanosI64 timestamp;
    uint32_t count = 0;

    friend constexpr bool operator==(const TimestampedEntry &a, const TimestampedEntry &b)
    {
        return a.timestamp == b.timestamp && a.count == b.count;
    }
    friend constexpr bool operator!=(const TimestampedEntry &a, const TimestampedEntry &b)
    {
        return !(a == b);
    }
};

// The logger's input voltage (volts) and temperature (degrees Celsius) at one time.
struct EnvironmentReading {
    float voltage = 0.0f;
    float temperature = 0.0f;

    friend constexpr bool operator==(const EnvironmentReading &a, const EnvironmentReading &b)
    {
        return a.voltage == b.voltage && a.temperature == b.temperature;
    }
    friend constexpr bool operator!=(const EnvironmentReading &a, const EnvironmentReading &b)
    {
        return !(a == b);
    }
};

// The reading that blocks of format 0 stand for: no voltage, the bottom of the temperature scale.
constexpr EnvironmentReading PlaceholderReading {0.0f, -50.0f};

inline float voltageFromMillivolts(uint16_t millivolts)
{
    return float(millivolts) / 1000.0f;
}
// The raw value spans -50 to 150 degrees Celsius.
inline float temperatureFromRaw(uint16_t raw)
{
    return float(raw) / 65535.0f * 200.0f - 50.0f;
}
// Inverses for the encoder: rounded to the nearest step and clamped to the field's range.
uint16_t millivoltsFromVoltage(float volts);
uint16_t rawFromTemperature(float celsius);

// The 100 ms slot holding a time stamp (rounded towards negative infinity), and the slot's start.
constexpr int64_t slotOf(TimeTypes::Epoch1970::NanosI64 t)
{
    return t.nanos >= 0 ? t.nanos / NanosPerSlot : -((-(t.nanos + 1)) / NanosPerSlot) - 1;
}
// Wrapping arithmetic: a corrupt header may hold any base time, and overflow must stay defined.
constexpr TimeTypes::Epoch1970::NanosI64 slotStart(int64_t slot)
{
    return TimeTypes::Epoch1970::NanosI64(int64_t(uint64_t(slot) * uint64_t(NanosPerSlot)));
}

} // namespace Rlog

Q_DECLARE_METATYPE(Rlog::TimestampedEntry)
Q_DECLARE_METATYPE(Rlog::EnvironmentReading)
