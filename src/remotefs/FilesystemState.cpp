/*
 * Converts the state record and its session slots between packed little-endian bytes and structs,
 * and answers lookups on the result. The fields pass through a sequential reader or writer, so the
 * order of the calls is the layout, and read() and write() must keep the same order. Neither
 * checks the content; isValid() is a separate step for the caller.
 */
#include "FilesystemState.h"

#include "LittleEndian.h"

#include <algorithm>

QString SessionSlot::nameText() const
{
    // The explicit length keeps fromUtf8 from running past a name without a NUL.
    const auto end = std::find(name.begin(), name.end(), uint8_t(0));
    return QString::fromUtf8(reinterpret_cast<const char *>(name.data()), int(end - name.begin()));
}

SessionSlot SessionSlot::read(const uint8_t *bytes48)
{
    LittleEndian::Reader r(bytes48, Size);
    SessionSlot s;
    s.sessionIndex = r.u32();
    r.bytes(s.name.data(), s.name.size());
    s.filetype = r.u32();
    s.reserved40 = r.u32();
    s.flags = r.u8();
    r.bytes(s.reserved45.data(), s.reserved45.size());
    return s;
}

void SessionSlot::write(uint8_t *bytes48) const
{
    LittleEndian::Writer w(bytes48, Size);
    w.u32(sessionIndex);
    w.bytes(name.data(), name.size());
    w.u32(filetype);
    w.u32(reserved40);
    w.u8(flags);
    w.bytes(reserved45.data(), reserved45.size());
}

bool FilesystemState::isReservedBlock(uint32_t block) const
{
    return std::find(reservedBlocks.begin(), reservedBlocks.end(), block) != reservedBlocks.end();
}

bool FilesystemState::isOpen(uint32_t sessionIndex) const
{
    // Without the in-use test, a default slot would count as session 0 being open.
    return std::any_of(sessionSlots.begin(), sessionSlots.end(),
        [sessionIndex](const SessionSlot &s) { return s.inUse() && s.sessionIndex == sessionIndex; });
}

FilesystemState FilesystemState::read(const uint8_t *bytes246)
{
    LittleEndian::Reader r(bytes246, Size);
    FilesystemState s;
    s.magic = r.u32();
    s.version = r.u16();
    s.sequence = r.u64();
    s.reserved14 = r.u32();
    s.headSector = r.u32();
    for (auto &b : s.reservedBlocks)
        b = r.u32();
    r.bytes(s.reserved38.data(), s.reserved38.size());
    s.previousState = r.u32();
    // Slots are addressed from the record's start, not through r: the last one begins at 54 + 3 *
    // 48 = 198 and ends at 246, the record's size.
    for (size_t k = 0; k < SlotCount; ++k)
        s.sessionSlots[k] = SessionSlot::read(bytes246 + 54 + k * SessionSlot::Size);
    return s;
}

void FilesystemState::write(uint8_t *bytes246) const
{
    LittleEndian::Writer w(bytes246, Size);
    w.u32(magic);
    w.u16(version);
    w.u64(sequence);
    w.u32(reserved14);
    w.u32(headSector);
    for (uint32_t b : reservedBlocks)
        w.u32(b);
    w.bytes(reserved38.data(), reserved38.size());
    w.u32(previousState);
    for (size_t k = 0; k < SlotCount; ++k)
        sessionSlots[k].write(bytes246 + 54 + k * SessionSlot::Size);
}
