// Any bytes as a raw revolution-log block: the decoder must stay inside them, produce entries in
// time order, and the encoder must give back a block that decodes to the same entries.
#include "RlogBlockReader.h"
#include "RlogBlockWriter.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RlogBlockReader reader(data, size);
    if (!reader.isValid())
        return 0;
    std::vector<Rlog::TimestampedEntry> entries;
    Rlog::TimestampedEntry e;
    while (reader.next(e)) {
        if (e.count == 0)
            std::abort();
        entries.push_back(e);
    }
    if (reader.symbolsRead() > reader.symbolCount())
        std::abort();

    // Base times far from any real clock wrap around; the ordering and round trip hold below that.
    const int64_t base = reader.baseTimeTenths();
    if (base < -10000000000LL || base > 10000000000LL)
        return 0;
    for (size_t i = 1; i < entries.size(); ++i)
        if (!(entries[i - 1].timestamp < entries[i].timestamp))
            std::abort();

    RlogBlockWriter writer(reader.format(), reader.baseTime(), reader.reading(), reader.readingTime());
    for (const Rlog::TimestampedEntry &entry : entries)
        if (writer.addPulses(entry.timestamp, entry.count) != entry.count)
            return 0; // this encoding needs more room than the original's
    uint8_t block[Rlog::BlockSize];
    writer.writeBlock(block);
    RlogBlockReader again(block, sizeof block);
    size_t i = 0;
    while (again.next(e))
        if (i >= entries.size() || entries[i++] != e)
            std::abort();
    if (i != entries.size() || again.truncated())
        std::abort();
    return 0;
}
