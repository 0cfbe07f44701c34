#pragma once

#include <QDateTime>
#include <QMetaType>
#include <cstdint>

namespace TimeTypes {

// A span of time in nanoseconds, bound to no epoch.
struct NanosI64 {
    int64_t nanos = 0;

    constexpr NanosI64() = default;
    constexpr explicit NanosI64(int64_t n) : nanos(n) {}

    static constexpr NanosI64 fromMillis(int64_t ms) { return NanosI64(ms * 1000000); }
    static constexpr NanosI64 fromSeconds(double s) { return NanosI64(static_cast<int64_t>(s * 1e9)); }
    constexpr double seconds() const { return static_cast<double>(nanos) * 1e-9; }

    constexpr NanosI64 operator+(NanosI64 o) const { return NanosI64(nanos + o.nanos); }
    constexpr NanosI64 operator-(NanosI64 o) const { return NanosI64(nanos - o.nanos); }
    constexpr bool operator==(NanosI64 o) const { return nanos == o.nanos; }
    constexpr bool operator!=(NanosI64 o) const { return nanos != o.nanos; }
    constexpr bool operator<(NanosI64 o) const { return nanos < o.nanos; }
    constexpr bool operator<=(NanosI64 o) const { return nanos <= o.nanos; }
    constexpr bool operator>(NanosI64 o) const { return nanos > o.nanos; }
    constexpr bool operator>=(NanosI64 o) const { return nanos >= o.nanos; }
};
static_assert(sizeof(NanosI64) == 8, "NanosI64 is one 64-bit integer");

namespace Epoch1970 {

// A point in time: nanoseconds since 1970-01-01T00:00:00 UTC.
struct NanosI64 {
    int64_t nanos = 0;

    constexpr NanosI64() = default;
    constexpr explicit NanosI64(int64_t n) : nanos(n) {}

    static constexpr NanosI64 fromMSecsSinceEpoch(int64_t ms) { return NanosI64(ms * 1000000); }
    static NanosI64 now() { return fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch()); }

    // Whole milliseconds, truncated, as every display and export converts them.
    constexpr int64_t toMSecsSinceEpoch() const { return nanos / 1000000; }
    QDateTime toLocalDateTime() const { return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch()); }
    QDateTime toUtcDateTime() const
    {
        return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(), Qt::UTC);
    }

    constexpr NanosI64 operator+(TimeTypes::NanosI64 d) const { return NanosI64(nanos + d.nanos); }
    constexpr NanosI64 operator-(TimeTypes::NanosI64 d) const { return NanosI64(nanos - d.nanos); }
    constexpr TimeTypes::NanosI64 operator-(NanosI64 o) const { return TimeTypes::NanosI64(nanos - o.nanos); }
    constexpr bool operator==(NanosI64 o) const { return nanos == o.nanos; }
    constexpr bool operator!=(NanosI64 o) const { return nanos != o.nanos; }
    constexpr bool operator<(NanosI64 o) const { return nanos < o.nanos; }
    constexpr bool operator<=(NanosI64 o) const { return nanos <= o.nanos; }
    constexpr bool operator>(NanosI64 o) const { return nanos > o.nanos; }
    constexpr bool operator>=(NanosI64 o) const { return nanos >= o.nanos; }
};
static_assert(sizeof(NanosI64) == 8, "Epoch1970::NanosI64 is one 64-bit integer");

} // namespace Epoch1970
} // namespace TimeTypes

Q_DECLARE_METATYPE(TimeTypes::NanosI64)
Q_DECLARE_METATYPE(TimeTypes::Epoch1970::NanosI64)
