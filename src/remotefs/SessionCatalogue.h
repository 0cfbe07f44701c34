#pragma once

// The sessions the scan finds, keyed by session index. As the scan reports ends first and starts
// later (it walks from the newest state record backwards), a session is listed only once both are
// known; sessions still open in the exported state are never listed.

#include "SharedTypes.h"
#include "SpiFlashFilesystem.h"

#include <atomic>
#include <functional>
#include <map>

struct CatalogueEntry {
    int32_t startSector = -1; // -1: not yet known
    uint32_t endSector = 0;
    SessionSlot slot;
    RemoteFilesystemSessionPtr session; // null until the start is known

    SessionSpan span(uint32_t sessionIndex) const { return {sessionIndex, uint32_t(startSector), endSector}; }
};

class SessionCatalogue : public SessionScanVisitor {
public:
    using Listed = std::function<void(const RemoteFilesystemSessionPtr &)>;

    // The walk stops (the visitor returns false) once *cancel is set; listed sessions go to onListed.
    SessionCatalogue(const std::atomic<bool> *cancel = nullptr, Listed onListed = {});

    void setListedHandler(Listed onListed) { m_onListed = std::move(onListed); }

    bool onSessionEnd(uint32_t endSector, const SessionSlot &slot) override;
    bool onSessionStart(uint32_t startSector, const SessionSlot &slot) override;

    // ((end - start) modulo the flash, plus 2) sectors of 528 bytes.
    static quint64 sessionFileSize(uint32_t startSector, uint32_t endSector);

    const std::map<uint32_t, CatalogueEntry> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

private:
    bool keepGoing() const { return !(m_cancel && m_cancel->load()); }

    const std::atomic<bool> *m_cancel;
    Listed m_onListed;
    std::map<uint32_t, CatalogueEntry> m_entries;
};
