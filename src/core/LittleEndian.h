/*
 * Converts integers and floating-point values to and from bytes with the lowest byte first,
 * whatever the host's byte order or the pointer's alignment. The free functions check no bounds,
 * so their callers must provide enough bytes. Reader and Writer add that check: every access
 * passes through their take method, which either hands out a pointer and advances or records an
 * overrun. That flag is never cleared, so one check after a whole sequence of calls is enough.
 */
#pragma once

// The one place where multi-byte values of packets, flash and files are read and written.
// Every byte layout of the project goes through these helpers; no struct is cast over bytes.

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace LittleEndian {

template <typename T> inline T read(const uint8_t *p)
{
    static_assert(std::is_integral<T>::value, "integral types only");
    using U = std::make_unsigned_t<T>;
    // Assembled in the unsigned type so that no bit is shifted into a sign. Bytes 0x34 0x12 give
    // 0x1234.
    U v = 0;
    // Each byte is widened before the shift; a 64-bit value needs shifts up to 56, which a plain
    // int cannot take.
    for (size_t i = 0; i < sizeof(T); ++i)
        v = U(v | U(U(p[i]) << (8 * i)));
    // The sign returns only here: bytes 0xFF 0xFF read as int16_t give -1.
    return static_cast<T>(v);
}

template <typename T> inline void write(uint8_t *p, T value)
{
    static_assert(std::is_integral<T>::value, "integral types only");
    using U = std::make_unsigned_t<T>;
    U v = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = uint8_t(v >> (8 * i));
}

inline uint8_t readU8(const uint8_t *p) { return p[0]; }
inline uint16_t readU16(const uint8_t *p) { return read<uint16_t>(p); }
inline uint32_t readU32(const uint8_t *p) { return read<uint32_t>(p); }
inline uint64_t readU64(const uint8_t *p) { return read<uint64_t>(p); }
inline int16_t readI16(const uint8_t *p) { return read<int16_t>(p); }
inline int32_t readI32(const uint8_t *p) { return read<int32_t>(p); }
inline int64_t readI64(const uint8_t *p) { return read<int64_t>(p); }
inline float readF32(const uint8_t *p)
{
    const uint32_t bits = readU32(p);
    float f;
    // Copying the bits keeps the exact pattern and avoids the undefined behaviour of reading an
    // integer through a float pointer.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline double readF64(const uint8_t *p)
{
    const uint64_t bits = readU64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline void writeU8(uint8_t *p, uint8_t v) { p[0] = v; }
inline void writeU16(uint8_t *p, uint16_t v) { write<uint16_t>(p, v); }
inline void writeU32(uint8_t *p, uint32_t v) { write<uint32_t>(p, v); }
inline void writeU64(uint8_t *p, uint64_t v) { write<uint64_t>(p, v); }
inline void writeI16(uint8_t *p, int16_t v) { write<int16_t>(p, v); }
inline void writeI32(uint8_t *p, int32_t v) { write<int32_t>(p, v); }
inline void writeI64(uint8_t *p, int64_t v) { write<int64_t>(p, v); }
inline void writeF32(uint8_t *p, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    writeU32(p, bits);
}
inline void writeF64(uint8_t *p, double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    writeU64(p, bits);
}

// A bounded cursor over a byte range for sequential reads. Reads past the end yield zero and
// set `overrun`, so a short record never reads outside its buffer.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    size_t position() const { return m_pos; }
    // A seek may leave the position beyond the end, where a plain subtraction would wrap to a huge
    // count.
    size_t remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }
    bool overrun() const { return m_overrun; }
    // Not checked here; a position past the end shows up as an overrun at the next non-empty read.
    // Seeking back does not reset the flag.
    void seek(size_t pos) { m_pos = pos; }
    void skip(size_t n) { take(n); }

    uint8_t u8() { return get<uint8_t>(); }
    uint16_t u16() { return get<uint16_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    uint64_t u64() { return get<uint64_t>(); }
    int16_t i16() { return get<int16_t>(); }
    int32_t i32() { return get<int32_t>(); }
    int64_t i64() { return get<int64_t>(); }
    float f32()
    {
        const uint8_t *p = take(4);
        return p ? readF32(p) : 0.0f;
    }
    double f64()
    {
        const uint8_t *p = take(8);
        return p ? readF64(p) : 0.0;
    }
    // On a short buffer nothing is copied partially: the whole destination is zeroed and false is
    // returned.
    bool bytes(void *out, size_t n)
    {
        const uint8_t *p = take(n);
        if (p)
            std::memcpy(out, p, n);
        else
            std::memset(out, 0, n);
        return p != nullptr;
    }

private:
    template <typename T> T get()
    {
        const uint8_t *p = take(sizeof(T));
        return p ? read<T>(p) : T(0);
    }
    const uint8_t *take(size_t n)
    {
        // Comparing with what is left, rather than adding n to the position, cannot overflow for a
        // huge n.
        if (n > remaining()) {
            m_overrun = true;
            // Jumping to the end makes later reads fail too. With 3 bytes left, u32 gives 0, and a
            // following u8 also gives 0 instead of a stray byte from the middle of the record.
            m_pos = m_size;
            return nullptr;
        }
        const uint8_t *p = m_data + m_pos;
        m_pos += n;
        return p;
    }

    // Borrowed, not owned: the buffer must outlive the cursor.
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_overrun = false;
};

// A bounded cursor for sequential writes; writes past the end are dropped and set `overrun`.
class Writer {
public:
    Writer(uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    size_t position() const { return m_pos; }
    bool overrun() const { return m_overrun; }
    void seek(size_t pos) { m_pos = pos; }

    void u8(uint8_t v) { put(v); }
    void u16(uint16_t v) { put(v); }
    void u32(uint32_t v) { put(v); }
    void u64(uint64_t v) { put(v); }
    void i16(int16_t v) { put(v); }
    void i32(int32_t v) { put(v); }
    void i64(int64_t v) { put(v); }
    void f32(float v)
    {
        if (uint8_t *p = take(4))
            writeF32(p, v);
    }
    void f64(double v)
    {
        if (uint8_t *p = take(8))
            writeF64(p, v);
    }
    void bytes(const void *in, size_t n)
    {
        if (uint8_t *p = take(n))
            std::memcpy(p, in, n);
    }
    void zeros(size_t n)
    {
        if (uint8_t *p = take(n))
            std::memset(p, 0, n);
    }

private:
    template <typename T> void put(T v)
    {
        if (uint8_t *p = take(sizeof(T)))
            write<T>(p, v);
    }
    uint8_t *take(size_t n)
    {
        // Unlike Reader, a failed write leaves the position alone. With 3 bytes left, a u32 is
        // dropped whole but a following u8 is still stored, so check the overrun flag before using
        // the result.
        if (n > (m_pos < m_size ? m_size - m_pos : 0)) {
            m_overrun = true;
            return nullptr;
        }
        uint8_t *p = m_data + m_pos;
        m_pos += n;
        return p;
    }

    uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_overrun = false;
};

} // namespace LittleEndian
