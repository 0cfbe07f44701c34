/*
 * Runs a filesystem writer on a simulated flash and mirrors the result to an image file when a
 * path is set. initialize either loads and mounts an existing image or formats a new flash, and it
 * has to run before revolutions arrive, because it sets the time from which commits are counted.
 * Logged revolutions pass through the writer into one live session; commits and creates then go
 * through save, so the file follows the flash.
 */
#include "FilesystemFlash.h"

#include "FlashHistory.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

FilesystemFlash::FilesystemFlash(const FlashConfig &config)
    : m_config(config)
    , m_writer(m_flash)
{
    m_flash.setEccRate(config.eccRate);
    m_flash.setSeed(config.seed * 0x9E3779B97F4A7C15ull + 0xECC);
}

bool FilesystemFlash::initialize(int64_t nowEpochNanos, QString *error)
{
    m_lastCommitEpoch = nowEpochNanos;
    if (!m_config.imagePath.isEmpty() && QFileInfo::exists(m_config.imagePath)) {
        if (!m_flash.loadImage(m_config.imagePath, error))
            return false;
        // An image without a filesystem stays unformatted until C2S_FlashCreate.
        m_writer.mount();
        // Picks up a session left open in the image, so that logRevolutions continues it; with 0
        // the first revolution opens one.
        m_liveSession = m_writer.openSessionIndex();
        return true;
    }
    m_writer.create();
    if (m_config.sessions > 0) {
        FlashHistoryOptions h;
        h.sessions = m_config.sessions;
        h.days = m_config.days;
        h.end = FlashFilesystemWriter::Time(nowEpochNanos - 60LL * 1000000000); // ended a minute ago
        h.rpm = std::max(0.1, std::fabs(m_config.historyRpm));
        h.seed = m_config.seed;
        prepareFlashHistory(m_writer, h);
    }
    return save(error);
}

bool FilesystemFlash::save(QString *error)
{
    if (m_config.imagePath.isEmpty())
        return true;
    return m_flash.saveImage(m_config.imagePath, error);
}

FlashModel::Status FilesystemFlash::status() const
{
    Status s;
    s.flashStatus
        = uint16_t(m_writer.isMounted() ? FlashFilesystemWriter::Mounted : FlashFilesystemWriter::NotFound);
    s.percentUsed = m_writer.isMounted() ? m_writer.percentUsed() : 0;
    // With no session open this reports the last index handed out: a next index of 5 gives 4.
    s.sessionIndex
        = m_writer.openSessionIndex() ? m_writer.openSessionIndex() : m_writer.nextSessionIndex() - 1;
    return s;
}

Network::ReadStatus FilesystemFlash::readSector(uint32_t offset528, uint8_t *out)
{
    return m_flash.readSectorWithStatus(offset528, out);
}

void FilesystemFlash::exportState(uint8_t *out)
{
    m_writer.exportState(out);
}

void FilesystemFlash::commitNow()
{
    if (m_writer.commit())
        save();
}

uint16_t FilesystemFlash::create(const std::function<void(uint16_t)> &progress)
{
    const uint16_t result = m_writer.create(progress);
    // Formatting ends the session held here; 0 makes the next logged revolution open a new one.
    m_liveSession = 0;
    save();
    return result;
}

void FilesystemFlash::logRevolutions(int64_t epochNanos, uint32_t count)
{
    if (!m_writer.isMounted())
        return;
    // Also true when the writer no longer has this session open, so counts are not logged under a
    // stale index.
    if (m_liveSession == 0 || m_liveSession != m_writer.openSessionIndex()) {
        const QString name
            = QStringLiteral("Live %1").arg(QDateTime::fromMSecsSinceEpoch(epochNanos / 1000000, Qt::UTC)
                                                .toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        m_liveSession = m_writer.openSession(name);
        m_lastCommitEpoch = epochNanos;
        if (m_liveSession == 0)
            return;
    }
    m_writer.logRevolutions(m_liveSession, FlashFilesystemWriter::Time(epochNanos), count);
    // With 60 minutes the threshold is 3.6e12 ns, which does not fit a 32-bit int, hence the cast
    // before the multiplication.
    if (epochNanos - m_lastCommitEpoch >= int64_t(m_config.commitMinutes) * 60 * 1000000000) {
        m_lastCommitEpoch = epochNanos;
        commitNow();
    }
}

void FilesystemFlash::setWritesInhibited(bool inhibited)
{
    m_writer.setWritesInhibited(inhibited);
}

void FilesystemFlash::setCommitMinutes(uint16_t minutes)
{
    m_config.commitMinutes = std::max<int>(1, minutes);
}
