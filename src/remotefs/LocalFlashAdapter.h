#pragma once

// A sector reader over a source that answers at once (a flash image, an in-memory model): the same
// cache and page logic as the remote reader, without a link. Counts the requests it forwards.

#include "FlashIO.h"

#include <functional>

template <class Ecc> class LocalFlashAdapter : public FlashIO<Ecc> {
public:
    // Fills out (Ecc::SectorSize bytes) and returns a Network::ReadStatus value.
    using Source = std::function<uint16_t(uint32_t offset528, uint8_t *out)>;

    LocalFlashAdapter() = default;
    explicit LocalFlashAdapter(Source source)
        : m_source(std::move(source))
    {
    }

    void setSource(Source source)
    {
        std::lock_guard<std::mutex> lock(this->m_mutex);
        m_source = std::move(source);
    }
    // Sector requests that reached the source (cache hits do not).
    size_t requestCount() const
    {
        std::lock_guard<std::mutex> lock(this->m_mutex);
        return m_requests;
    }

protected:
    bool hasLinkLocked() const override { return bool(m_source); }
    uint16_t reserveRequestIdLocked() override
    {
        if (++m_nextId == 0)
            m_nextId = 1;
        return m_nextId;
    }
    void postSectorRequestLocked(uint16_t requestId, uint32_t offset528) override
    {
        ++m_requests;
        typename FlashIO<Ecc>::Sector sector;
        sector.fill(0);
        const uint16_t status = m_source(offset528, sector.data());
        this->completeLocked(requestId, status, sector.data(), sector.size());
    }

private:
    Source m_source;
    uint16_t m_nextId = 0;
    size_t m_requests = 0;
};
