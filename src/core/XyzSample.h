#pragma once

#include "TimeTypes.h"

#include <QMetaType>
#include <cstdint>

// One raw three-axis magnetometer reading, in sensor counts.
struct XyzSample {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;

    friend constexpr bool operator==(const XyzSample &a, const XyzSample &b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend constexpr bool operator!=(const XyzSample &a, const XyzSample &b) { return !(a == b); }
};
static_assert(sizeof(XyzSample) == 6, "XyzSample is three 16-bit integers");

// A reading with the instant the logger took it. Packed: the sample is bytes 0-5, the time 6-13.
#pragma pack(push, 1)
struct XyzSampleTimestamped {
    XyzSample sample;
    TimeTypes::Epoch1970::NanosI64 time;

    // Members of a packed struct may be misaligned: compare copies, never call through them.
    friend constexpr bool operator==(const XyzSampleTimestamped &a, const XyzSampleTimestamped &b)
    {
        const XyzSample sa = a.sample, sb = b.sample;
        const TimeTypes::Epoch1970::NanosI64 ta = a.time, tb = b.time;
        return sa == sb && ta == tb;
    }
    friend constexpr bool operator!=(const XyzSampleTimestamped &a, const XyzSampleTimestamped &b)
    {
        return !(a == b);
    }
};
#pragma pack(pop)
static_assert(sizeof(XyzSampleTimestamped) == 14, "XyzSampleTimestamped is packed to 14 bytes");

Q_DECLARE_METATYPE(XyzSample)
Q_DECLARE_METATYPE(XyzSampleTimestamped)
