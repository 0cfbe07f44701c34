// The virtual logger's receive side against arbitrary input split into arbitrary reads: the packets
// delivered, the bytes thrown away and the bytes still waiting must equal those of a plain
// reference framer over the whole input at once.
#include "ClientFramer.h"
#include "FuzzSupport.h"
#include "LittleEndian.h"
#include "PacketFraming.h"

#include <vector>

namespace {

struct Outcome {
    std::vector<std::vector<uint8_t>> packets;
    uint64_t bad = 0;
    size_t waiting = 0;
    bool operator==(const Outcome &o) const
    {
        return packets == o.packets && bad == o.bad && waiting == o.waiting;
    }
};

// The hunting rules over a complete byte string, without any buffer management.
Outcome reference(const uint8_t *d, size_t n, uint32_t patchLevel)
{
    Outcome out;
    size_t pos = 0;
    while (pos < n) {
        if (d[pos] != Network::ClientToServerMarker) {
            ++out.bad;
            ++pos;
            continue;
        }
        if (n - pos < 2)
            break;
        const uint16_t length = ClientFramer::requestSize(LittleEndian::readU16(d + pos), patchLevel);
        if (length == 0) {
            ++out.bad;
            ++pos;
            continue;
        }
        if (n - pos < length)
            break;
        if (!Network::verifyPacket(d + pos, length)) {
            ++out.bad;
            ++pos;
            continue;
        }
        out.packets.emplace_back(d + pos, d + pos + length);
        pos += length;
    }
    out.waiting = n - pos;
    return out;
}

// Gives every request candidate a valid checksum (random input almost never has one).
void sealCandidates(std::vector<uint8_t> &s, uint32_t patchLevel)
{
    size_t pos = 0;
    while (pos + 2 <= s.size()) {
        const uint16_t length = s[pos] == Network::ClientToServerMarker
            ? ClientFramer::requestSize(LittleEndian::readU16(&s[pos]), patchLevel)
            : 0;
        if (length == 0 || pos + length > s.size()) {
            ++pos;
            continue;
        }
        Network::sealPacket(&s[pos], length);
        pos += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    // Byte 0: sealing and the firmware generation; bytes 1-2: the read sizes; the rest: the stream.
    static const uint32_t patchLevels[] = {4000, 4100, 4215, UINT32_MAX};
    const uint32_t patchLevel = patchLevels[(data[0] >> 1) & 3];
    uint32_t seed = uint32_t(data[1]) | uint32_t(data[2]) << 8;
    std::vector<uint8_t> stream(data + 3, data + size);
    if (data[0] & 1u)
        sealCandidates(stream, patchLevel);

    Outcome got;
    ClientFramer framer(patchLevel);
    framer.setHandler([&got](const uint8_t *p, size_t n) {
        FUZZ_CHECK(n >= Network::PacketBase::Size && Network::verifyPacket(p, n));
        got.packets.emplace_back(p, p + n);
    });
    size_t pos = 0;
    while (pos < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const size_t n = std::min<size_t>(stream.size() - pos, 1 + (seed >> 16) % 1100);
        framer.feed(stream.data() + pos, n);
        pos += n;
    }
    got.bad = framer.badBytes();
    got.waiting = framer.bufferedBytes();
    FUZZ_CHECK(framer.receivedBytes() == stream.size());
    FUZZ_CHECK(framer.packets() == got.packets.size());
    FUZZ_CHECK(got == reference(stream.data(), stream.size(), patchLevel));
    return 0;
}
