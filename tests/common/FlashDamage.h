#pragma once

// A flash image damaged by hand, for the tests of what one bad session costs.

#include "Crc32.h"
#include "LittleEndian.h"
#include "VirtualFlash.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// Damages a flash image by hand: the state record that closed `session` gets a head sector in
// reserved block 1, as a corrupted record would, so the session's end can never be reached. The
// record's checksum is made right again, so that only the address is wrong.
inline bool putSessionEndInReservedBlock(const QString &image, uint32_t session)
{
    VirtualFlash flash;
    if (!flash.loadImage(image))
        return false;
    struct Record {
        uint32_t sector;
        uint64_t sequence;
        std::array<uint8_t, 528> bytes;
        bool inUse(uint32_t index) const
        {
            for (int k = 0; k < 4; ++k) {
                const uint8_t *slot = bytes.data() + 54 + 48 * k;
                if (LittleEndian::readU32(slot) == index && (slot[44] & 1) != 0)
                    return true;
            }
            return false;
        }
    };
    std::vector<Record> records;
    for (uint32_t block : flash.programmedBlocks())
        for (uint32_t k = 0; k < VirtualFlash::SectorsPerBlock; ++k) {
            Record r {block * VirtualFlash::SectorsPerBlock + k, 0, {}};
            flash.readSector(r.sector, r.bytes.data());
            if (LittleEndian::readU32(r.bytes.data() + 520) == 0xFFFFFFFFu
                && LittleEndian::readU32(r.bytes.data()) == 0xDA8B9265u) {
                r.sequence = LittleEndian::readU64(r.bytes.data() + 6);
                records.push_back(r);
            }
        }
    std::sort(records.begin(), records.end(), [](const Record &a, const Record &b) { return a.sequence < b.sequence; });
    for (size_t i = 1; i < records.size(); ++i) {
        if (!records[i - 1].inUse(session) || records[i].inUse(session))
            continue;
        Record &closing = records[i];
        LittleEndian::writeU32(closing.bytes.data() + 18, 1 * VirtualFlash::SectorsPerBlock + 17);
        LittleEndian::writeU32(closing.bytes.data() + 524,
            Crc32::update(Crc32::compute(closing.bytes.data(), 522), closing.bytes.data() + 520, 4));
        // Programming only clears bits: rewrite the record's whole block.
        const uint32_t block = closing.sector / VirtualFlash::SectorsPerBlock;
        std::vector<std::array<uint8_t, 528>> sectors(VirtualFlash::SectorsPerBlock);
        for (uint32_t k = 0; k < VirtualFlash::SectorsPerBlock; ++k)
            flash.readSector(block * VirtualFlash::SectorsPerBlock + k, sectors[k].data());
        sectors[closing.sector % VirtualFlash::SectorsPerBlock] = closing.bytes;
        flash.eraseBlock(block);
        for (uint32_t k = 0; k < VirtualFlash::SectorsPerBlock; ++k)
            flash.programSector(block * VirtualFlash::SectorsPerBlock + k, sectors[k].data());
        return flash.saveImage(image);
    }
    return false;
}

