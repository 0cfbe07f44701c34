/*
 * Turns the calibration block into its fixed byte layout and back. Comparison goes through the
 * same layout. Writer and reader visit the fields in one order, so a field added to one must go at
 * the same place in the other and be counted in Size.
 */
#include "EllipticalParameters.h"

#include "LittleEndian.h"

#include <cstring>

void EllipticalParameters::writeTo(uint8_t *out) const
{
    LittleEndian::Writer w(out, Size);
    const auto vec = [&w](float3 v) {
        w.f32(v.x);
        w.f32(v.y);
        w.f32(v.z);
    };
    vec(centre);
    vec(normal);
    w.f32(innerRadius);
    vec(sphere);
    w.f32(sphereRadius);
    for (float f : basis.m)
        w.f32(f);
    w.f32(zMiddle);
    w.f32(zInverseHalfWidth);
}

EllipticalParameters EllipticalParameters::readFrom(const uint8_t *in)
{
    LittleEndian::Reader r(in, Size);
    const auto vec = [&r]() {
        float3 v;
        // Separate statements fix the order of the reads; as function arguments their order would
        // be unspecified.
        v.x = r.f32();
        v.y = r.f32();
        v.z = r.f32();
        return v;
    };
    EllipticalParameters p;
    p.centre = vec();
    p.normal = vec();
    p.innerRadius = r.f32();
    p.sphere = vec();
    p.sphereRadius = r.f32();
    for (float &f : p.basis.m)
        f = r.f32();
    p.zMiddle = r.f32();
    p.zInverseHalfWidth = r.f32();
    return p;
}

bool EllipticalParameters::operator==(const EllipticalParameters &o) const
{
    // Bitwise, so that a round trip through bytes compares equal even for NaN fields.
    uint8_t a[Size];
    uint8_t b[Size];
    writeTo(a);
    o.writeTo(b);
    // Bit patterns decide, so 0.0 and -0.0 count as different.
    return std::memcmp(a, b, Size) == 0;
}
