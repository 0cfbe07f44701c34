/*
 * Packs revolutions into fixed-size blocks bit by bit. addPulses() turns the distance to a slot
 * into jumps and the count into steps, which putStep() and putBits() write behind the space kept
 * for the header; writeBlock() fills in that header on a copy, so a block can be taken at any
 * point and then extended. m_slot and m_bitPos must follow the steps written exactly, as the next
 * jump and the free space are derived from them. encodeSession() runs one writer after another
 * over a whole recording.
 */
#include "RlogBlockWriter.h"

#include "LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The limits match the reader's field ranges; the symbol must not exceed 277, the most that 8 bits
// above base 22 can hold.
unsigned fieldBits(uint32_t symbol)
{
    return symbol < 2 ? 1 : symbol < 6 ? 2 : symbol < 22 ? 4 : 8;
}
// Flag, two tag bits, the field, and the closing bit that only f = 0 steps carry.
size_t stepBits(uint32_t flag, uint32_t symbol)
{
    return 3 + fieldBits(symbol) + (flag == 0 ? 1 : 0);
}

// The most revolutions one step can add in the bits left: f = 0 with s up to 277 adds s + 1, and
// f = 1 with s = 0 adds one in four bits.
uint32_t maxAddInBits(size_t bits)
{
    // Each limit is the length of a whole step: 12 bits are 3 + 8 + 1, 8 are 3 + 4 + 1. At 4 bits
    // only the step without a closing bit is left.
    return bits >= 12 ? 278 : bits >= 8 ? 22 : bits >= 6 ? 6 : bits >= 5 ? 2 : bits >= 4 ? 1 : 0;
}

} // namespace

RlogBlockWriter::RlogBlockWriter(int format, TimeTypes::Epoch1970::NanosI64 baseTime,
    Rlog::EnvironmentReading reading, TimeTypes::Epoch1970::NanosI64 readingTime)
    : m_format(format >= 0 && format <= 2 ? format : 2)
    , m_baseSlot(Rlog::slotOf(baseTime))
    , m_reading(reading)
    , m_readingTime(readingTime)
{
    m_capacityBits = (Rlog::BlockSize - Rlog::headerSize(m_format)) * 8;
    m_slot = m_baseSlot;
    // The parameter hides the method of the same name, hence this->. The value is the rounded slot
    // start, which is also what the reader reports for format 1.
    if (m_format == 1)
        m_readingTime = this->baseTime();
}

// Does not check for space: addPulses() compares with freeBits() before it writes.
void RlogBlockWriter::putBits(uint32_t value, unsigned count)
{
    const size_t base = Rlog::headerSize(m_format) * 8;
    for (unsigned i = 0; i < count; ++i, ++m_bitPos) {
        // Only ones are written, since the array starts as zeros and no bit is written twice.
        if ((value >> i) & 1u) {
            const size_t p = base + m_bitPos;
            m_bytes[p >> 3] = uint8_t(m_bytes[p >> 3] | (1u << (p & 7)));
        }
    }
}

void RlogBlockWriter::putStep(uint32_t flag, uint32_t symbol, uint32_t closeBit)
{
    const unsigned width = fieldBits(symbol);
    const uint32_t tag = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; // a | b << 1
    const uint32_t base = width == 1 ? 0 : width == 2 ? 2 : width == 4 ? 6 : 22;
    putBits(flag, 1);
    putBits(tag, 2);
    // Symbol 11 has width 4, tag 2 and base 6, so the field holds 5; the reader adds the base
    // again.
    putBits(symbol - base, width);
    if (flag == 0)
        putBits(closeBit, 1);
    ++m_symbols;
}

uint32_t RlogBlockWriter::addPulses(TimeTypes::Epoch1970::NanosI64 timestamp, uint32_t count)
{
    if (count == 0)
        return 0;
    const int64_t slot = Rlog::slotOf(timestamp);
    // The current slot itself is accepted, so repeated calls for one slot add up.
    if (slot < m_slot)
        return 0;

    // Jumps of 277 move without a revolution; a last shorter jump lands on the slot with one.
    const uint64_t distance = uint64_t(slot - m_slot);
    uint64_t emptyJumps = 0;
    uint32_t lastJump = 0;
    if (distance > 0) {
        // A distance of 300 gives one empty jump and a last jump of 23. For exactly 277 the rest
        // is 277, which becomes an empty jump too, because that symbol carries no revolution; the
        // steps below then supply them all.
        emptyJumps = (distance - 1) / Rlog::JumpWithoutPulse;
        const uint64_t rest = distance - emptyJumps * Rlog::JumpWithoutPulse;
        if (rest == Rlog::JumpWithoutPulse)
            ++emptyJumps;
        else
            lastJump = uint32_t(rest);
    }
    const uint64_t jumpBits
        = emptyJumps * stepBits(1, Rlog::JumpWithoutPulse) + (lastJump ? stepBits(1, lastJump) : 0);
    // Store nothing unless the move and at least one revolution fit.
    const uint64_t firstBits = lastJump ? 0 : 4;
    // Tested before anything is written, so a refused call leaves the writer as it was, including
    // its slot.
    if (jumpBits + firstBits > freeBits())
        return 0;

    for (uint64_t i = 0; i < emptyJumps; ++i)
        putStep(1, Rlog::JumpWithoutPulse, 0);
    uint32_t stored = 0;
    if (lastJump) {
        putStep(1, lastJump, 0);
        stored = 1;
    }
    m_slot = slot;

    while (stored < count) {
        // For 300 revolutions one slot ahead, with enough room, the jump stores 1, the first step
        // 278 and the second the remaining 21.
        const uint32_t n = std::min(count - stored, maxAddInBits(freeBits()));
        if (n == 0)
            break;
        // A single revolution takes 4 bits this way, against 5 with f = 0.
        if (n == 1)
            putStep(1, 0, 0);
        else
            putStep(0, n - 1, 0); // the slot stays open: a later jump or the block's end closes it
        stored += n;
    }
    return stored;
}

void RlogBlockWriter::writeBlock(uint8_t *out) const
{
    // The copy comes first because its header bytes are zeros and would wipe out a header written
    // earlier.
    std::memcpy(out, m_bytes.data(), m_bytes.size());
    LittleEndian::Writer w(out, Rlog::BlockSize);
    w.u32(Rlog::magicOfFormat(m_format));
    if (m_format != 0) {
        w.u16(Rlog::millivoltsFromVoltage(m_reading.voltage));
        w.u16(Rlog::rawFromTemperature(m_reading.temperature));
    }
    w.i64(m_baseSlot);
    if (m_format == 2)
        w.i64(m_readingTime.nanos);
    // Written last because the count follows the optional fields, as the reader expects.
    w.u32(m_symbols);
}

QByteArray RlogBlockWriter::block() const
{
    QByteArray out(int(Rlog::BlockSize), '\0');
    writeBlock(reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

QList<QByteArray> RlogBlockWriter::encodeSession(int format,
    const std::vector<Rlog::TimestampedEntry> &entries,
    const std::map<TimeTypes::Epoch1970::NanosI64, Rlog::EnvironmentReading> &readings)
{
    QList<QByteArray> blocks;
    std::optional<RlogBlockWriter> writer;
    const auto start = [&](TimeTypes::Epoch1970::NanosI64 base, Rlog::EnvironmentReading reading,
                           TimeTypes::Epoch1970::NanosI64 readingTime) {
        // The previous block is kept even when it has no revolutions, so its reading is not lost.
        if (writer)
            blocks.append(writer->block());
        writer.emplace(format, base, reading, readingTime);
    };

    auto nextReading = readings.begin();
    int64_t lastSlot = INT64_MIN;
    for (const Rlog::TimestampedEntry &e : entries) {
        const int64_t slot = Rlog::slotOf(e.timestamp);
        // Skipped before any block is opened, so a recording of zero counts alone produces none.
        if (e.count == 0 || slot < lastSlot)
            continue;
        lastSlot = slot;
        // Opens blocks for all readings due by this entry, so the entry lands in the block of the
        // latest one. Two readings between entries give two blocks, the first without revolutions.
        for (; nextReading != readings.end() && nextReading->first <= e.timestamp; ++nextReading)
            start(nextReading->first, nextReading->second, nextReading->first);
        if (!writer)
            start(e.timestamp, Rlog::PlaceholderReading, e.timestamp);
        uint32_t stored = writer->addPulses(e.timestamp, e.count);
        // Each pass makes progress: the new block is based at this very slot, so no jump is needed
        // and its free bits take at least one revolution.
        while (stored < e.count) {
            // Full (or the gap does not fit): continue in a block that starts at this slot.
            const Rlog::EnvironmentReading reading = writer->reading();
            const TimeTypes::Epoch1970::NanosI64 readingTime = writer->readingTime();
            start(e.timestamp, reading, readingTime);
            stored += writer->addPulses(e.timestamp, e.count - stored);
        }
    }
    // Readings later than the last entry still get a block each.
    for (; nextReading != readings.end(); ++nextReading)
        start(nextReading->first, nextReading->second, nextReading->first);
    // start() stores a block only when the next one opens, so the last one is added here.
    if (writer)
        blocks.append(writer->block());
    return blocks;
}
