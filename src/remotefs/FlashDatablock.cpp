/*
 * Reads the trailer of a datablock and compares its checksum with one computed from the content.
 * The functions take a bare pointer and check no length, so the caller must supply the whole
 * block.
 */
#include "FlashDatablock.h"

#include "Crc32.h"
#include "LittleEndian.h"
#include "RemoteFsCategory.h"

#include <QDebug>

namespace FlashDatablock {

uint32_t computeChecksum(const uint8_t *block)
{
    // The first call covers 522 bytes, ending with the owner's low half; the second continues over
    // the whole owner.
    return Crc32::update(Crc32::compute(block, OwnerOffset + 2), block + OwnerOffset, 4);
}

uint32_t storedChecksum(const uint8_t *block)
{
    return LittleEndian::readU32(block + ChecksumOffset);
}

uint32_t owner(const uint8_t *block)
{
    return LittleEndian::readU32(block + OwnerOffset);
}

bool isErased(const uint8_t *block)
{
    for (size_t i = 0; i < Size; ++i)
        if (block[i] != 0xFF)
            return false;
    return true;
}

bool verifyChecksum(const uint8_t *block)
{
    const uint32_t stored = storedChecksum(block);
    const uint32_t computed = computeChecksum(block);
    if (stored == computed)
        return true;
    qCDebug(lcRemoteFs) << "SpiFlash datablock checksum fail!" << stored << computed;
    return false;
}

} // namespace FlashDatablock
