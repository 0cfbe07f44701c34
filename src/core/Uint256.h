#pragma once

#include <QMetaType>
#include <QString>
#include <array>
#include <cstdint>

namespace Network {

// The value of a 256-bit logger variable: 32 opaque bytes; the ones the utility shows hold text.
struct uint256_t {
    std::array<uint8_t, 32> bytes{};

    bool operator==(const uint256_t &o) const { return bytes == o.bytes; }
    bool operator!=(const uint256_t &o) const { return bytes != o.bytes; }

    // The bytes up to the first zero (all 32 when none is zero), decoded as UTF-8.
    QString toText() const;
    // The bytes up to the first zero as raw bytes.
    QByteArray textBytes() const;
    // The UTF-8 encoding of fitText(text), zero-filled.
    static uint256_t fromText(const QString &text);
    // text cut to the whole characters whose UTF-8 encoding fits in 32 bytes (a character is never
    // split: its stray first bytes would be stored).
    static QString fitText(const QString &text);
    // The number of bytes text takes in UTF-8.
    static int textSize(const QString &text);
    static uint256_t fromBytes(const uint8_t *data);
};
static_assert(sizeof(uint256_t) == 32, "uint256_t is 32 bytes");

} // namespace Network

Q_DECLARE_METATYPE(Network::uint256_t)
