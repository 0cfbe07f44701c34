#pragma once

// The firmware's side of the flash filesystem: lays sessions down on a VirtualFlash as the logger
// does, and answers the state export.
//
// Layout (all little-endian):
//   datablock (528 bytes): 520-byte payload, u32 owner (session index; StateOwner for state
//     records), u32 checksum = CRC over bytes 0..521 continued over bytes 520..523.
//   state record (first 246 bytes of a datablock payload): magic, version 1, rising sequence,
//     u32 next session index (firmware's own), headSector = the sector the record occupies,
//     the four reserved blocks (the third and fourth hold the bitmap), previousState = the sector
//     of the record before (0 = none), four session slots.
//   bitmap: one bit per page, set for every page of a block the log has used; both bitmap blocks
//     hold the same copy (chunk c of 16384 pages in page c of the block, data bytes only).
//   the log: a circle over all blocks but the reserved ones; entering a block erases it, so the
//     oldest data go first.
//
// Lifecycle: create() formats and writes the first record (or mount() finds the newest record on a
// loaded flash); openSession / logRevolutions / commit / closeSession write raw revolution blocks
// (the pulselog encoder's) and state records; exportState() is what the firmware answers for
// C2S_FlashGetState. A session's start is the record that first shows it in use, its end the record
// that first shows it closed.

#include "RlogBlockWriter.h"
#include "TimeTypes.h"
#include "VirtualFlash.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// How create() lays the filesystem out.
struct FlashFilesystemOptions {
    std::array<uint32_t, 4> reservedBlocks {0, 1, 2, 3}; // the third and fourth hold the bitmap
    int blockFormat = 2; // raw block format for new blocks
};

class FlashFilesystemWriter {
public:
    using Time = TimeTypes::Epoch1970::NanosI64;

    static constexpr uint32_t StateMagic = 0xDA8B9265;
    static constexpr uint16_t StateVersion = 1;
    static constexpr size_t StateSize = 246;
    static constexpr size_t PayloadSize = 520;
    static constexpr uint32_t StateOwner = 0xFFFFFFFF;
    static constexpr size_t SlotCount = 4;
    static constexpr uint32_t FiletypeRawLog = 1;
    static constexpr uint32_t NoSector = 0xFFFFFFFF;
    static constexpr uint32_t PagesPerBlock = 64;

    enum MountStatus : uint32_t {
        NotMounted = 0,
        Mounted = 1,
        NotFound = 2,
        HardwareError = 3,
        Inconsistent = 4
    };

    struct Slot {
        uint32_t sessionIndex = 0;
        QByteArray name; // UTF-8, at most 32 bytes
        uint32_t filetype = 0;
        bool inUse = false;
    };

    using Options = FlashFilesystemOptions;

    // What the firmware wrote for one session (kept when the journal is enabled).
    struct SessionRecord {
        uint32_t sessionIndex = 0;
        QString name;
        uint32_t startSector = NoSector; // the record that first shows it in use
        uint32_t endSector = NoSector; // the record that first shows it closed
        std::vector<QByteArray> blocks; // raw block payloads in the order written
    };

    explicit FlashFilesystemWriter(VirtualFlash &flash);

    // Formats the flash: erases every block, writes empty bitmaps and the first state record.
    // Progress goes from 0 to 65535. Returns 0 on success, 1 when the options are unusable.
    uint16_t create(const std::function<void(uint16_t)> &progress = {}, const Options &options = {});
    // Continues from the newest valid state record on the flash. False (status NotFound) when
    // there is none.
    bool mount();
    uint32_t mountStatus() const { return m_mountStatus; }
    bool isMounted() const { return m_mountStatus == Mounted; }

    // Opens a session in a free slot and commits. Returns its index, 0 when not mounted or when all
    // four slots are in use.
    uint32_t openSession(const QString &name);
    // Flushes its data, frees its slot and commits.
    bool closeSession(uint32_t sessionIndex);
    // Adds revolutions at a time to an open session's current raw block; a full block is written
    // and a new one begun. Times before the session's latest are taken as the latest.
    bool logRevolutions(uint32_t sessionIndex, Time time, uint32_t count);
    // The reading stored in blocks begun from now on.
    void setEnvironment(Rlog::EnvironmentReading reading) { m_reading = reading; }
    // Writes every open session's partial block and a state record.
    bool commit();
    // While inhibited nothing is written to the flash; data and a commit wait until released.
    void setWritesInhibited(bool inhibited);
    bool writesInhibited() const { return m_inhibited; }

    // The 528-byte export: u32 mount status, the current record (headSector = the write position),
    // two u32 extra values, zero fill.
    void exportState(uint8_t *out528) const;
    // The current state as a 246-byte record with the given head sector.
    void encodeState(uint8_t *out246, uint32_t headSector) const;

    uint32_t headSector() const { return m_head; }
    uint64_t sequence() const { return m_sequence; }
    uint32_t lastStateSector() const { return m_previousState; }
    uint32_t nextSessionIndex() const { return m_nextSessionIndex; }
    const std::array<Slot, SlotCount> &sessionSlots() const { return m_slots; }
    const std::array<uint32_t, 4> &reservedBlocks() const { return m_reserved; }
    // The first open session, 0 when none.
    uint32_t openSessionIndex() const;
    // Fraction of the log's blocks used so far, times 65535.
    uint16_t percentUsed() const;
    bool isReservedBlock(uint32_t block) const;
    // The log's next sector after s, passing over reserved blocks.
    uint32_t nextSector(uint32_t s) const;
    bool isPageMarked(uint32_t page) const { return (m_bitmap[page >> 3] >> (page & 7)) & 1; }

    void setJournalEnabled(bool enabled) { m_journalEnabled = enabled; }
    const std::map<uint32_t, SessionRecord> &journal() const { return m_journal; }

    VirtualFlash &flash() { return m_flash; }

private:
    struct OpenBlock {
        std::optional<RlogBlockWriter> writer;
        Time last;
    };
    struct Pending {
        QByteArray payload;
        uint32_t owner;
    };

    int slotOf(uint32_t sessionIndex) const;
    void resetRam();
    void flushBlock(size_t slot);
    void writeOrQueue(const QByteArray &payload, uint32_t owner);
    void writeDatablock(const uint8_t *payload, size_t size, uint32_t owner);
    void writeStateRecord();
    void prepareHeadBlock();
    void markBlockUsed(uint32_t block);
    void writeBitmaps();
    void readBitmap();

    VirtualFlash &m_flash;
    uint32_t m_mountStatus = NotMounted;
    std::array<uint32_t, 4> m_reserved {};
    int m_blockFormat = 2;
    uint64_t m_sequence = 0; // of the next record
    uint32_t m_head = 0;
    uint32_t m_previousState = 0;
    uint32_t m_nextSessionIndex = 1;
    std::array<Slot, SlotCount> m_slots {};
    std::array<Slot, SlotCount> m_recordedSlots {}; // as in the last record written
    std::array<OpenBlock, SlotCount> m_open {};
    Rlog::EnvironmentReading m_reading {3.6f, 20.0f};
    uint32_t m_currentBlock = NoSector; // the block the head writes into, erased when entered
    std::array<uint8_t, 131072 / 8> m_bitmap {};
    bool m_inhibited = false;
    bool m_commitPending = false;
    std::vector<Pending> m_pending;
    bool m_journalEnabled = false;
    std::map<uint32_t, SessionRecord> m_journal;
};
