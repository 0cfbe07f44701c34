/*
 * Checks a block's magic and size, unpacks its header and sets the bounds of the bit stream that
 * next() decodes. The status becomes Valid only after the whole header is read; an earlier return
 * leaves next() yielding nothing. rewind() and lastTimestamp() move the same cursor that next()
 * advances.
 */
#include "RlogBlockReader.h"

#include "LittleEndian.h"

#include <algorithm>

namespace {

} // namespace

RlogBlockReader::RlogBlockReader(const QByteArray &block)
    : RlogBlockReader(reinterpret_cast<const uint8_t *>(block.constData()), size_t(block.size()))
{
}

RlogBlockReader::RlogBlockReader(const uint8_t *data, size_t size)
    : m_data(data)
{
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

    // Reads follow the stored order; format 2 takes 4 + 2 + 2 + 8 + 8 + 4 = 28 bytes.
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
    m_status = Valid;
    m_streamBegin = Rlog::headerSize(format) * 8;
    // 30 bytes of format 2 give bits 224 to 240.
    m_streamEnd = std::min(size, Rlog::BlockSize) * 8;
    rewind();
}

void RlogBlockReader::rewind()
{
    m_bitPos = m_streamBegin;
    m_window = 0;
    // Zero makes next() reload the window at m_bitPos instead of decoding stale bits.
    m_windowBits = 0;
    m_slotNanos = uint64_t(baseTime().nanos);
    m_pending = 0;
    m_used = 0;
    m_truncated = false;
    m_finished = false;
}

TimeTypes::Epoch1970::NanosI64 RlogBlockReader::lastTimestamp()
{
    if (m_status != Valid)
        return {};
    // Any iteration under way is lost: afterwards next() returns false until rewind().
    rewind();
    TimeTypes::Epoch1970::NanosI64 last = baseTime();
    Rlog::TimestampedEntry e;
    while (next(e))
        last = e.timestamp;
    return last;
}
