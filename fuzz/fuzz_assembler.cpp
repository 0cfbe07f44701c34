// The receive assembler against arbitrary input split into arbitrary reads.
//
// Memory: the assembler's 560-byte buffer is its own allocation, so AddressSanitizer reports any
// access outside it. Behaviour: however the input is split, the packets delivered, the bytes
// skipped and the rejections must equal those of a plain reference over the whole input at once.

#include "PacketAssembler.h"
#include "PacketFraming.h"

#include <QtGlobal>
#include <cstdlib>
#include <vector>

namespace {

using namespace Network;

struct Outcome {
    std::vector<std::vector<uint8_t>> packets;
    uint64_t badHeaderBytes = 0;
    uint64_t rejections = 0;
    bool operator==(const Outcome &o) const
    {
        return packets == o.packets && badHeaderBytes == o.badHeaderBytes && rejections == o.rejections;
    }
};

uint64_t g_rejections = 0;
void countMessages(QtMsgType, const QMessageLogContext &, const QString &)
{
    ++g_rejections;
}

// The framing rules over a complete byte string, without any buffer management.
Outcome reference(const uint8_t *d, size_t n)
{
    Outcome out;
    size_t pos = 0;
    while (pos < n) {
        if (d[pos] != 'S') {
            ++out.badHeaderBytes;
            ++pos;
            continue;
        }
        if (n - pos < 2)
            break;
        const ReceiveSize rule = receiveSize(LittleEndian::readU16(d + pos));
        if (!rule.known()) {
            ++out.rejections;
            ++pos;
            continue;
        }
        size_t length = rule.fixedSize;
        if (n - pos < length)
            break;
        if (rule.lengthFieldOffset) {
            length += LittleEndian::readU16(d + pos + rule.lengthFieldOffset);
            if (length > MaxReceivePacketSize) {
                ++out.rejections;
                ++pos;
                continue;
            }
            if (n - pos < length)
                break;
        }
        if (verifyPacket(d + pos, length)) {
            out.packets.emplace_back(d + pos, d + pos + length);
            pos += length;
        } else {
            ++out.rejections;
            ++pos;
        }
    }
    return out;
}

// Gives every packet candidate that fits a valid checksum, walking as the assembler would.
void sealCandidates(std::vector<uint8_t> &s)
{
    size_t pos = 0;
    while (pos + 2 <= s.size()) {
        const ReceiveSize rule = s[pos] == 'S' ? receiveSize(LittleEndian::readU16(&s[pos])) : ReceiveSize {};
        size_t length = rule.fixedSize;
        if (rule.known() && rule.lengthFieldOffset && pos + length <= s.size())
            length += LittleEndian::readU16(&s[pos + rule.lengthFieldOffset]);
        if (!rule.known() || length > MaxReceivePacketSize || pos + length > s.size()) {
            ++pos;
            continue;
        }
        sealPacket(&s[pos], length);
        pos += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(countMessages), true);
    (void)installed;
    if (size < 2)
        return 0;
    // The first two bytes choose the read sizes and whether packet candidates get valid
    // checksums (random input almost never has them); the rest is the stream.
    uint32_t seed = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    std::vector<uint8_t> stream(data + 2, data + size);
    if (seed & 1u)
        sealCandidates(stream);
    data = stream.data();
    size = stream.size();

    Outcome got;
    PacketAssembler assembler([&got](const PacketView &p) {
        if (p.size < PacketBase::Size || p.size > MaxReceivePacketSize || !verifyPacket(p.data, p.size))
            std::abort();
        got.packets.emplace_back(p.data, p.data + p.size);
    });
    g_rejections = 0;
    size_t pos = 0;
    while (pos < size) {
        seed = seed * 1103515245u + 12345u;
        const size_t n = std::min<size_t>(size - pos, 1 + (seed >> 16) % 700);
        assembler.feed(data + pos, n);
        pos += n;
    }
    got.badHeaderBytes = assembler.badHeaderByteCount();
    got.rejections = g_rejections;

    // The reference stops where the assembler waits; both must agree on what is still unread.
    const Outcome want = reference(data, size);
    if (!(got == want))
        std::abort();
    return 0;
}
