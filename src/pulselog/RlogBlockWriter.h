#pragma once

#include "RlogFormat.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

// Encodes revolutions into raw revolution-log blocks, the inverse of RlogBlockReader.
//
// One writer fills one 520-byte block: construct it with the block's format, base time and reading,
// add revolutions in time order with addPulses(), then take block(). Time stamps are rounded down to
// their 100 ms slot; revolutions in one slot are summed. When addPulses() stores fewer revolutions
// than asked, the block is full: start a new writer at that time stamp for the rest.
//
// encodeSession() does that bookkeeping for a whole recording, one block per reading.
//
// The resulting blocks go to PulseLog::appendRawData() (or into a ".rlog" file, or onto flash as the
// payload of a datablock) unchanged.
class RlogBlockWriter {
public:
    // format 0 to 2 (anything else is treated as 2). The base time is rounded down to its slot.
    // The reading is stored by formats 1 and 2; format 2 also stores readingTime, format 1 stands its
    // reading at the base time.
    RlogBlockWriter(int format, TimeTypes::Epoch1970::NanosI64 baseTime,
        Rlog::EnvironmentReading reading = Rlog::PlaceholderReading,
        TimeTypes::Epoch1970::NanosI64 readingTime = TimeTypes::Epoch1970::NanosI64());

    int format() const { return m_format; }
    TimeTypes::Epoch1970::NanosI64 baseTime() const { return Rlog::slotStart(m_baseSlot); }
    Rlog::EnvironmentReading reading() const { return m_reading; }
    TimeTypes::Epoch1970::NanosI64 readingTime() const { return m_readingTime; }

    // Adds count revolutions at the slot of timestamp. A time stamp before the latest slot written
    // stores nothing. Returns how many revolutions were stored: count when all fit, fewer (possibly
    // 0) when the block is full.
    uint32_t addPulses(TimeTypes::Epoch1970::NanosI64 timestamp, uint32_t count);

    uint32_t symbolCount() const { return m_symbols; }
    bool isEmpty() const { return m_symbols == 0; }
    // Bits left in the block's bit stream.
    size_t freeBits() const { return m_capacityBits - m_bitPos; }

    // The finished block: header (with the symbol count so far), bit stream, zero fill.
    QByteArray block() const;
    void writeBlock(uint8_t *out) const; // Rlog::BlockSize bytes

    // Lays a recording onto blocks. Entries must be in time order (an entry before the previous one
    // is dropped); readings are keyed by their time. Each reading opens a block of its own, based at
    // the reading's slot; entries before the first reading go into a block carrying the placeholder
    // reading; a full block continues in a new one based at the next entry with the same reading.
    // Format 0 stores no readings. Returns the blocks in order (none for an empty recording).
    static QList<QByteArray> encodeSession(int format, const std::vector<Rlog::TimestampedEntry> &entries,
        const std::map<TimeTypes::Epoch1970::NanosI64, Rlog::EnvironmentReading> &readings = {});

private:
    void putBits(uint32_t value, unsigned count);
    void putStep(uint32_t flag, uint32_t symbol, uint32_t closeBit);

    std::array<uint8_t, Rlog::BlockSize> m_bytes {};
    int m_format = 2;
    int64_t m_baseSlot = 0;
    Rlog::EnvironmentReading m_reading;
    TimeTypes::Epoch1970::NanosI64 m_readingTime;
    size_t m_bitPos = 0; // bits written after the header
    size_t m_capacityBits = 0; // bits available after the header
    uint32_t m_symbols = 0;
    int64_t m_slot = 0; // the decoder's current slot after the symbols so far
};
