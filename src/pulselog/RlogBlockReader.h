#pragma once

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
};
