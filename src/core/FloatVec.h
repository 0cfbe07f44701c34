/*
 * Small float vectors with component-wise arithmetic, passed by value and returned as new values,
 * so no operator changes its operands. Lengths are built on the dot product, and both types are
 * declared to Qt's meta-type system.
 */
#pragma once

#include <QMetaType>
#include <cmath>

// A 2D point or vector.
struct float2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr float2 operator+(float2 o) const { return {x + o.x, y + o.y}; }
    constexpr float2 operator-(float2 o) const { return {x - o.x, y - o.y}; }
    constexpr float2 operator*(float s) const { return {x * s, y * s}; }
    constexpr float dot(float2 o) const { return x * o.x + y * o.y; }
    float length() const { return std::sqrt(dot(*this)); }
    // Exact comparison without tolerance: 0 equals -0, and a vector holding NaN differs even from
    // itself.
    constexpr bool operator==(float2 o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(float2 o) const { return !(*this == o); }
};
static_assert(sizeof(float2) == 8, "float2 is two floats");

// A 3D point or vector.
struct float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr float3 operator+(float3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr float3 operator-(float3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr float3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr float dot(float3 o) const { return x * o.x + y * o.y + z * o.z; }
    // Operand order matters: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1), and swapping them flips
    // the sign.
    constexpr float3 cross(float3 o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    float length() const { return std::sqrt(dot(*this)); }
    constexpr bool operator==(float3 o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(float3 o) const { return !(*this == o); }
};
static_assert(sizeof(float3) == 12, "float3 is three floats");

// Needed for a QVariant to hold these types; the macro must stand outside any namespace.
Q_DECLARE_METATYPE(float2)
Q_DECLARE_METATYPE(float3)
