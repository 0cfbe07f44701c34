// Every response reader fed a whole packet (the checksum sealed, as the assembler would only pass
// verified packets): a reader accepts only its own type at its exact size, everything it points to
// lies inside the packet, and the command line's field-by-field description reads it safely.
#include "FuzzSupport.h"
#include "PacketDescription.h"
#include "PacketFraming.h"
#include "PacketResponses.h"

#include <vector>

using namespace Network;

namespace {

const uint8_t *g_begin = nullptr;
const uint8_t *g_end = nullptr;

void inside(const uint8_t *p, size_t n)
{
    FUZZ_CHECK(p >= g_begin && p + n <= g_end);
}

// A reader that gave a result: the packet must have the size its type demands.
template <typename R> bool accepted(const std::optional<R> &r, const PacketView &v, int &count)
{
    if (!r)
        return false;
    FUZZ_CHECK(hasReceiveSize(v));
    ++count;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLog();
    if (size < PacketBase::Size || size > MaxReceivePacketSize)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    sealPacket(bytes.data(), bytes.size());
    FUZZ_CHECK(verifyPacket(bytes.data(), bytes.size()));
    const PacketView v {bytes.data(), bytes.size()};
    g_begin = bytes.data();
    g_end = bytes.data() + bytes.size();

    int readers = 0;
    if (const auto r = DeviceIdResult::read(v); accepted(r, v, readers)) {
        inside(r->record, DeviceIdRecordSize);
        (void)r->uniqueId();
        (void)r->buildType();
    }
    if (const auto r = StatsResult::read(v); accepted(r, v, readers)) {
        inside(r->record, StatsRecordSize);
        for (const StatsField &f : StatsFields) {
            inside(r->record + f.offset, f.width);
            (void)statsFieldValue(r->record, f);
        }
    }
    accepted(Value16ReadResult::read(v), v, readers);
    if (const auto r = MultiRead16Result::read(v); accepted(r, v, readers)) {
        if (r->count() > 0)
            inside(r->values, 2 * size_t(r->count()));
        for (uint16_t i = 0; i < r->count(); ++i)
            (void)r->value(i);
    }
    accepted(ValueWriteResult::read(v), v, readers);
    if (const auto r = Value256ReadResult::read(v); accepted(r, v, readers))
        (void)r->value.toText();
    accepted(ErrorResult::read(v), v, readers);
    accepted(DateTimeResult::read(v), v, readers);
    if (const auto r = PullAlgorithmParametersResult::read(v); accepted(r, v, readers))
        inside(r->packet, 138);
    accepted(FlashCreateResult::read(v), v, readers);
    accepted(FlashCreateProgress::read(v), v, readers);
    if (const auto r = FlashRead528Result::read(v); accepted(r, v, readers))
        inside(r->data, Sector528Size);
    if (const auto r = FlashReadLz528Result::read(v); accepted(r, v, readers)) {
        inside(r->data, r->dataSize);
        std::array<uint8_t, Sector528Size> sector;
        (void)decodeCompressedSector(r->data, r->dataSize, r->compressed, sector);
    }
    if (const auto r = FlashGetStateResult::read(v); accepted(r, v, readers))
        inside(r->state, FileSystemStateSize);
    if (const auto r = DataPoints::read(v); accepted(r, v, readers))
        FUZZ_CHECK(r->count <= DataPoints::MaxSamples);
    if (const auto r = DebugMessage::read(v); accepted(r, v, readers)) {
        inside(r->text, r->length);
        (void)r->message();
    }
    // One packet is one type: at most one reader takes it.
    FUZZ_CHECK(readers <= 1);

    const Cli::PacketDescription d = Cli::describePacket(v);
    FUZZ_CHECK(d.size == int(size));
    (void)d.text();
    (void)d.json();
    return 0;
}
