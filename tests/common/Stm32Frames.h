#pragma once

// Frames of the STM32 system bootloader protocol, built by hand so tests check the wire bytes
// independently of the engine and the model.

#include <QByteArray>
#include <cstdint>

namespace Stm32Frames {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Address frame: four bytes big-endian and their XOR.
inline QByteArray address(uint32_t a)
{
    QByteArray f;
    for (int shift = 24; shift >= 0; shift -= 8)
        f.append(char(a >> shift));
    f.append(char(f[0] ^ f[1] ^ f[2] ^ f[3]));
    return f;
}

// Write Memory data frame: length - 1, the bytes, and the XOR of all of them.
inline QByteArray writeFrame(const QByteArray &data)
{
    QByteArray f(1, char(data.size() - 1));
    char sum = f[0];
    for (char c : data)
        sum ^= c;
    return f + data + QByteArray(1, sum);
}

} // namespace Stm32Frames
