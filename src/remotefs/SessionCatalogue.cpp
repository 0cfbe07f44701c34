/*
 * Builds the session list from the scan's callbacks. An end creates or resets the entry for its
 * index; the start found later completes it, creates the session object and hands it to the
 * listener. Both callbacks return false once cancelled, which stops the scan.
 */
#include "SessionCatalogue.h"

#include "RemoteFilesystemSession.h"
#include "TC58CYG1S3HxAIDetail.h"

SessionCatalogue::SessionCatalogue(const std::atomic<bool> *cancel, Listed onListed)
    : m_cancel(cancel)
    , m_onListed(std::move(onListed))
{
}

bool SessionCatalogue::onSessionEnd(uint32_t endSector, const SessionSlot &slot)
{
    CatalogueEntry &e = m_entries[slot.sessionIndex];
    e.startSector = -1;
    e.endSector = endSector;
    e.slot = slot;
    e.session.reset();
    return keepGoing();
}

bool SessionCatalogue::onSessionStart(uint32_t startSector, const SessionSlot &slot)
{
    const auto it = m_entries.find(slot.sessionIndex);
    // A start without a recorded end has nothing to complete and is ignored.
    if (it == m_entries.end())
        return keepGoing();
    CatalogueEntry &e = it->second;
    e.startSector = int32_t(startSector);
    e.session = RemoteFilesystemSession::create(slot.sessionIndex, startSector, e.endSector, slot.filetype,
        sessionFileSize(startSector, e.endSector), slot.nameText());
    if (m_onListed)
        m_onListed(e.session);
    return keepGoing();
}

quint64 SessionCatalogue::sessionFileSize(uint32_t startSector, uint32_t endSector)
{
    quint64 sectors = quint64(endSector) - quint64(startSector);
    // The session wraps past the last sector: start 524280 and end 8 give 16 sectors, so 18 * 528
    // = 9504 bytes.
    if (endSector < startSector)
        sectors = quint64(endSector) + TC58CYG1S3HxAIDetail::EccParameters::SectorCount - startSector;
    return (sectors + 2) * TC58CYG1S3HxAIDetail::EccParameters::SectorSize;
}
