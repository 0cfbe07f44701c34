/*
 * Writes a log-structured file system into a simulated flash. Revolutions collect in one open
 * block per session; full or flushed blocks go to the sector at m_head, which moves forward, wraps
 * at the end and steps over the reserved blocks. State records go into the same log and hold the
 * session slots and a rising sequence number, so mount finds the newest by scanning. While writes
 * are inhibited, data blocks queue in RAM and state records shrink to one pending flag. A
 * successful create or mount has to come before a session can be opened.
 */
#include "FlashFilesystemWriter.h"

#include "Crc32.h"
#include "LittleEndian.h"
#include "PacketResponses.h"

#include <algorithm>
#include <cstring>

namespace {

// The comparison in logRevolutions is strict, so a pause of exactly ten minutes still continues
// the block.
constexpr int64_t NewBlockAfterIdleNanos = 10LL * 60 * 1000000000; // a long pause starts a new block
// A slot takes 4 + 32 + 4 + 4 + 1 + 3 = 48 bytes: index, name, file type, zero word, flag and
// padding. encodeState must write exactly this many.
constexpr size_t SlotSize = 48;
constexpr size_t NameSize = 32;
// The fields ahead of the slots take 4 + 2 + 8 + 4 + 4 + 16 + 12 + 4 = 54 bytes. mount jumps
// straight to this offset, so a change to the front of encodeState has to change it too.
constexpr size_t SlotsOffset = 54;

// UTF-8 cut to at most NameSize bytes without splitting a character.
QByteArray slotName(const QString &name)
{
    QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= int(NameSize))
        return utf8;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the cut moves back until it stands on
    // the start of a character. With 31 ASCII letters and a two-byte character, byte 32 is a
    // continuation, the cut moves to 31 and the whole character is dropped.
    int cut = int(NameSize);
    while (cut > 0 && (uint8_t(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return utf8.left(cut);
}

// writeDatablock stores this value and mount compares against it, so a change here makes existing
// state records unrecognisable.
uint32_t datablockChecksum(const uint8_t *block)
{
    return Crc32::update(Crc32::compute(block, 522), block + 520, 4);
}

} // namespace

FlashFilesystemWriter::FlashFilesystemWriter(VirtualFlash &flash)
    : m_flash(flash)
{
}

// Forgets everything known about the medium, including open blocks and queued writes that have not
// reached the flash. Session numbering starts at 1 because 0 means no session. The reserved
// blocks, the block format and the inhibit flag are not touched.
void FlashFilesystemWriter::resetRam()
{
    m_sequence = 1;
    m_head = 0;
    m_previousState = 0;
    m_nextSessionIndex = 1;
    m_slots = {};
    m_recordedSlots = {};
    m_open = {};
    m_currentBlock = NoSector;
    m_bitmap.fill(0);
    m_pending.clear();
    m_commitPending = false;
    m_journal.clear();
}

uint16_t FlashFilesystemWriter::create(const std::function<void(uint16_t)> &progress, const Options &options)
{
    // The layout is checked in full before the first erase, so a refused create leaves the old
    // contents in place. Reserved blocks must lie inside the flash and differ from one another.
    for (size_t i = 0; i < options.reservedBlocks.size(); ++i) {
        if (options.reservedBlocks[i] >= VirtualFlash::BlockCount)
            return Network::FlashCreateResult::Status_HardwareError; // no such layout
        for (size_t j = 0; j < i; ++j)
            if (options.reservedBlocks[i] == options.reservedBlocks[j])
                return Network::FlashCreateResult::Status_HardwareError; // no such layout
    }
    if (progress)
        progress(0);
    for (uint32_t b = 0; b < VirtualFlash::BlockCount; ++b) {
        m_flash.eraseBlock(b);
        // Progress runs from 0 to 65535 and is reported after every 64th block. Multiplying in 64
        // bits keeps the product from overflowing.
        if (progress && (b + 1) % 64 == 0)
            progress(uint16_t(uint64_t(b + 1) * 65535 / VirtualFlash::BlockCount));
    }
    resetRam();
    m_reserved = options.reservedBlocks;
    m_blockFormat = options.blockFormat;
    m_mountStatus = Mounted;
    // The log starts in the first block that is not reserved.
    m_head = nextSector(VirtualFlash::SectorCount - 1);
    // The bitmaps need m_reserved, which was set above. The state record comes last and is what
    // makes the new file system visible to mount.
    writeBitmaps();
    writeStateRecord();
    return Network::FlashCreateResult::Status_Success;
}

// Restores the state from the valid record with the highest sequence number. Without one it
// returns false and leaves the status at NotFound, with the RAM state already cleared.
bool FlashFilesystemWriter::mount()
{
    resetRam();
    m_mountStatus = NotFound;
    std::array<uint8_t, VirtualFlash::SectorSize> s;
    uint32_t best = NoSector;
    uint64_t bestSequence = 0;
    for (uint32_t block : m_flash.programmedBlocks()) {
        for (uint32_t k = 0; k < VirtualFlash::SectorsPerBlock; ++k) {
            const uint32_t sector = block * VirtualFlash::SectorsPerBlock + k;
            m_flash.readSector(sector, s.data());
            // Owner, magic, version and checksum must all match, so data blocks and half-written
            // sectors are passed over.
            if (LittleEndian::readU32(s.data() + 520) != StateOwner
                || LittleEndian::readU32(s.data()) != StateMagic
                || LittleEndian::readU16(s.data() + 4) != StateVersion
                || LittleEndian::readU32(s.data() + 524) != datablockChecksum(s.data()))
                continue;
            const uint64_t sequence = LittleEndian::readU64(s.data() + 6);
            if (best == NoSector || sequence > bestSequence) {
                best = sector;
                bestSequence = sequence;
            }
        }
    }
    if (best == NoSector)
        return false;

    // The scan reused the buffer for later sectors, so the winning record has to be read again.
    m_flash.readSector(best, s.data());
    LittleEndian::Reader r(s.data(), StateSize);
    r.skip(6);
    // Continues one above the record found, so that the next record outranks it.
    m_sequence = r.u64() + 1;
    m_nextSessionIndex = r.u32();
    r.skip(4); // headSector: the record's own place
    for (uint32_t &b : m_reserved)
        b = r.u32();
    for (size_t k = 0; k < SlotCount; ++k) {
        LittleEndian::Reader sr(s.data() + SlotsOffset + k * SlotSize, SlotSize);
        Slot &slot = m_slots[k];
        slot.sessionIndex = sr.u32();
        QByteArray name(int(NameSize), '\0');
        sr.bytes(name.data(), NameSize);
        // Cuts the name at its first zero. A name of the full 32 bytes has none; find then returns
        // the end and the whole name is kept.
        slot.name = name.left(int(std::find(name.begin(), name.end(), '\0') - name.begin()));
        slot.filetype = sr.u32();
        sr.skip(4);
        slot.inUse = (sr.u8() & 1) != 0;
    }
    m_recordedSlots = m_slots;
    // Writing resumes in the sector after the record, and the next record will point back to this
    // one.
    m_previousState = best;
    m_head = nextSector(best);
    // The record's block was entered (and erased) before it was written; a head in the next
    // block enters that one afresh.
    m_currentBlock = (m_head >> 8) == (best >> 8) ? (best >> 8) : NoSector;
    if (m_nextSessionIndex == 0)
        m_nextSessionIndex = 1;
    readBitmap();
    m_mountStatus = Mounted;
    return true;
}

bool FlashFilesystemWriter::isReservedBlock(uint32_t block) const
{
    return std::find(m_reserved.begin(), m_reserved.end(), block) != m_reserved.end();
}

// Gives the sector after s, wrapping to 0 and passing over reserved blocks. The shift by 8 relies
// on 256 sectors per block. With block 5 reserved, sector 1279 is followed by 1536, the start of
// block 6, instead of 1280. The search ends only if at least one block is not reserved.
uint32_t FlashFilesystemWriter::nextSector(uint32_t s) const
{
    uint32_t r = s + 1 >= VirtualFlash::SectorCount ? 0 : s + 1;
    if (!isReservedBlock(r >> 8))
        return r;
    uint32_t block = r >> 8;
    while (isReservedBlock(block))
        block = block + 1 >= VirtualFlash::BlockCount ? 0 : block + 1;
    return block * VirtualFlash::SectorsPerBlock;
}

// The in-use test is needed because a closed slot keeps its old session index.
int FlashFilesystemWriter::slotOf(uint32_t sessionIndex) const
{
    for (size_t k = 0; k < SlotCount; ++k)
        if (m_slots[k].inUse && m_slots[k].sessionIndex == sessionIndex)
            return int(k);
    return -1;
}

// With several sessions open, the one in the lowest slot is returned, not the oldest; 0 means
// none.
uint32_t FlashFilesystemWriter::openSessionIndex() const
{
    for (const Slot &s : m_slots)
        if (s.inUse)
            return s.sessionIndex;
    return 0;
}

// Returns 0 when nothing is mounted or all slots are taken. On success the commit records the new
// session and also flushes the open blocks of the other sessions.
uint32_t FlashFilesystemWriter::openSession(const QString &name)
{
    if (!isMounted())
        return 0;
    const auto free = std::find_if(m_slots.begin(), m_slots.end(), [](const Slot &s) { return !s.inUse; });
    if (free == m_slots.end())
        return 0;
    const uint32_t index = m_nextSessionIndex++;
    // 0 stands for no session and StateOwner marks state records in the owner field, so neither
    // may become a session index.
    if (m_nextSessionIndex == 0 || m_nextSessionIndex == StateOwner)
        m_nextSessionIndex = 1;
    *free = Slot {index, slotName(name), FiletypeRawLog, true};
    m_open[size_t(free - m_slots.begin())] = OpenBlock {};
    if (m_journalEnabled) {
        SessionRecord &rec = m_journal[index];
        rec.sessionIndex = index;
        rec.name = QString::fromUtf8(free->name);
    }
    commit();
    return index;
}

bool FlashFilesystemWriter::closeSession(uint32_t sessionIndex)
{
    const int k = slotOf(sessionIndex);
    if (k < 0)
        return false;
    // The flush must come before the flag is cleared, because commit flushes only slots in use and
    // would leave the last revolutions behind.
    flushBlock(size_t(k));
    // The slot keeps the index of the closed session; only the in-use flag goes.
    m_slots[size_t(k)].inUse = false;
    commit();
    return true;
}

// Returns whether the session is open; a count of 0 changes nothing. Revolutions that do not fit
// the current block continue in a new one with the same time.
bool FlashFilesystemWriter::logRevolutions(uint32_t sessionIndex, Time time, uint32_t count)
{
    const int k = slotOf(sessionIndex);
    if (k < 0 || count == 0)
        return k >= 0;
    OpenBlock &ob = m_open[size_t(k)];
    // Time within an open block never runs backwards: an earlier time, as after a clock change, is
    // moved up to the last one logged.
    if (ob.writer && time < ob.last)
        time = ob.last;
    if (ob.writer && (time - ob.last).nanos > NewBlockAfterIdleNanos)
        flushBlock(size_t(k));
    if (!ob.writer)
        ob.writer.emplace(m_blockFormat, time, m_reading, time);
    uint32_t stored = ob.writer->addPulses(time, count);
    // If 7 of 10 pulses fitted, the block is flushed and the other 3 are offered to a fresh one.
    // The break prevents an endless loop when even a fresh block takes none.
    while (stored < count) {
        flushBlock(size_t(k));
        ob.writer.emplace(m_blockFormat, time, m_reading, time);
        const uint32_t more = ob.writer->addPulses(time, count - stored);
        if (more == 0)
            break;
        stored += more;
    }
    ob.last = time;
    return true;
}

// Ends the slot's open block, and the next revolution starts another. A writer without content is
// dropped without using a sector. The journal receives the payload here, even if the flash write
// has to wait in the queue.
void FlashFilesystemWriter::flushBlock(size_t slot)
{
    OpenBlock &ob = m_open[slot];
    if (!ob.writer)
        return;
    if (!ob.writer->isEmpty()) {
        const QByteArray payload = ob.writer->block();
        const uint32_t owner = m_slots[slot].sessionIndex;
        if (m_journalEnabled)
            m_journal[owner].blocks.push_back(payload);
        writeOrQueue(payload, owner);
    }
    ob.writer.reset();
}

// Flushing first puts the data ahead of the state record in the log. While writes are inhibited
// this still returns true, although nothing is on flash yet; repeated commits then collapse into
// one record.
bool FlashFilesystemWriter::commit()
{
    if (!isMounted())
        return false;
    for (size_t k = 0; k < SlotCount; ++k)
        if (m_slots[k].inUse)
            flushBlock(k);
    if (m_inhibited) {
        m_commitPending = true;
        return true;
    }
    writeStateRecord();
    return true;
}

void FlashFilesystemWriter::setWritesInhibited(bool inhibited)
{
    if (inhibited == m_inhibited)
        return;
    m_inhibited = inhibited;
    if (inhibited)
        return;
    // On release, blocks go out in the order they were queued, followed by at most one state
    // record showing the slots as they are now. Calling writeDatablock directly leaves m_pending
    // unchanged during the loop.
    for (const Pending &p : m_pending)
        writeDatablock(
            reinterpret_cast<const uint8_t *>(p.payload.constData()), size_t(p.payload.size()), p.owner);
    m_pending.clear();
    if (m_commitPending) {
        m_commitPending = false;
        writeStateRecord();
    }
}

void FlashFilesystemWriter::writeOrQueue(const QByteArray &payload, uint32_t owner)
{
    if (m_inhibited)
        m_pending.push_back(Pending {payload, owner});
    else
        writeDatablock(reinterpret_cast<const uint8_t *>(payload.constData()), size_t(payload.size()), owner);
}

// Erases a block at the moment the head enters it, since sectors can be programmed only after an
// erase. Once the log has wrapped, this is where the old contents of a block are lost.
void FlashFilesystemWriter::prepareHeadBlock()
{
    const uint32_t block = m_head >> 8;
    if (block == m_currentBlock)
        return;
    m_flash.eraseBlock(block);
    markBlockUsed(block);
    m_currentBlock = block;
}

// Builds one sector with the payload in front, the owner at 520 and the checksum at 524. The owner
// is set before the checksum because the checksum covers it. Short payloads are followed by zeros.
void FlashFilesystemWriter::writeDatablock(const uint8_t *payload, size_t size, uint32_t owner)
{
    std::array<uint8_t, VirtualFlash::SectorSize> block;
    block.fill(0);
    std::memcpy(block.data(), payload, std::min(size, PayloadSize));
    LittleEndian::writeU32(block.data() + 520, owner);
    LittleEndian::writeU32(block.data() + 524, datablockChecksum(block.data()));
    // This must run before programming, as it may erase the very block that m_head points into.
    prepareHeadBlock();
    m_flash.programSector(m_head, block.data());
    m_head = nextSector(m_head);
}

// Field order and widths are the on-flash format that mount reads back. exportState uses it too,
// so it must stay free of side effects.
void FlashFilesystemWriter::encodeState(uint8_t *out246, uint32_t headSector) const
{
    LittleEndian::Writer w(out246, StateSize);
    w.u32(StateMagic);
    w.u16(StateVersion);
    w.u64(m_sequence);
    w.u32(m_nextSessionIndex);
    w.u32(headSector);
    for (uint32_t b : m_reserved)
        w.u32(b);
    w.zeros(12);
    w.u32(m_previousState);
    for (const Slot &s : m_slots) {
        w.u32(s.sessionIndex);
        std::array<uint8_t, NameSize> name {};
        std::memcpy(name.data(), s.name.constData(), std::min<size_t>(size_t(s.name.size()), NameSize));
        w.bytes(name.data(), name.size());
        w.u32(s.filetype);
        w.u32(0);
        w.u8(s.inUse ? 1 : 0);
        w.zeros(3);
    }
}

void FlashFilesystemWriter::writeStateRecord()
{
    // previousState 0 means "none", so no record may sit at sector 0.
    if (m_head == 0)
        m_head = nextSector(m_head);
    // Kept aside because writeDatablock moves m_head on, while the journal and the next record's
    // back link need the place of this one.
    const uint32_t at = m_head;
    std::array<uint8_t, PayloadSize> payload {};
    encodeState(payload.data(), at);
    writeDatablock(payload.data(), payload.size(), StateOwner);
    if (m_journalEnabled) {
        for (size_t k = 0; k < SlotCount; ++k) {
            const Slot &now = m_slots[k];
            const Slot &before = m_recordedSlots[k];
            // Compares the slots with those of the previous record. If session 4 closed and
            // session 5 took its slot between two records, this record is both the end of 4 and
            // the start of 5.
            const bool same = now.inUse && before.inUse && now.sessionIndex == before.sessionIndex;
            if (now.inUse && !same && m_journal.count(now.sessionIndex))
                m_journal[now.sessionIndex].startSector = at;
            if (before.inUse && !same && m_journal.count(before.sessionIndex))
                m_journal[before.sessionIndex].endSector = at;
        }
    }
    m_recordedSlots = m_slots;
    // Updated only after writing, so the record held the link to its predecessor and the next one
    // gets a higher sequence number.
    m_previousState = at;
    ++m_sequence;
}

// Produces the status in the first 4 bytes and a state record from offset 4, built from RAM
// without writing to flash. NotMounted is reported as NotFound.
void FlashFilesystemWriter::exportState(uint8_t *out528) const
{
    std::memset(out528, 0, VirtualFlash::SectorSize);
    LittleEndian::writeU32(out528,
        isMounted()                       ? uint32_t(Mounted)
            : m_mountStatus == NotMounted ? uint32_t(NotFound)
                                          : m_mountStatus);
    if (isMounted()) {
        encodeState(out528 + 4, m_head);
    } else {
        // A valid but empty record, so that the utility reports the status rather than a format error.
        LittleEndian::writeU32(out528 + 4, StateMagic);
        LittleEndian::writeU16(out528 + 8, StateVersion);
    }
}

// The result is a fraction of 65535, not a percentage: half the blocks in use gives 32767. One
// page per block is enough to test because markBlockUsed marks whole blocks. The four reserved
// blocks are left out of both the count and the total.
uint16_t FlashFilesystemWriter::percentUsed() const
{
    uint32_t used = 0;
    for (uint32_t b = 0; b < VirtualFlash::BlockCount; ++b)
        if (!isReservedBlock(b) && isPageMarked(b * PagesPerBlock))
            ++used;
    const uint32_t total = VirtualFlash::BlockCount - 4;
    return uint16_t(std::min<uint64_t>(65535, uint64_t(used) * 65535 / total));
}

void FlashFilesystemWriter::markBlockUsed(uint32_t block)
{
    const uint32_t firstByte = block * PagesPerBlock / 8;
    bool changed = false;
    for (uint32_t i = 0; i < PagesPerBlock / 8; ++i) {
        // Checked before the byte is overwritten. A block that was already marked, as after a
        // wrap, then causes no rewrite of the bitmap copies.
        changed = changed || m_bitmap[firstByte + i] != 0xFF;
        m_bitmap[firstByte + i] = 0xFF;
    }
    if (changed)
        writeBitmaps();
}

void FlashFilesystemWriter::writeBitmaps()
{
    // Setting bits needs an erase; one copy is rewritten after the other so that one always holds.
    std::array<uint8_t, VirtualFlash::SectorSize> sector;
    for (size_t copy = 2; copy < 4; ++copy) {
        const uint32_t block = m_reserved[copy];
        m_flash.eraseBlock(block);
        for (uint32_t chunk = 0; chunk < 8; ++chunk) {
            for (uint32_t k = 0; k < 4; ++k) {
                sector.fill(0xFF);
                // Each sector holds 512 bitmap bytes and is 0xFF beyond them. Chunk 3 with k = 2
                // takes the bytes from 3 * 2048 + 2 * 512 = 7168 and goes to sector 14 of the
                // block.
                std::memcpy(sector.data(), m_bitmap.data() + chunk * 2048 + k * 512, 512);
                m_flash.programSector(block * VirtualFlash::SectorsPerBlock + chunk * 4 + k, sector.data());
            }
        }
    }
}

// Reads the copy in m_reserved[2] with the same chunk arithmetic as writeBitmaps, so the two must
// change together. mount has to restore m_reserved first.
void FlashFilesystemWriter::readBitmap()
{
    std::array<uint8_t, VirtualFlash::SectorSize> sector;
    for (uint32_t chunk = 0; chunk < 8; ++chunk)
        for (uint32_t k = 0; k < 4; ++k) {
            m_flash.readSector(m_reserved[2] * VirtualFlash::SectorsPerBlock + chunk * 4 + k, sector.data());
            std::memcpy(m_bitmap.data() + chunk * 2048 + k * 512, sector.data(), 512);
        }
}
