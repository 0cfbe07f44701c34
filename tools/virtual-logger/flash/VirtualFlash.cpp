/*
 * Keeps simulated flash contents in a map from block number to a heap buffer, where a missing
 * entry stands for a block of 0xFF bytes. Programming creates the entry, erasing drops it, and
 * reads and erased checks treat the missing entry as blank. Saving walks the map and writes out
 * the sectors that are not blank; loading replays such records through programSector on a scratch
 * object, then moves its map into this one.
 */
#include "VirtualFlash.h"

#include "Crc32.h"
#include "LittleEndian.h"
#include "SafeSave.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {
constexpr char ImageMagic[8] = {'V', 'F', 'L', 'A', 'S', 'H', '0', '1'};
constexpr size_t RecordSize = 4 + VirtualFlash::SectorSize;

bool sectorIsErased(const uint8_t *s)
{
    return std::all_of(s, s + VirtualFlash::SectorSize, [](uint8_t b) { return b == 0xFF; });
}
} // namespace

// The fixed seed makes a new instance report the same run of read statuses every time, until
// setSeed changes it.
VirtualFlash::VirtualFlash()
    : m_rng(0x5eed)
{
}

void VirtualFlash::readSector(uint32_t offset528, uint8_t *out) const
{
    // Out-of-range offsets and blocks without an entry share the end() path, so both read as 0xFF.
    const auto it = offset528 < SectorCount ? m_blocks.find(offset528 / SectorsPerBlock) : m_blocks.end();
    if (it == m_blocks.end()) {
        std::memset(out, 0xFF, SectorSize);
        return;
    }
    // Offset 600 lies in block 2 (600 / 256), sector 88 within it, so the copy starts at byte 88 *
    // 528 = 46464.
    std::memcpy(out, it->second->data() + (offset528 % SectorsPerBlock) * SectorSize, SectorSize);
}

Network::ReadStatus VirtualFlash::readSectorWithStatus(uint32_t offset528, uint8_t *out)
{
    if (offset528 >= SectorCount) {
        std::memset(out, 0, SectorSize);
        return Network::ReadStatus::BadRequest;
    }
    readSector(offset528, out);
    // At rate 0 the test stops before drawing, so such reads do not advance the generator. Draws
    // lie in [0, 1), so rate 1 reports EccCorrected on every read inside the chip.
    if (m_eccRate > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_rng) < m_eccRate)
        return Network::ReadStatus::EccCorrected;
    return Network::ReadStatus::Ok;
}

bool VirtualFlash::programSector(uint32_t offset528, const uint8_t *data)
{
    if (offset528 >= SectorCount)
        return false;
    auto &block = m_blocks[offset528 / SectorsPerBlock];
    if (!block) {
        block = std::make_unique<Block>();
        // make_unique zeroes the array, and ANDing into zeros could never give a set bit, so the
        // new block must be filled with 0xFF first.
        block->fill(0xFF);
    }
    uint8_t *s = block->data() + (offset528 % SectorsPerBlock) * SectorSize;
    // Programming 0x3C over 0xF0 leaves 0x30: a bit already cleared stays cleared until the block
    // is erased.
    for (uint32_t i = 0; i < SectorSize; ++i)
        s[i] &= data[i];
    ++m_programs;
    return true;
}

void VirtualFlash::eraseBlock(uint32_t block)
{
    m_blocks.erase(block);
    ++m_erases;
}

void VirtualFlash::eraseAll()
{
    m_blocks.clear();
    // Counts the whole chip, including blocks that had no entry.
    m_erases += BlockCount;
}

bool VirtualFlash::isSectorErased(uint32_t offset528) const
{
    std::array<uint8_t, SectorSize> s;
    readSector(offset528, s.data());
    return sectorIsErased(s.data());
}

bool VirtualFlash::isBlockErased(uint32_t block) const
{
    const auto it = m_blocks.find(block);
    if (it == m_blocks.end())
        return true;
    // An entry can still be blank, for example after programming only 0xFF bytes, so its presence
    // alone does not settle the answer.
    return std::all_of(it->second->begin(), it->second->end(), [](uint8_t b) { return b == 0xFF; });
}

std::vector<uint32_t> VirtualFlash::programmedBlocks() const
{
    std::vector<uint32_t> blocks;
    blocks.reserve(m_blocks.size());
    for (const auto &b : m_blocks)
        blocks.push_back(b.first);
    // unordered_map iterates in no defined order.
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

void VirtualFlash::setEccRate(double rate)
{
    m_eccRate = std::clamp(rate, 0.0, 1.0);
}

void VirtualFlash::setSeed(uint64_t seed)
{
    m_rng.seed(seed);
}

bool VirtualFlash::saveImage(const QString &path, QString *error) const
{
    // Sorted by address so that the same contents always give the same file.
    std::map<uint32_t, const uint8_t *> sectors;
    for (const auto &b : m_blocks)
        for (uint32_t k = 0; k < SectorsPerBlock; ++k) {
            const uint8_t *s = b.second->data() + k * SectorSize;
            if (!sectorIsErased(s))
                sectors.emplace(b.first * SectorsPerBlock + k, s);
        }

    QByteArray bytes;
    bytes.reserve(int(sizeof ImageMagic + 8 + sectors.size() * RecordSize));
    bytes.append(ImageMagic, sizeof ImageMagic);
    uint8_t u32[4];
    LittleEndian::writeU32(u32, uint32_t(sectors.size()));
    bytes.append(reinterpret_cast<const char *>(u32), 4);
    for (const auto &s : sectors) {
        LittleEndian::writeU32(u32, s.first);
        bytes.append(reinterpret_cast<const char *>(u32), 4);
        bytes.append(reinterpret_cast<const char *>(s.second), int(SectorSize));
    }
    LittleEndian::writeU32(
        u32, Crc32::compute(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
    bytes.append(reinterpret_cast<const char *>(u32), 4);

    SafeSave file(path);
    if (!file.open() || !file.write(bytes) || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write flash image %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool VirtualFlash::loadImage(const QString &path, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("flash image %1: %2").arg(path, why);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.readAll();
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    const size_t size = size_t(bytes.size());
    if (size < sizeof ImageMagic + 8 || std::memcmp(p, ImageMagic, sizeof ImageMagic) != 0)
        return fail(QStringLiteral("not a flash image"));
    const uint32_t count = LittleEndian::readU32(p + sizeof ImageMagic);
    // Bounding count first keeps the size product small. The length must then match exactly: two
    // sectors need 8 + 4 + 2 * 532 + 4 = 1080 bytes.
    if (count > SectorCount || size != sizeof ImageMagic + 4 + size_t(count) * RecordSize + 4)
        return fail(QStringLiteral("truncated or damaged"));
    if (Crc32::compute(p, size - 4) != LittleEndian::readU32(p + size - 4))
        return fail(QStringLiteral("checksum mismatch"));

    // Filling a separate object lets a bad offset midway return without touching this one. Its
    // program count is discarded too, so loading leaves this object's counters, rate and generator
    // alone.
    VirtualFlash loaded;
    const uint8_t *r = p + sizeof ImageMagic + 4;
    for (uint32_t i = 0; i < count; ++i, r += RecordSize) {
        const uint32_t offset = LittleEndian::readU32(r);
        if (offset >= SectorCount)
            return fail(QStringLiteral("sector %1 outside the chip").arg(offset));
        loaded.programSector(offset, r + 4);
    }
    m_blocks = std::move(loaded.m_blocks);
    return true;
}
