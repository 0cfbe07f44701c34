// The flash filesystem over a flash built from the input: the first 528 bytes are the exported state
// (shorter input is zero-extended), then records of a u32 (sector number in the low 19 bits, the
// sector's read status in bits 24-26) and the sector's 528 bytes. Every other sector reads erased.
// Mount, scan, time lookups and download walks must stay in bounds and end.
#include "FlashWalk.h"
#include "LittleEndian.h"

#include <array>
#include <cstring>
#include <map>

namespace {

struct Sector {
    std::array<uint8_t, 528> bytes;
    uint16_t status;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLog();
    const size_t exportSize = std::min<size_t>(size, ExportedState::Size);
    std::map<uint32_t, Sector> sectors;
    for (size_t pos = exportSize; pos + 4 <= size;) {
        const uint32_t key = LittleEndian::readU32(data + pos);
        pos += 4;
        Sector s;
        s.bytes.fill(0xFF);
        const size_t n = std::min<size_t>(528, size - pos);
        std::memcpy(s.bytes.data(), data + pos, n);
        pos += n;
        s.status = uint16_t((key >> 24) & 7);
        sectors[key & Fuzz::Ecc::LastSector] = s;
    }

    Fuzz::LocalFilesystem fs([&sectors](uint32_t offset528, uint8_t *out) -> uint16_t {
        // A state record may point anywhere; the logger refuses sectors beyond its chip.
        if (offset528 > Fuzz::Ecc::LastSector)
            return uint16_t(Network::ReadStatus::BadRequest);
        const auto it = sectors.find(offset528);
        if (it == sectors.end()) {
            std::memset(out, 0xFF, 528);
            return 0;
        }
        std::memcpy(out, it->second.bytes.data(), 528);
        return it->second.status;
    });
    Fuzz::walkFilesystem(fs, data, exportSize);
    return 0;
}
