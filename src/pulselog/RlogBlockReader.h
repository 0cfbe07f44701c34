#pragma once

#include "LittleEndian.h"
#include "RlogFormat.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// Decodes one raw revolution-log block into its header fields and its time-ordered entries.
//
// The header is checked against the bytes given; the bit stream is read from the end of the header
// up to the end of the block (520 bytes, or fewer when fewer are given) and never beyond: a symbol
// count that would run past that end stops there, with truncated() set. Nothing is allocated; the
// reader only points at the caller's bytes, which must outlive it.
//
// Bit stream: bits are taken LSB first from successive bytes. Each step is a flag bit f and a symbol
// s (two tag bits a, b, then a field of 1, 2, 4 or 8 bits, LSB first, giving 0-1, 2-5, 6-21 or
// 22-277). f = 0 adds s + 1 revolutions to the current 100 ms slot and reads a bit g that closes the
// slot; f = 1 with s > 0 jumps s slots ahead and counts one revolution there (277: none); f = 1 with
// s = 0 adds one revolution.
class RlogBlockReader {
public:
    enum Status { Valid, Erased, Invalid };

    RlogBlockReader(const uint8_t *data, size_t size);
    explicit RlogBlockReader(const QByteArray &block);
    RlogBlockReader(QByteArray &&) = delete; // the reader keeps a pointer into the bytes

    Status status() const { return m_status; }
    bool isValid() const { return m_status == Valid; }
    // 0 to 2 for a valid block, -1 otherwise.
    int format() const { return m_format; }

    int64_t baseTimeTenths() const { return m_baseTenths; }
    TimeTypes::Epoch1970::NanosI64 baseTime() const { return Rlog::slotStart(m_baseTenths); }
    TimeTypes::Epoch1970::NanosI64 readingTime() const { return m_readingTime; }
    Rlog::EnvironmentReading reading() const { return m_reading; }
    uint32_t symbolCount() const { return m_symbolCount; }

    // The next entry, in increasing time; false once the block has no more.
    bool next(Rlog::TimestampedEntry &entry);
    // Starts the entries again from the first.
    void rewind();

    // Symbols decoded so far, and whether decoding stopped at the end of the block before the
    // header's symbol count was reached.
    uint32_t symbolsRead() const { return m_used; }
    bool truncated() const { return m_truncated; }

    // The time stamp of the block's last entry, or its base time when it has none (invalid blocks:
    // the zero time stamp).
    TimeTypes::Epoch1970::NanosI64 lastTimestamp();

private:
    const uint8_t *m_data = nullptr;
    size_t m_streamBegin = 0; // in bits
    size_t m_streamEnd = 0; // in bits
    Status m_status = Invalid;
    int m_format = -1;
    int64_t m_baseTenths = 0;
    TimeTypes::Epoch1970::NanosI64 m_readingTime;
    Rlog::EnvironmentReading m_reading = Rlog::PlaceholderReading;
    uint32_t m_symbolCount = 0;

    // Decoder state: bit position, current slot start, pending count, symbols used.
    size_t m_bitPos = 0;
    uint64_t m_slotNanos = 0; // unsigned so that a wild base time wraps instead of overflowing
    uint32_t m_pending = 0;
    uint32_t m_used = 0;
    bool m_truncated = false;
    bool m_finished = false;
    uint64_t m_window = 0; // the stream's next bits, from m_bitPos on
    unsigned m_windowBits = 0; // how many of them are valid
};

namespace RlogBlockReaderDetail {
// Field width and value offset for the tag bits (a | b << 1).
constexpr uint8_t FieldBits[4] = {1, 2, 4, 8};
constexpr uint16_t FieldBase[4] = {0, 2, 6, 22};
} // namespace RlogBlockReaderDetail

// Inline: decoding is the hot path of loading, and the caller's loop keeps the state in registers.
inline bool RlogBlockReader::next(Rlog::TimestampedEntry &entry)
{
    if (m_status != Valid)
        return false;
    const size_t endByte = m_streamEnd / 8;
    while (m_used < m_symbolCount && !m_truncated) {
        // One step needs at most 1 + 2 + 8 + 1 bits: a 24-bit window from the current byte holds it
        // whatever the bit offset; away from the end it comes from one read of eight bytes, which
        // serves the next steps too. Bytes past the end read as zero and the length check below
        // keeps them from being used.
        if (m_windowBits < 12) {
            const size_t byte = m_bitPos >> 3;
            if (byte + 8 <= endByte) {
                m_window = LittleEndian::readU64(m_data + byte) >> (m_bitPos & 7);
                m_windowBits = 64 - unsigned(m_bitPos & 7);
            } else {
                m_window = 0;
                for (size_t k = 0; k < 3 && byte + k < endByte; ++k)
                    m_window |= uint64_t(m_data[byte + k]) << (8 * k);
                m_window >>= (m_bitPos & 7);
                m_windowBits = 0; // for this step only: refilled at every step from here on
            }
        }
        const uint32_t window = uint32_t(m_window);
        const uint32_t flag = window & 1u;
        const unsigned tag = (window >> 1) & 3u;
        const unsigned width = RlogBlockReaderDetail::FieldBits[tag];
        const uint32_t symbol
            = RlogBlockReaderDetail::FieldBase[tag] + ((window >> 3) & ((1u << width) - 1u));
        unsigned length = 3 + width;
        const bool closes = flag == 0 && ((window >> length) & 1u);
        if (flag == 0)
            ++length; // the closing bit g
        if (m_bitPos + length > m_streamEnd) {
            m_truncated = true;
            break;
        }
        m_bitPos += length;
        m_window >>= length;
        m_windowBits = m_windowBits >= length ? m_windowBits - length : 0;
        ++m_used;

        if (flag == 0) {
            m_pending += symbol + 1;
            if (closes) {
                entry = {TimeTypes::Epoch1970::NanosI64(int64_t(m_slotNanos)), m_pending};
                m_pending = 0;
                m_slotNanos += uint64_t(Rlog::NanosPerSlot);
                return true;
            }
        } else if (symbol > 0) {
            const bool produce = m_pending > 0;
            if (produce)
                entry = {TimeTypes::Epoch1970::NanosI64(int64_t(m_slotNanos)), m_pending};
            m_pending = symbol != Rlog::JumpWithoutPulse ? 1 : 0;
            m_slotNanos += uint64_t(symbol) * uint64_t(Rlog::NanosPerSlot);
            if (produce)
                return true;
        } else {
            ++m_pending;
        }
    }
    if (!m_finished) {
        m_finished = true;
        if (m_pending > 0) {
            entry = {TimeTypes::Epoch1970::NanosI64(int64_t(m_slotNanos)), m_pending};
            m_pending = 0;
            return true;
        }
    }
    return false;
}
