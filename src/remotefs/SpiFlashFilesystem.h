#pragma once

// The logger's on-flash filesystem as seen through sector reads: a circular log of datablocks with
// state records chained backwards by previousState, reserved blocks that never hold session data,
// and a free-space bitmap (one bit per page) kept in two bitmap blocks.
//
//   importState(export)  -> mountStatus (1 = mounted) and the current state record
//   loadPage(p)          -> bitmap check, then the page in sector order in the page buffer
//   next/previousDatablock(cursor) -> one step of a session's sectors
//   scanSessions(visitor) -> the starts and ends of the sessions, from the state records
//   findSessionStart/EndTime(entry) -> the first and last time stamps of a session
//
// One object per mount; it derives from its sector reader (Adapter: a FlashIO) so that the reader's
// cache and the filesystem's buffers live and die together. Worker thread only.

#include "FilesystemState.h"
#include "FlashDatablock.h"
#include "FlashReadResult.h"
#include "LittleEndian.h"
#include "RemoteFsCategory.h"
#include "RlogBlockReader.h"

#include <QDateTime>
#include <QDebug>
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

struct DatablockCursor {
    uint32_t sessionIndex = 0;
    uint32_t cursor = 0; // offset528 of the next sector to look at
    uint32_t stop = 0; // offset528 where the walk ends (not visited)
    // Sectors passed so far: a stop that can never be met (in a reserved block, or beyond the
    // flash) ends the walk with StepError after one lap instead of circling for ever.
    uint32_t passed = 0;
    // Pages after the current one whose sectors are asked for ahead while reading (a download
    // reads on to its stop; a lookup that wants one block does not).
    uint32_t readAheadPages = 0;
};

enum DatablockStep {
    StepError = 0, // not mounted, or a page read failed
    StepSkipped = 1, // an unreadable page or a bad checksum: call again
    StepFound = 2, // a datablock of the session
    StepPageDone = 3, // the cursor left the loaded page: call again
    StepEnd = 4, // the cursor reached the stop sector
};

// What the session scan reports; returning false stops the walk.
class SessionScanVisitor {
public:
    virtual ~SessionScanVisitor() = default;
    virtual bool onSessionEnd(uint32_t endSector, const SessionSlot &slot) = 0;
    virtual bool onSessionStart(uint32_t startSector, const SessionSlot &slot) = 0;
};

// The start and end of one listed session, as the time lookups need them.
struct SessionSpan {
    uint32_t sessionIndex = 0;
    uint32_t startSector = 0;
    uint32_t endSector = 0;
};

template <class Ecc, class Adapter> class SpiFlashFilesystem : public Adapter {
public:
    // One bitmap page (2048 bytes) has a bit for each of 16384 pages: page p is bit p % 16384
    // of bitmap page p / 16384.
    static constexpr size_t BitmapPagesPerChunk = 16384;
    static constexpr uint32_t BitmapChunkShift = 14;
    static constexpr uint32_t BitmapChunkMask = BitmapPagesPerChunk - 1;
    static_assert(size_t(1) << BitmapChunkShift == BitmapPagesPerChunk);
    static constexpr uint32_t MaxReadAheadPages = 8;

    template <class... Args>
    explicit SpiFlashFilesystem(Args &&...args)
        : Adapter(std::forward<Args>(args)...)
    {
        clearState();
    }

    // Installs an exported state (ExportedState::Size bytes; shorter input is zero-extended).
    // Returns the mount status and its message.
    std::pair<uint32_t, QString> importState(const uint8_t *exportBytes, size_t size)
    {
        std::array<uint8_t, ExportedState::Size> bytes {};
        std::memcpy(bytes.data(), exportBytes, std::min(size, bytes.size()));
        clearState();
        m_mountStatus = LittleEndian::readU32(bytes.data() + ExportedState::MountStatusOffset);
        m_extra1 = LittleEndian::readU32(bytes.data() + ExportedState::Extra1Offset);
        m_state = FilesystemState::read(bytes.data() + ExportedState::StateOffset);
        m_extra2 = LittleEndian::readU32(bytes.data() + ExportedState::Extra2Offset);
        QString message;
        if (m_state.isValid()) {
            switch (m_mountStatus) {
            case ExportedState::NotFound:
                message = QStringLiteral("Filesystem could not be found.");
                break;
            case ExportedState::HardwareError:
                message = QStringLiteral("Hardware or communication error.");
                break;
            case ExportedState::Inconsistent:
                message = QStringLiteral("Filesystem is inconsistent.");
                break;
            default:
                break;
            }
        } else {
            clearState();
            m_mountStatus = ExportedState::Inconsistent;
            message = QStringLiteral("Filesystem state import failed (old version?)");
        }
        qCDebug(lcRemoteFs).noquote() << "Filesystem import status :" << m_mountStatus << message;
        return {m_mountStatus, message};
    }

    uint32_t mountStatus() const { return m_mountStatus; }
    bool isMounted() const { return m_mountStatus == ExportedState::Mounted; }
    const FilesystemState &state() const { return m_state; }
    uint32_t extraValue1() const { return m_extra1; }
    uint32_t extraValue2() const { return m_extra2; }
    int32_t cachedPage() const { return m_cachedPage; }
    int32_t bitmapChunk() const { return m_bitmapChunk; }

    // The next sector of the circular log, passing over reserved blocks.
    uint32_t nextSector(uint32_t s) const
    {
        uint32_t r = s >= Ecc::LastSector ? 0 : s + 1;
        uint32_t block = Ecc::blockOfSector(r);
        if (!m_state.isReservedBlock(block))
            return r;
        for (uint32_t n = 0; n < Ecc::BlockCount && m_state.isReservedBlock(block); ++n)
            block = block + 1 >= Ecc::BlockCount ? 0 : block + 1;
        return block * Ecc::SectorsPerBlock;
    }

    uint32_t previousSector(uint32_t s) const
    {
        uint32_t r = s == 0 ? Ecc::LastSector : s - 1;
        uint32_t block = Ecc::blockOfSector(r);
        if (!m_state.isReservedBlock(block))
            return r;
        for (uint32_t n = 0; n < Ecc::BlockCount && m_state.isReservedBlock(block); ++n)
            block = block == 0 ? Ecc::BlockCount - 1 : block - 1;
        return block * Ecc::SectorsPerBlock + Ecc::SectorsPerBlock - 1;
    }

    // False for a sector that no walk can meet: one in a reserved block, or beyond the flash.
    bool isReachable(uint32_t sector) const
    {
        return sector <= Ecc::LastSector && !m_state.isReservedBlock(Ecc::blockOfSector(sector));
    }
    // True when the walk has gone once round the flash (every sector outside the reserved blocks)
    // without meeting its stop.
    bool isLapComplete(const DatablockCursor &c) const
    {
        const auto &r = m_state.reservedBlocks;
        uint32_t reserved = 0;
        for (size_t i = 0; i < r.size(); ++i)
            reserved += r[i] < Ecc::BlockCount && std::find(r.begin(), r.begin() + i, r[i]) == r.begin() + i;
        return c.passed >= (Ecc::BlockCount - reserved) * Ecc::SectorsPerBlock;
    }

    // Loads page p into the page buffer (in sector order) unless the bitmap marks it empty.
    FlashReadResult loadPage(uint32_t p)
    {
        if (int64_t(p) == m_cachedPage)
            return FlashReadResult::Ok;
        const int32_t chunk = int32_t(p >> BitmapChunkShift);
        if (chunk != m_bitmapChunk) {
            const uint32_t block = m_bitmapToggle ? m_state.reservedBlocks[3] : m_state.reservedBlocks[2];
            m_bitmapToggle = !m_bitmapToggle;
            m_bitmapChunk = -1;
            const FlashReadResult r
                = this->readPage(block * Ecc::PagesPerBlock + uint32_t(chunk), m_bitmap.data());
            if (r == FlashReadResult::Failed)
                return FlashReadResult::Failed;
            if (r == FlashReadResult::Unreadable)
                m_bitmap.fill(0xFF);
            m_bitmapChunk = chunk;
        }
        if (((m_bitmap[(p & BitmapChunkMask) >> 3] >> (p & 7)) & 1) == 0)
            return FlashReadResult::Unreadable;
        m_cachedPage = -1;
        const FlashReadResult r = this->readPage(p, m_page.data());
        if (r != FlashReadResult::Unreadable && r != FlashReadResult::Failed) {
            toSectorOrder(m_page.data());
            m_cachedPage = int32_t(p);
        }
        return r;
    }

    // The loaded page's datablock k (0..3), sector order.
    const uint8_t *pageDatablock(uint32_t k) const { return m_page.data() + k * Ecc::SectorSize; }

    // One step forward through a session's sectors, from cursor up to (not including) stop. For
    // StepFound, *found points at the datablock in the page buffer until the next page load.
    DatablockStep nextDatablock(DatablockCursor &c, const uint8_t **found = nullptr)
    {
        return step(c, found, &SpiFlashFilesystem::nextSector);
    }
    // The same backwards: from cursor = end down to (not including) stop = start.
    DatablockStep previousDatablock(DatablockCursor &c, const uint8_t **found = nullptr)
    {
        return step(c, found, &SpiFlashFilesystem::previousSector);
    }

    // Walks the state records from the exported state back to the oldest one still on the flash.
    // Returns 0 when the walk completed or the visitor stopped it, 1 on a read failure.
    int scanSessions(SessionScanVisitor &visitor, bool includeOpen)
    {
        const FilesystemState &s = m_state;
        auto skip = [&](const SessionSlot &slot) { return !includeOpen && s.isOpen(slot.sessionIndex); };

        for (const SessionSlot &slot : s.sessionSlots)
            if (slot.inUse() && !visitor.onSessionEnd(s.headSector, slot))
                return 0;

        FilesystemState cur = s;
        std::array<uint8_t, Ecc::SectorSize> sector;
        while (cur.previousState != 0) {
            const FlashReadResult r = this->readSector528(cur.previousState, sector.data());
            if (r == FlashReadResult::Failed)
                return 1;
            if (r == FlashReadResult::Unreadable)
                break;
            if (FlashDatablock::isErased(sector.data()) || !FlashDatablock::verifyChecksum(sector.data()))
                break;
            if (LittleEndian::readU32(sector.data()) != FilesystemState::Magic)
                break;
            const FilesystemState rec = FilesystemState::read(sector.data());
            if (rec.sequence >= cur.sequence)
                break;
            for (size_t k = 0; k < FilesystemState::SlotCount; ++k) {
                const SessionSlot &cE = cur.sessionSlots[k];
                const SessionSlot &rE = rec.sessionSlots[k];
                const bool sameSession = cE.inUse() && rE.inUse() && cE.sessionIndex == rE.sessionIndex;
                if (cE.inUse() && !sameSession && !skip(cE) && !visitor.onSessionStart(cur.headSector, cE))
                    return 0;
                if (rE.inUse() && !sameSession && !skip(rE) && !visitor.onSessionEnd(cur.headSector, rE))
                    return 0;
            }
            cur = rec;
        }

        for (const SessionSlot &slot : cur.sessionSlots)
            if (!skip(slot) && !visitor.onSessionStart(cur.headSector, slot))
                break;
        return 0;
    }

    // Asks ahead for the sectors of these pages, in this order, leaving out pages the loaded
    // bitmap marks empty (they are never read).
    void readPagesAhead(const std::vector<uint32_t> &pages)
    {
        std::vector<uint32_t> plan;
        plan.reserve(pages.size() * Ecc::SectorsPerPage);
        for (const uint32_t p : pages) {
            if (int32_t(p >> BitmapChunkShift) == m_bitmapChunk
                && ((m_bitmap[(p & BitmapChunkMask) >> 3] >> (p & 7)) & 1) == 0)
                continue;
            for (uint32_t k = 0; k < Ecc::SectorsPerPage; ++k)
                plan.push_back(p * Ecc::SectorsPerPage + k);
        }
        this->readAhead(plan.data(), plan.size());
    }

    // The base time of the session's first datablock; invalid when it is not a valid raw block, when
    // no datablock is found before an error, a skipped sector or the end, or on cancel.
    QDateTime findSessionStartTime(const SessionSpan &span, const std::atomic<bool> &cancel)
    {
        return firstBlockTime({span.sessionIndex, span.startSector, span.endSector}, cancel,
            &SpiFlashFilesystem::nextDatablock, [](RlogBlockReader &r) { return r.baseTimeTenths() * 100; });
    }

    // The last time stamp of the session's last datablock (its base time when it has no entries).
    QDateTime findSessionEndTime(const SessionSpan &span, const std::atomic<bool> &cancel)
    {
        return firstBlockTime({span.sessionIndex, span.endSector, span.startSector}, cancel,
            &SpiFlashFilesystem::previousDatablock,
            [](RlogBlockReader &r) { return r.lastTimestamp().nanos / 1000000; });
    }

private:
    using StepFn = uint32_t (SpiFlashFilesystem::*)(uint32_t) const;
    using IterFn = DatablockStep (SpiFlashFilesystem::*)(DatablockCursor &, const uint8_t **);

    void clearState()
    {
        m_mountStatus = 0;
        m_state = FilesystemState();
        m_state.headSector = FilesystemState::NoHead;
        m_extra1 = 0xFFFFFFFF;
        m_extra2 = 0;
        m_cachedPage = -1;
        m_bitmapChunk = -1;
    }

    static void toSectorOrder(uint8_t *page)
    {
        std::array<uint8_t, Ecc::PageSize> chip;
        std::memcpy(chip.data(), page, chip.size());
        for (uint32_t k = 0; k < Ecc::SectorsPerPage; ++k) {
            std::memcpy(
                page + k * Ecc::SectorSize, chip.data() + k * Ecc::SectorDataSize, Ecc::SectorDataSize);
            std::memcpy(page + k * Ecc::SectorSize + Ecc::SectorDataSize,
                chip.data() + Ecc::PageDataSize + k * Ecc::SectorSpareSize, Ecc::SectorSpareSize);
        }
    }

    DatablockStep step(DatablockCursor &c, const uint8_t **found, StepFn advance)
    {
        if (!isMounted() || isLapComplete(c))
            return StepError;
        const uint32_t page = Ecc::pageOfSector(c.cursor);
        if (c.readAheadPages > 0 && int64_t(page) != m_cachedPage)
            planReadAhead(c, page, advance);
        const FlashReadResult r = loadPage(page);
        if (r == FlashReadResult::Failed)
            return StepError;
        if (r == FlashReadResult::Unreadable) {
            // An empty page may hold the stop sector too; stepping past it would walk the whole log.
            if (c.cursor == c.stop)
                return StepEnd;
            c.cursor = (this->*advance)(c.cursor);
            ++c.passed;
            return StepSkipped;
        }
        for (;;) {
            const uint32_t d = c.cursor;
            if (d == c.stop)
                return StepEnd;
            if (Ecc::pageOfSector(d) != page)
                return StepPageDone;
            if (isLapComplete(c))
                return StepError;
            c.cursor = (this->*advance)(d);
            ++c.passed;
            const uint8_t *block = pageDatablock(d & (Ecc::SectorsPerPage - 1));
            if (FlashDatablock::isErased(block))
                continue;
            if (!FlashDatablock::verifyChecksum(block))
                return StepSkipped;
            if (FlashDatablock::owner(block) == c.sessionIndex) {
                if (found)
                    *found = block;
                return StepFound;
            }
        }
    }

    // Tells the reader the sectors of the pages the walk will load after `page`: up to
    // c.readAheadPages pages, the page holding the stop last, and only pages the loaded bitmap
    // marks written (a page of another bitmap chunk ends the plan).
    void planReadAhead(const DatablockCursor &c, uint32_t page, StepFn advance)
    {
        std::array<uint32_t, MaxReadAheadPages * Ecc::SectorsPerPage> plan;
        size_t n = 0;
        uint32_t s = c.cursor;
        uint32_t current = page;
        const uint32_t stopPage = Ecc::pageOfSector(c.stop);
        const uint32_t pages = std::min<uint32_t>(c.readAheadPages, MaxReadAheadPages);
        // Empty pages are passed over without reading; a long run of them ends the plan too.
        for (uint32_t planned = 0, looked = 0; planned < pages && current != stopPage && looked < 4 * pages;
             ++looked) {
            for (uint32_t k = 0; k <= Ecc::SectorsPerPage && Ecc::pageOfSector(s) == current; ++k)
                s = (this->*advance)(s);
            current = Ecc::pageOfSector(s);
            if (int32_t(current >> BitmapChunkShift) != m_bitmapChunk)
                break;
            if (((m_bitmap[(current & BitmapChunkMask) >> 3] >> (current & 7)) & 1) == 0)
                continue; // skipped without reading, and not counted
            for (uint32_t k = 0; k < Ecc::SectorsPerPage; ++k)
                plan[n++] = current * Ecc::SectorsPerPage + k;
            ++planned;
        }
        this->readAhead(plan.data(), n);
    }

    const uint8_t *firstFound(DatablockCursor &c, const std::atomic<bool> &cancel, IterFn iterate)
    {
        while (!cancel.load()) {
            const uint8_t *block = nullptr;
            switch ((this->*iterate)(c, &block)) {
            case StepPageDone:
                continue;
            case StepFound:
                return block;
            default:
                return nullptr;
            }
        }
        return nullptr;
    }

    // The time (ms since the epoch, from msOf) of the first datablock the walk finds.
    template <class MsOf>
    QDateTime firstBlockTime(DatablockCursor c, const std::atomic<bool> &cancel, IterFn iterate, MsOf msOf)
    {
        const uint8_t *block = firstFound(c, cancel, iterate);
        if (!block)
            return QDateTime();
        RlogBlockReader reader(block, FlashDatablock::PayloadSize);
        if (!reader.isValid())
            return QDateTime();
        return QDateTime::fromMSecsSinceEpoch(msOf(reader));
    }

    uint32_t m_mountStatus = 0;
    FilesystemState m_state;
    uint32_t m_extra1 = 0xFFFFFFFF;
    uint32_t m_extra2 = 0;
    std::array<uint8_t, Ecc::PageSize> m_page {};
    int32_t m_cachedPage = -1;
    std::array<uint8_t, Ecc::PageSize> m_bitmap {};
    int32_t m_bitmapChunk = -1;
    bool m_bitmapToggle = false;
};
