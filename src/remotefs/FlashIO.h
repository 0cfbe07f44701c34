#pragma once

// Blocking sector reads over an asynchronous link, with the per-mount sector cache and page
// assembly in chip order.
//
// A read runs on the filesystem worker thread:
//   cache hit -> Ok at once;
//   otherwise: reserve a request id, post the request, wait until the answer, the request's end
//   (finishSectorRequest) or an abort wakes it; valid data are cached for the rest of the mount.
// The answer arrives on another thread through deliverSectorResult(); a source that answers at once
// (a local image) calls completeLocked() from postSectorRequestLocked() instead.
//
// Everything shared is guarded by one mutex; at most one read is in flight.

#include "FlashReadResult.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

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
            m_status = uint16_t(Network::ReadStatus::Ok);
            return FlashReadResult::Ok;
        }
        m_ready = false;
        m_pendingRequestId = reserveRequestIdLocked();
        postSectorRequestLocked(m_pendingRequestId, offset528);
        m_wake.wait(lock, [this] { return m_ready; });
        if (isDataStatus(m_status)) {
            std::memcpy(dest, m_result.data(), Ecc::SectorSize);
            if (m_cache.find(offset528) == m_cache.end()) {
                Sector copy;
                std::memcpy(copy.data(), m_result.data(), Ecc::SectorSize);
                m_cache.emplace(offset528, copy);
            }
        }
        return flashReadResultFromStatus(m_status);
    }

    // Reads the four sectors of a page (all four, even after a failure) and arranges the
    // Ecc::PageSize bytes in chip order: the four data parts, then the four spare parts.
    FlashReadResult readPage(uint32_t page, uint8_t *dest)
    {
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

    // Ends a waiting read (if any) with the given status; callable from any thread.
    void abortPendingRead(uint16_t status)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_status = status;
        m_ready = true;
        m_wake.notify_all();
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

    // The answer to a request, from any thread. Answers to other requests (late ones for an
    // aborted read) are ignored; the offset is not compared.
    void deliverSectorResult(uint16_t requestId, uint16_t status, const uint8_t *data, size_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (requestId != m_pendingRequestId)
            return;
        completeLocked(status, data, size);
    }

    // The link settled a request: anything but a handled outcome ends the waiting read as failed
    // (the data of a handled one came through deliverSectorResult()).
    void finishSectorRequest(uint16_t requestId, bool handled)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (requestId != m_pendingRequestId || handled)
            return;
        m_ready = true;
        m_status = uint16_t(Network::ReadStatus::HwFailure);
        m_wake.notify_all();
    }

    void completeLocked(uint16_t status, const uint8_t *data, size_t size)
    {
        m_status = status;
        if (data && size > 0)
            std::memcpy(m_result.data(), data, std::min<size_t>(size, Ecc::SectorSize));
        m_ready = true;
        m_wake.notify_all();
    }

    mutable std::mutex m_mutex;

private:
    std::condition_variable m_wake;
    bool m_ready = true;
    uint16_t m_status = uint16_t(Network::ReadStatus::NotMounted);
    Sector m_result {};
    uint16_t m_pendingRequestId = 0;
    std::map<uint32_t, Sector> m_cache;
};
