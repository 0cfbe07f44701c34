#pragma once

// The logger's filesystem state record and the exported state, little-endian and packed.
//
// FilesystemState (246 bytes): 0 magic 0xDA8B9265, 4 u16 version (1), 6 u64 sequence, 14 u32
// reserved, 18 u32 headSector, 22 4 x u32 reservedBlocks (the third and fourth are the bitmap
// blocks), 38 12 reserved bytes, 50 u32 previousState (0 = none), 54 four SessionSlots.
// SessionSlot (48 bytes): 0 u32 sessionIndex, 4 32-byte UTF-8 name (NUL-padded), 36 u32 filetype,
// 40 u32 reserved, 44 u8 flags (bit 0 in use), 45 3 reserved bytes.
// Exported state (528 bytes): 0 u32 mount status, 4 the state record, 250 u32 and 254 u32 extra values.
// Reserved fields are carried as they are.

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

struct SessionSlot {
    static constexpr size_t Size = 48;
    static constexpr size_t NameSize = 32;
    static constexpr uint8_t FlagInUse = 0x01;
    static constexpr uint32_t FiletypeRawLog = 1;

    uint32_t sessionIndex = 0;
    std::array<uint8_t, NameSize> name {};
    uint32_t filetype = 0;
    uint32_t reserved40 = 0;
    uint8_t flags = 0;
    std::array<uint8_t, 3> reserved45 {};

    bool inUse() const { return (flags & FlagInUse) != 0; }
    // UTF-8 up to the first NUL (all 32 bytes when there is none).
    QString nameText() const;

    static SessionSlot read(const uint8_t *bytes48);
    void write(uint8_t *bytes48) const;
};

struct FilesystemState {
    static constexpr size_t Size = 246;
    static constexpr uint32_t Magic = 0xDA8B9265;
    static constexpr uint16_t Version = 1;
    static constexpr size_t SlotCount = 4;
    static constexpr uint32_t NoHead = 0xFFFFFFFF;

    uint32_t magic = 0;
    uint16_t version = 0;
    uint64_t sequence = 0;
    uint32_t reserved14 = 0;
    uint32_t headSector = 0;
    std::array<uint32_t, 4> reservedBlocks {};
    std::array<uint8_t, 12> reserved38 {};
    uint32_t previousState = 0;
    std::array<SessionSlot, SlotCount> sessionSlots {};

    bool isValid() const { return magic == Magic && version == Version; }
    bool isReservedBlock(uint32_t block) const;
    // True when one of the in-use slots holds this session.
    bool isOpen(uint32_t sessionIndex) const;

    static FilesystemState read(const uint8_t *bytes246);
    void write(uint8_t *bytes246) const;
};

namespace ExportedState {
constexpr size_t Size = 528;
constexpr size_t MountStatusOffset = 0;
constexpr size_t StateOffset = 4;
constexpr size_t Extra1Offset = 250;
constexpr size_t Extra2Offset = 254;

// Mount status values.
constexpr uint32_t Mounted = 1;
constexpr uint32_t NotFound = 2;
constexpr uint32_t HardwareError = 3;
constexpr uint32_t Inconsistent = 4;
} // namespace ExportedState
