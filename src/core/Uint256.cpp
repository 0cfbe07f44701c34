/*
 * Converts between text and a fixed 32-byte value: text is cut at a character boundary, encoded as
 * UTF-8 and zero-filled, then read back up to the first zero byte.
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

int uint256_t::textSize(const QString &text)
{
    return int(text.toUtf8().size());
}

QString uint256_t::fitText(const QString &text)
{
    int bytes = 0;
    int i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const uint code = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        // A lone surrogate is written as U+FFFD (three bytes).
        const int size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        // Ends at the first character that does not fit, even if a later one would: after 31 ASCII
        // letters, "é" gives 31 + 2 = 33, so i stays 31.
        if (bytes + size > 32)
            break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

uint256_t uint256_t::fromText(const QString &text)
{
    uint256_t v;
    const QByteArray utf8 = fitText(text).toUtf8();
    // v starts zeroed, so shorter text ends at a zero; a full 32 bytes has no terminator, which
    // textBytes allows for.
    std::memcpy(v.bytes.data(), utf8.constData(), std::min<size_t>(size_t(utf8.size()), v.bytes.size()));
    return v;
}

uint256_t uint256_t::fromBytes(const uint8_t *data)
{
    uint256_t v;
    // Always reads 32 bytes, so data must point to at least that many.
    std::memcpy(v.bytes.data(), data, v.bytes.size());
    return v;
}

} // namespace Network
