#pragma once

// Blocking sector reads over an asynchronous link, with the per-mount sector cache and page
// assembly in chip order.
//
// A read runs on the filesystem worker thread:
//   cache hit -> Ok at once;
//   otherwise: reserve a request id, post the request (unless a read-ahead already did), wait until
//   the answer, the request's end (finishSectorRequest) or an abort wakes it; valid data are
//   cached for the rest of the mount.
// With a read window above one, the sectors the caller says it will want next (readAhead, and the
// rest of a page being read) are asked for while it waits, up to that many requests in flight, so
// the line stays busy while a lost answer is waited for. Their answers go into the cache; the
// first read of such a sector returns the status it came with.
// The answers arrive on another thread through deliverSectorResult(); a source that answers at once
// (a local image) calls completeLocked() from postSectorRequestLocked() instead.
//
// Everything shared is guarded by one mutex.

#include "FlashReadResult.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

template <class Ecc> class FlashIO {
public:
    using Sector = std::array<uint8_t, Ecc::SectorSize>;

    FlashIO() = default;
    FlashIO(const FlashIO &) = delete;
    FlashIO &operator=(const FlashIO &) = delete;
    virtual ~FlashIO() = default;

    // Reads one sector into dest (Ecc::SectorSize bytes). Blocking; worker thread only.
    FlashReadResult readSector528(uint32_t offset528, uint8_t *dest)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!hasLinkLocked())
            return FlashReadResult::Failed;
        const auto cached = m_cache.find(offset528);
        if (cached != m_cache.end()) {
            std::memcpy(dest, cached->second.data(), Ecc::SectorSize);
            // A sector read ahead tells its own status once; later reads of it are plain hits.
            const auto early = m_readAheadStatus.find(offset528);
            m_status = uint16_t(Network::ReadStatus::Ok);
            if (early != m_readAheadStatus.end()) {
                m_status = early->second;
                m_readAheadStatus.erase(early);
            }
            return flashReadResultFromStatus(m_status);
        }
        m_ready = false;
        m_waitingFor = offset528;
        m_waiting = true;
        const InFlight *already = inFlightLocked(offset528);
        m_pendingRequestId = already ? already->requestId : issueLocked(offset528);
        while (!m_ready) {
            topUpLocked();
            if (!m_ready)
                m_wake.wait(lock);
        }
        m_waiting = false;
        if (isDataStatus(m_status))
            std::memcpy(dest, m_result.data(), Ecc::SectorSize);
        return flashReadResultFromStatus(m_status);
    }

    // How many sector requests may be in flight at once; 1 (the default) reads one at a time and
    // ignores read-ahead.
    void setReadWindow(size_t window)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_window = std::max<size_t>(window, 1);
    }
    size_t readWindow() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_window;
    }
    // The sectors the caller expects to read next, in that order; replaces the previous plan.
    // Requests for them go out while reads wait, within the read window.
    void readAhead(const uint32_t *offsets, size_t count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_window <= 1)
            return;
        m_wanted.assign(offsets, offsets + count);
        topUpLocked();
    }
    size_t inFlightCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inFlight.size();
    }

    // Reads the four sectors of a page (all four, even after a failure) and arranges the
    // Ecc::PageSize bytes in chip order: the four data parts, then the four spare parts.
    FlashReadResult readPage(uint32_t page, uint8_t *dest)
    {
        wantFirst(page * Ecc::SectorsPerPage);
        FlashReadResult result = FlashReadResult::Ok;
        for (uint32_t k = 0; k < Ecc::SectorsPerPage; ++k)
            result
                = worseOf(result, readSector528(page * Ecc::SectorsPerPage + k, dest + k * Ecc::SectorSize));
        std::array<uint8_t, Ecc::SectorSpareSize * Ecc::SectorsPerPage> spare;
        for (uint32_t k = 0; k < Ecc::SectorsPerPage; ++k)
            std::memcpy(spare.data() + k * Ecc::SectorSpareSize,
                dest + k * Ecc::SectorSize + Ecc::SectorDataSize, Ecc::SectorSpareSize);
        for (uint32_t k = 1; k < Ecc::SectorsPerPage; ++k)
            std::memmove(dest + k * Ecc::SectorDataSize, dest + k * Ecc::SectorSize, Ecc::SectorDataSize);
        std::memcpy(dest + Ecc::PageDataSize, spare.data(), spare.size());
        return result;
    }

    // Ends a waiting read (if any) with the given status, and forgets the read-ahead (answers to
    // its requests are then ignored); callable from any thread.
    void abortPendingRead(uint16_t status)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_status = status;
        m_ready = true;
        m_wanted.clear();
        m_inFlight.clear();
        m_wake.notify_all();
    }

    // The valid sectors read so far, handed over (this cache is left empty).
    std::map<uint32_t, Sector> takeCache()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::map<uint32_t, Sector> taken;
        taken.swap(m_cache);
        return taken;
    }
    // Sectors known already (read by an earlier mount of the same, unchanged flash).
    void seedCache(std::map<uint32_t, Sector> sectors)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cache.merge(sectors);
    }

    size_t cachedSectorCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cache.size();
    }
    bool isReady() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ready;
    }
    uint16_t readStatus() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_status;
    }
    uint16_t pendingRequestId() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pendingRequestId;
    }

protected:
    // The link behind the reads. All three run with the mutex held, on the reading thread.
    virtual bool hasLinkLocked() const = 0;
    virtual uint16_t reserveRequestIdLocked() = 0;
    // Must not call deliverSectorResult()/finishSectorRequest() itself (the mutex is held); an
    // immediate answer goes through completeLocked().
    virtual void postSectorRequestLocked(uint16_t requestId, uint32_t offset528) = 0;

    // The answer to a request, from any thread. Answers to requests not in flight (late ones for
    // an aborted read) are ignored; the offset is the one asked for, not the one in the answer.
    void deliverSectorResult(uint16_t requestId, uint16_t status, const uint8_t *data, size_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        completeLocked(requestId, status, data, size);
    }

    // The link settled a request: anything but a handled outcome ends it as failed (the data of a
    // handled one came through deliverSectorResult()). A failed read-ahead is simply asked for
    // again when it is read.
    void finishSectorRequest(uint16_t requestId, bool handled)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (handled)
            return;
        uint32_t offset = 0;
        if (!takeInFlightLocked(requestId, offset))
            return;
        if (m_waiting && !m_ready && offset == m_waitingFor) {
            m_ready = true;
            m_status = uint16_t(Network::ReadStatus::HwFailure);
        }
        m_wake.notify_all();
    }

    void completeLocked(uint16_t requestId, uint16_t status, const uint8_t *data, size_t size)
    {
        uint32_t offset = 0;
        if (!takeInFlightLocked(requestId, offset))
            return;
        const bool awaited = m_waiting && !m_ready && offset == m_waitingFor;
        if (isDataStatus(status)) {
            Sector sector {};
            if (data && size > 0)
                std::memcpy(sector.data(), data, std::min<size_t>(size, Ecc::SectorSize));
            if (awaited)
                m_result = sector;
            if (m_cache.find(offset) == m_cache.end()) {
                m_cache.emplace(offset, sector);
                if (!awaited)
                    m_readAheadStatus[offset] = status;
            }
        }
        if (awaited) {
            m_status = status;
            m_ready = true;
        }
        m_wake.notify_all();
    }

    mutable std::mutex m_mutex;

private:
    struct InFlight {
        uint16_t requestId;
        uint32_t offset;
    };

    const InFlight *inFlightLocked(uint32_t offset) const
    {
        for (const InFlight &f : m_inFlight)
            if (f.offset == offset)
                return &f;
        return nullptr;
    }
    bool takeInFlightLocked(uint16_t requestId, uint32_t &offset)
    {
        for (auto it = m_inFlight.begin(); it != m_inFlight.end(); ++it) {
            if (it->requestId == requestId) {
                offset = it->offset;
                m_inFlight.erase(it);
                return true;
            }
        }
        return false;
    }
    uint16_t issueLocked(uint32_t offset)
    {
        const uint16_t id = reserveRequestIdLocked();
        m_inFlight.push_back({id, offset});
        postSectorRequestLocked(id, offset); // may answer at once, through completeLocked()
        return id;
    }
    // Sends planned requests while the window has room.
    void topUpLocked()
    {
        if (m_window <= 1)
            return;
        while (m_inFlight.size() < m_window && !m_wanted.empty() && hasLinkLocked()) {
            const uint32_t offset = m_wanted.front();
            m_wanted.pop_front();
            if (m_cache.find(offset) == m_cache.end() && !inFlightLocked(offset))
                issueLocked(offset);
        }
    }
    // The sectors of the page from `first` on go to the front of the plan: they are read next.
    void wantFirst(uint32_t first)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_window <= 1)
            return;
        for (uint32_t k = Ecc::SectorsPerPage; k-- > 0;) {
            const uint32_t offset = first + k;
            m_wanted.erase(std::remove(m_wanted.begin(), m_wanted.end(), offset), m_wanted.end());
            m_wanted.push_front(offset);
        }
    }

    std::condition_variable m_wake;
    bool m_ready = true;
    bool m_waiting = false;
    uint32_t m_waitingFor = 0;
    uint16_t m_status = uint16_t(Network::ReadStatus::NotMounted);
    Sector m_result {};
    uint16_t m_pendingRequestId = 0;
    size_t m_window = 1;
    std::vector<InFlight> m_inFlight;
    std::deque<uint32_t> m_wanted;
    std::map<uint32_t, uint16_t> m_readAheadStatus;
    std::map<uint32_t, Sector> m_cache;
};
