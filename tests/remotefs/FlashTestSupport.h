#pragma once

// An in-memory flash for the filesystem tests: a VirtualFlash behind the local sector reader, with a
// record of every sector the reader asked for, per-sector read statuses, and a builder that lays
// datablocks, state records and bitmaps down by hand.

#include "Crc32.h"
#include "FilesystemState.h"
#include "LittleEndian.h"
#include "LocalFlashAdapter.h"
#include "SpiFlashFilesystem.h"
#include "TC58CYG1S3HxAIDetail.h"
#include "VirtualFlash.h"

#include <QByteArray>
#include <array>
#include <cstring>
#include <map>
#include <vector>

using Ecc = TC58CYG1S3HxAIDetail::EccParameters;
using MemoryFilesystem = SpiFlashFilesystem<Ecc, LocalFlashAdapter<Ecc>>;

class MemoryFlash {
public:
    VirtualFlash flash;
    std::vector<uint32_t> reads; // every sector the reader asked for, in order
    std::map<uint32_t, uint16_t> statuses; // read status per sector (default Ok)
    std::array<uint32_t, 4> reservedBlocks {0, 1, 2, 3};

    LocalFlashAdapter<Ecc>::Source source()
    {
        return [this](uint32_t offset528, uint8_t *out) -> uint16_t {
            reads.push_back(offset528);
            flash.readSector(offset528, out);
            const auto it = statuses.find(offset528);
            return it == statuses.end() ? uint16_t(0) : it->second;
        };
    }

    // Byte layouts are built in arrays (the compiler's overflow checks misread writes into a
    // QByteArray's data) and handed out as QByteArray.
    template <size_t N> static QByteArray bytes(const std::array<uint8_t, N> &a)
    {
        return QByteArray(reinterpret_cast<const char *>(a.data()), int(N));
    }

    // A datablock as the logger writes it: payload, owner, CRC over 0..521 then 520..523.
    static QByteArray datablock(const QByteArray &payload, uint32_t owner)
    {
        std::array<uint8_t, 528> d {};
        std::memcpy(d.data(), payload.constData(), size_t(std::min(payload.size(), 520)));
        LittleEndian::writeU32(d.data() + 520, owner);
        LittleEndian::writeU32(
            d.data() + 524, Crc32::update(Crc32::compute(d.data(), 522), d.data() + 520, 4));
        return bytes(d);
    }
    void put(uint32_t sector, const QByteArray &bytes528)
    {
        flash.programSector(sector, reinterpret_cast<const uint8_t *>(bytes528.constData()));
    }
    void putDatablock(uint32_t sector, const QByteArray &payload, uint32_t owner)
    {
        put(sector, datablock(payload, owner));
    }

    static FilesystemState state(uint64_t sequence, uint32_t headSector, uint32_t previousState,
        const std::array<uint32_t, 4> &reserved = {0, 1, 2, 3})
    {
        FilesystemState s;
        s.magic = FilesystemState::Magic;
        s.version = FilesystemState::Version;
        s.sequence = sequence;
        s.headSector = headSector;
        s.reservedBlocks = reserved;
        s.previousState = previousState;
        return s;
    }
    static SessionSlot slot(uint32_t index, const QByteArray &name, bool inUse, uint32_t filetype = 1)
    {
        SessionSlot s;
        s.sessionIndex = index;
        std::memcpy(s.name.data(), name.constData(), size_t(std::min(name.size(), 32)));
        s.filetype = filetype;
        s.flags = inUse ? SessionSlot::FlagInUse : 0;
        return s;
    }
    static QByteArray statePayload(const FilesystemState &s)
    {
        std::array<uint8_t, 520> payload {};
        s.write(payload.data());
        return bytes(payload);
    }
    void putState(uint32_t sector, const FilesystemState &s)
    {
        putDatablock(sector, statePayload(s), 0xFFFFFFFF);
    }
    static QByteArray exportOf(
        uint32_t mountStatus, const FilesystemState &s, uint32_t extra1 = 0, uint32_t extra2 = 0)
    {
        std::array<uint8_t, 528> e {};
        LittleEndian::writeU32(e.data(), mountStatus);
        s.write(e.data() + 4);
        LittleEndian::writeU32(e.data() + 250, extra1);
        LittleEndian::writeU32(e.data() + 254, extra2);
        return bytes(e);
    }

    // Marks pages as holding data in both bitmap blocks (the third and fourth reserved blocks).
    void markPages(uint32_t firstPage, uint32_t count)
    {
        for (uint32_t p = firstPage; p < firstPage + count; ++p)
            m_bitmap[p >> 3] = uint8_t(m_bitmap[p >> 3] | (1u << (p & 7)));
        writeBitmaps();
    }
    void markSectors(uint32_t firstSector, uint32_t lastSector)
    {
        markPages(firstSector >> 2, (lastSector >> 2) - (firstSector >> 2) + 1);
    }
    void writeBitmaps()
    {
        std::array<uint8_t, 528> s;
        for (int copy = 2; copy < 4; ++copy) {
            flash.eraseBlock(reservedBlocks[size_t(copy)]);
            for (uint32_t chunk = 0; chunk < 8; ++chunk)
                for (uint32_t k = 0; k < 4; ++k) {
                    s.fill(0xFF);
                    std::memcpy(s.data(), m_bitmap.data() + chunk * 2048 + k * 512, 512);
                    flash.programSector(reservedBlocks[size_t(copy)] * 256 + chunk * 4 + k, s.data());
                }
        }
    }

private:
    std::array<uint8_t, 16384> m_bitmap {};
};
