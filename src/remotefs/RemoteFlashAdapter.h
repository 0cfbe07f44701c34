#pragma once

// Sector reads over the logger link. The filesystem worker blocks in readSector528(); the request
// goes to the link's thread as a queued call and the answer comes back through the link's
// recvFlashRead528Result / packetFinished signals, handled directly on the link's thread.
//
// The link's signals reach this object through a small shared channel that the destructor closes
// under its own lock, so an answer racing with the teardown never touches a deleted adapter.

#include "FlashIO.h"
#include "TC58CYG1S3HxAIDetail.h"
#include "VantrelFirmware.h"

#include <QByteArray>
#include <QObject>
#include <memory>

class RemoteFlashAdapter : public QObject, public FlashIO<TC58CYG1S3HxAIDetail::EccParameters> {
    Q_OBJECT

public:
    // Sector requests in flight at once. The logger takes requests while it answers (the link's
    // polls already overlap the reads); a few keep its line busy while one answer is waited for.
    static constexpr size_t ReadWindow = 3;

    explicit RemoteFlashAdapter(QObject *parent = nullptr);
    ~RemoteFlashAdapter() override;

    // Attaches the link (or detaches with null); a waiting read is not disturbed, later reads fail
    // at once while detached.
    void setRemote(VantrelFirmware *remote);
    VantrelFirmware *remote() const;

public slots:
    void onFlashRead528Result(
        uint16_t requestId, uint32_t offset528, Network::ReadStatus status, QByteArray data);
    void onPacketFinished(uint16_t requestId, VantrelFirmware::PacketOutcome outcome);

protected:
    bool hasLinkLocked() const override { return m_remote != nullptr; }
    uint16_t reserveRequestIdLocked() override;
    void postSectorRequestLocked(uint16_t requestId, uint32_t offset528) override;

private:
    struct Channel;

    std::shared_ptr<Channel> m_channel;
    VantrelFirmware *m_remote = nullptr;
    QMetaObject::Connection m_resultConnection;
    QMetaObject::Connection m_finishedConnection;
};
