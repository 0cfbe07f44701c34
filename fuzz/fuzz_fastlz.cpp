// FastLZ: any block decodes inside its bounds, and whatever decodes compresses back at both levels
// to a block that decodes to the same bytes; the compressed-sector decode of the link agrees with
// the plain decoder; any input compresses and decodes back to itself.
#include "FastLz.h"
#include "FuzzSupport.h"
#include "PacketResponses.h"

#include <cstring>
#include <vector>

namespace {

void roundTrip(const uint8_t *plain, size_t size)
{
    if (size == 0)
        return;
    std::vector<uint8_t> packed(FastLz::maxCompressedSize(size));
    std::vector<uint8_t> back(size);
    for (int level = 1; level <= 2; ++level) {
        const size_t n = FastLz::compress(level, plain, size, packed.data());
        FUZZ_CHECK(n > 0 && n <= packed.size());
        FUZZ_CHECK(((packed[0] >> 5) + 1) == level); // the level sits in the first byte
        FUZZ_CHECK(FastLz::decompress(packed.data(), n, back.data(), back.size()) == size);
        FUZZ_CHECK(std::memcmp(back.data(), plain, size) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLog();

    // As a compressed block, into a sector and into a large buffer.
    std::array<uint8_t, Network::Sector528Size> sector {};
    const size_t inSector = FastLz::decompress(data, size, sector.data(), sector.size());
    static std::vector<uint8_t> large(1 << 17);
    const size_t inLarge = FastLz::decompress(data, size, large.data(), large.size());
    FUZZ_CHECK(inSector <= sector.size() && inLarge <= large.size());
    // A block that fits a sector decodes to the same bytes with more room; a larger one does not fit.
    if (inSector > 0)
        FUZZ_CHECK(inLarge == inSector && std::memcmp(large.data(), sector.data(), inSector) == 0);
    else if (inLarge > 0)
        FUZZ_CHECK(inLarge > sector.size());
    if (inLarge > 0)
        roundTrip(large.data(), inLarge);

    // The link's view: compressed data must expand to exactly one sector, plain data must be one.
    std::array<uint8_t, Network::Sector528Size> linkSector;
    const bool compressedOk = Network::decodeCompressedSector(data, size, 1, linkSector);
    FUZZ_CHECK(compressedOk == (inSector == Network::Sector528Size));
    if (compressedOk)
        FUZZ_CHECK(linkSector == sector);
    const bool plainOk = Network::decodeCompressedSector(data, size, 0, linkSector);
    FUZZ_CHECK(plainOk == (size == Network::Sector528Size));
    if (plainOk)
        FUZZ_CHECK(std::memcmp(linkSector.data(), data, size) == 0);

    // As plain data.
    roundTrip(data, size);
    return 0;
}
