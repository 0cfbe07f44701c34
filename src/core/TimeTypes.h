#pragma once

#include <QDateTime>
#include <QMetaType>
#include <cstdint>

namespace TimeTypes {

// Times come from the logger and from files, so any 64-bit value can arrive: arithmetic on them
// stops at the ends of the range instead of overflowing.
constexpr int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}
constexpr int64_t saturatingSub(int64_t a, int64_t b)
{
    int64_t r = 0;
    return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}
constexpr int64_t saturatingMul(int64_t a, int64_t b)
{
    int64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? ((a < 0) != (b < 0) ? INT64_MIN : INT64_MAX) : r;
}
// Whole nanoseconds of a number of seconds; NaN gives 0.
constexpr int64_t nanosFromSeconds(double s)
{
    const double n = s * 1e9;
    if (!(n == n))
        return 0;
    if (n >= 9223372036854775807.0)
        return INT64_MAX;
    if (n <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(n);
}

// Both time types have an alignment of 1: they sit unaligned inside the packed sample record,
// where constructing or using a member that needs 8-byte alignment would be undefined.
#pragma pack(push, 1)

// A span of time in nanoseconds, bound to no epoch.
struct NanosI64 {
    int64_t nanos = 0;

    constexpr NanosI64() = default;
    constexpr explicit NanosI64(int64_t n) : nanos(n) {}

    static constexpr NanosI64 fromMillis(int64_t ms) { return NanosI64(saturatingMul(ms, 1000000)); }
    static constexpr NanosI64 fromSeconds(double s) { return NanosI64(nanosFromSeconds(s)); }
    constexpr double seconds() const { return static_cast<double>(nanos) * 1e-9; }

    constexpr NanosI64 operator+(NanosI64 o) const { return NanosI64(saturatingAdd(nanos, o.nanos)); }
    constexpr NanosI64 operator-(NanosI64 o) const { return NanosI64(saturatingSub(nanos, o.nanos)); }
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

    static constexpr NanosI64 fromMSecsSinceEpoch(int64_t ms) { return NanosI64(saturatingMul(ms, 1000000)); }
    static NanosI64 now() { return fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch()); }

    // Whole milliseconds, truncated, as every display and export converts them.
    constexpr int64_t toMSecsSinceEpoch() const { return nanos / 1000000; }
    QDateTime toLocalDateTime() const { return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch()); }
    QDateTime toUtcDateTime() const
    {
        return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(), Qt::UTC);
    }

    constexpr NanosI64 operator+(TimeTypes::NanosI64 d) const { return NanosI64(saturatingAdd(nanos, d.nanos)); }
    constexpr NanosI64 operator-(TimeTypes::NanosI64 d) const { return NanosI64(saturatingSub(nanos, d.nanos)); }
    constexpr TimeTypes::NanosI64 operator-(NanosI64 o) const
    {
        return TimeTypes::NanosI64(saturatingSub(nanos, o.nanos));
    }
    constexpr bool operator==(NanosI64 o) const { return nanos == o.nanos; }
    constexpr bool operator!=(NanosI64 o) const { return nanos != o.nanos; }
    constexpr bool operator<(NanosI64 o) const { return nanos < o.nanos; }
    constexpr bool operator<=(NanosI64 o) const { return nanos <= o.nanos; }
    constexpr bool operator>(NanosI64 o) const { return nanos > o.nanos; }
    constexpr bool operator>=(NanosI64 o) const { return nanos >= o.nanos; }
};
static_assert(sizeof(NanosI64) == 8, "Epoch1970::NanosI64 is one 64-bit integer");

} // namespace Epoch1970

#pragma pack(pop)
static_assert(alignof(NanosI64) == 1 && alignof(Epoch1970::NanosI64) == 1, "time types sit unaligned");

} // namespace TimeTypes

Q_DECLARE_METATYPE(TimeTypes::NanosI64)
Q_DECLARE_METATYPE(TimeTypes::Epoch1970::NanosI64)
