#pragma once

// Builds raw block bit streams step by step for the tests, straight from the symbol table:
// flag f, tag bits a and b, the field (LSB first), and g after f = 0 steps.

#include "LittleEndian.h"
#include "RlogFormat.h"

#include <QByteArray>
#include <cstdint>

class RlogTestBits {
public:
    void put(uint32_t value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i, ++m_bits) {
            if (m_bits / 8 >= size_t(m_stream.size()))
                m_stream.append('\0');
            if ((value >> i) & 1u)
                m_stream[int(m_bits / 8)] = char(uint8_t(m_stream[int(m_bits / 8)]) | (1u << (m_bits % 8)));
        }
    }
    // f = 0: add s + 1, g closes the slot.
    RlogTestBits &add(uint32_t s, bool g)
    {
        put(0, 1);
        symbol(s);
        put(g ? 1 : 0, 1);
        ++m_symbols;
        return *this;
    }
    // f = 1: jump s slots (s = 0: one more revolution).
    RlogTestBits &jump(uint32_t s)
    {
        put(1, 1);
        symbol(s);
        ++m_symbols;
        return *this;
    }
    uint32_t symbols() const { return m_symbols; }
    QByteArray stream() const { return m_stream; }

    // A whole block: header of the format, this stream, zero fill to 520 bytes.
    QByteArray block(int format, int64_t baseTenths, uint16_t millivolts = 0, uint16_t rawTemperature = 0,
        int64_t readingNanos = 0, int64_t symbolCount = -1) const
    {
        QByteArray out(int(Rlog::BlockSize), '\0');
        LittleEndian::Writer w(reinterpret_cast<uint8_t *>(out.data()), size_t(out.size()));
        w.u32(Rlog::magicOfFormat(format));
        if (format != 0) {
            w.u16(millivolts);
            w.u16(rawTemperature);
        }
        w.i64(baseTenths);
        if (format == 2)
            w.i64(readingNanos);
        w.u32(symbolCount < 0 ? m_symbols : uint32_t(symbolCount));
        w.bytes(m_stream.constData(), size_t(m_stream.size()));
        return out;
    }

private:
    void symbol(uint32_t s)
    {
        if (s < 2) {
            put(0, 1), put(0, 1), put(s, 1);
        } else if (s < 6) {
            put(1, 1), put(0, 1), put(s - 2, 2);
        } else if (s < 22) {
            put(0, 1), put(1, 1), put(s - 6, 4);
        } else {
            put(1, 1), put(1, 1), put(s - 22, 8);
        }
    }

    QByteArray m_stream;
    size_t m_bits = 0;
    uint32_t m_symbols = 0;
};
