/*
 * Converts a fixed-size byte array to and from UTF-8 text that ends at the first zero byte or at
 * the array's end.
 */
#include "Uint256.h"

#include <algorithm>
#include <cstring>

namespace Network {

QByteArray uint256_t::textBytes() const
{
    const auto *begin = reinterpret_cast<const char *>(bytes.data());
    const void *zero = std::memchr(begin, 0, bytes.size());
    const int n = zero ? int(static_cast<const char *>(zero) - begin) : int(bytes.size());
    return QByteArray(begin, n);
}

QString uint256_t::toText() const { return QString::fromUtf8(textBytes()); }

uint256_t uint256_t::fromText(const QString &text)
{
    uint256_t v;
    const QByteArray utf8 = text.toUtf8();
    // Longer text is cut by byte count; text that fills the array has no terminator.
    std::memcpy(v.bytes.data(), utf8.constData(), std::min<size_t>(size_t(utf8.size()), v.bytes.size()));
    return v;
}

// The caller must supply as many readable bytes as the array holds.
uint256_t uint256_t::fromBytes(const uint8_t *data)
{
    uint256_t v;
    std::memcpy(v.bytes.data(), data, v.bytes.size());
    return v;
}

} // namespace Network
