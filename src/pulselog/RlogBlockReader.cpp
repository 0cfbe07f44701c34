/*
 * Turns a raw block into header values at construction and into entries on demand. The constructor
 * picks the header layout from the magic number and sets the bit limits of the stream; after that,
 * next() collects revolutions in a pending count and hands them out when their slot closes, a jump
 * leaves it or the symbols end. The decoder position is shared by next(), rewind() and
 * lastTimestamp(), so calls to them affect one another.
 */
#include "RlogBlockReader.h"

#include "LittleEndian.h"

#include <algorithm>

namespace {

// Field width and value offset for the tag bits (a | b << 1).
constexpr uint8_t kFieldBits[4] = {1, 2, 4, 8};
// Each base is the one before plus the number of values its field can hold: 0 + 2 = 2, 2 + 4 = 6,
// 6 + 16 = 22.
constexpr uint16_t kFieldBase[4] = {0, 2, 6, 22};

} // namespace

RlogBlockReader::RlogBlockReader(const QByteArray &block)
    : RlogBlockReader(reinterpret_cast<const uint8_t *>(block.constData()), size_t(block.size()))
{
}

RlogBlockReader::RlogBlockReader(const uint8_t *data, size_t size)
    : m_data(data)
{
    // Returning early leaves the status at its initial value, Invalid.
    if (!data || size < Rlog::MinBlockSize)
        return;
    const uint32_t magic = LittleEndian::readU32(data);
    if (magic == Rlog::MagicErased) {
        m_status = Erased;
        return;
    }
    int format = -1;
    for (int f = 0; f <= 2; ++f)
        if (magic == Rlog::magicOfFormat(f))
            format = f;
    // A header that does not fit in the bytes given is as invalid as a wrong magic.
    if (format < 0 || size < Rlog::headerSize(format))
        return;

    LittleEndian::Reader r(data, size);
    r.skip(4);
    if (format == 0) {
        m_baseTenths = r.i64();
        m_symbolCount = r.u32();
        m_readingTime = baseTime();
    } else {
        const uint16_t millivolts = r.u16();
        const uint16_t rawTemperature = r.u16();
        m_reading = {Rlog::voltageFromMillivolts(millivolts), Rlog::temperatureFromRaw(rawTemperature)};
        m_baseTenths = r.i64();
        if (format == 2)
            m_readingTime = TimeTypes::Epoch1970::NanosI64(r.i64());
        else
            m_readingTime = baseTime();
        m_symbolCount = r.u32();
    }
    m_format = format;
    // Set only once the whole header has been read, so next() never runs on a partly filled
    // reader.
    m_status = Valid;
    m_streamBegin = Rlog::headerSize(format) * 8;
    // Bytes beyond one block are ignored even when the caller passes more.
    m_streamEnd = std::min(size, Rlog::BlockSize) * 8;
    rewind();
}

void RlogBlockReader::rewind()
{
    m_bitPos = m_streamBegin;
    m_slotNanos = uint64_t(baseTime().nanos);
    m_pending = 0;
    m_used = 0;
    m_truncated = false;
    m_finished = false;
}

bool RlogBlockReader::next(Rlog::TimestampedEntry &entry)
{
    if (m_status != Valid)
        return false;
    const size_t endByte = m_streamEnd / 8;
    while (m_used < m_symbolCount && !m_truncated) {
        // One step needs at most 1 + 2 + 8 + 1 bits: a 24-bit window from the current byte holds it
        // whatever the bit offset. Bytes past the end read as zero and the length check below keeps
        // them from being used.
        const size_t byte = m_bitPos >> 3;
        uint32_t window = 0;
        for (size_t k = 0; k < 3 && byte + k < endByte; ++k)
            window |= uint32_t(m_data[byte + k]) << (8 * k);
        window >>= (m_bitPos & 7);

        const uint32_t flag = window & 1u;
        const unsigned tag = (window >> 1) & 3u;
        const unsigned width = kFieldBits[tag];
        // Tag 2 with field value 5 gives 6 + 5 = 11, from 3 + 4 bits, or 8 with the closing bit.
        const uint32_t symbol = kFieldBase[tag] + ((window >> 3) & ((1u << width) - 1u));
        size_t length = 3 + width;
        const bool closes = flag == 0 && ((window >> length) & 1u);
        if (flag == 0)
            ++length; // the closing bit g
        // Tested before the position and the counter move, so a step that is cut off is not
        // counted in symbolsRead().
        if (m_bitPos + length > m_streamEnd) {
            m_truncated = true;
            break;
        }
        m_bitPos += length;
        ++m_used;

        if (flag == 0) {
            m_pending += symbol + 1;
            if (closes) {
                entry = {TimeTypes::Epoch1970::NanosI64(int64_t(m_slotNanos)), m_pending};
                m_pending = 0;
                // Closing moves on by one slot, so the following steps count there without needing
                // a jump.
                m_slotNanos += uint64_t(Rlog::NanosPerSlot);
                return true;
            }
        } else if (symbol > 0) {
            // Pending revolutions belong to the slot being left, so the entry is filled before the
            // count and the slot change. With 3 pending, a jump of 5 returns 3 at the old slot and
            // leaves 1 pending 500 ms later.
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
    // The last slot may still be open when the symbols run out or the block is cut short; its
    // revolutions are returned here.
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

// Walks the whole block from its start and leaves the reader at the end; call rewind() before
// reading entries with next() again.
TimeTypes::Epoch1970::NanosI64 RlogBlockReader::lastTimestamp()
{
    if (m_status != Valid)
        return {};
    rewind();
    TimeTypes::Epoch1970::NanosI64 last = baseTime();
    Rlog::TimestampedEntry e;
    while (next(e))
        last = e.timestamp;
    return last;
}
