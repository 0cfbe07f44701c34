/*
 * Packs the elliptical detector's settings, an algorithm number and a detector state into one
 * fixed-size block, and reads them back. Fields go through the LittleEndian helpers one at a time,
 * so the layout does not depend on struct padding. write() and read() must visit the fields in the
 * same order; a change to one needs the same change in the other.
 */
#include "AlgorithmBlock.h"

#include "LittleEndian.h"

namespace AlgorithmBlock {

void EllipticalFields::write(uint8_t *out) const
{
    LittleEndian::Writer w(out, Size);
    for (float f : centre)
        w.f32(f);
    for (float f : normal)
        w.f32(f);
    w.f32(innerRadius);
    for (float f : sphere)
        w.f32(f);
    w.f32(sphereRadius);
    for (float f : basis)
        w.f32(f);
    w.f32(zMiddle);
    w.f32(zInverseHalfWidth);
}

EllipticalFields EllipticalFields::read(const uint8_t *in)
{
    EllipticalFields p;
    LittleEndian::Reader r(in, Size);
    for (float &f : p.centre)
        f = r.f32();
    for (float &f : p.normal)
        f = r.f32();
    p.innerRadius = r.f32();
    for (float &f : p.sphere)
        f = r.f32();
    p.sphereRadius = r.f32();
    for (float &f : p.basis)
        f = r.f32();
    p.zMiddle = r.f32();
    p.zInverseHalfWidth = r.f32();
    return p;
}

Bytes make(uint16_t algorithm, const EllipticalFields &parameters, int32_t state)
{
    // Zeroing here is what leaves bytes 98 to 129 zero, since nothing below writes them.
    Bytes b {};
    LittleEndian::writeU16(b.data() + AlgorithmOffset, algorithm);
    parameters.write(b.data() + ParametersOffset);
    LittleEndian::writeI32(b.data() + StateOffset, state);
    for (size_t i = StateOffset + 4; i < StateOffset + 8; ++i)
        b[i] = 0xFF;
    return b;
}

Bytes uncalibrated()
{
    return make(0, EllipticalFields {}, 0);
}

uint16_t algorithm(const Bytes &block)
{
    return LittleEndian::readU16(block.data() + AlgorithmOffset);
}

int32_t state(const Bytes &block)
{
    return LittleEndian::readI32(block.data() + StateOffset);
}

} // namespace AlgorithmBlock
