/*
 * Carries sector requests from a blocked reader to the link's thread and brings the answers back
 * to the inherited read logic. A request goes out as a queued call; its data and its outcome
 * return as two separate signals, both matched by request id. One mutex guards the link pointer,
 * while the channel's own mutex decides whether a callback may still enter the adapter.
 */
#include "RemoteFlashAdapter.h"

#include <QMetaObject>

// Held jointly by the adapter and its callbacks, so it can outlive the adapter; a null adapter
// means closed.
struct RemoteFlashAdapter::Channel {
    std::mutex mutex;
    RemoteFlashAdapter *adapter = nullptr;
};

RemoteFlashAdapter::RemoteFlashAdapter(QObject *parent)
    : QObject(parent)
    , m_channel(std::make_shared<Channel>())
{
    m_channel->adapter = this;
    setReadWindow(ReadWindow);
}

RemoteFlashAdapter::~RemoteFlashAdapter()
{
    {
        // Taking this lock waits out a callback already inside the adapter; later ones find null
        // and do nothing.
        std::lock_guard<std::mutex> lock(m_channel->mutex);
        m_channel->adapter = nullptr;
    }
    setRemote(nullptr);
    abortPendingRead(uint16_t(Network::ReadStatus::NotMounted));
}

void RemoteFlashAdapter::setRemote(VantrelFirmware *remote)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QObject::disconnect(m_resultConnection);
    QObject::disconnect(m_finishedConnection);
    m_remote = remote;
    if (!remote)
        return;
    const std::shared_ptr<Channel> channel = m_channel;
    // Without a receiver object the lambda runs on the emitting thread, and the connection does
    // not end with the adapter, so the handle is stored for disconnecting.
    m_resultConnection = connect(remote, &VantrelFirmware::recvFlashRead528Result,
        [channel](
            uint16_t requestId, uint32_t offset528, Network::ReadStatus status, const QByteArray &data) {
            std::lock_guard<std::mutex> lock(channel->mutex);
            if (channel->adapter)
                channel->adapter->onFlashRead528Result(requestId, offset528, status, data);
        });
    m_finishedConnection = connect(remote, &VantrelFirmware::packetFinished,
        [channel](uint16_t requestId, VantrelFirmware::PacketOutcome outcome) {
            std::lock_guard<std::mutex> lock(channel->mutex);
            if (channel->adapter)
                channel->adapter->onPacketFinished(requestId, outcome);
        });
}

VantrelFirmware *RemoteFlashAdapter::remote() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_remote;
}

void RemoteFlashAdapter::onFlashRead528Result(
    uint16_t requestId, uint32_t, Network::ReadStatus status, QByteArray data)
{
    deliverSectorResult(requestId, uint16_t(status), reinterpret_cast<const uint8_t *>(data.constData()),
        size_t(data.size()));
}

void RemoteFlashAdapter::onPacketFinished(uint16_t requestId, VantrelFirmware::PacketOutcome outcome)
{
    // Any outcome other than Handled is passed on as false.
    finishSectorRequest(requestId, outcome == VantrelFirmware::PacketOutcome_Handled);
}

uint16_t RemoteFlashAdapter::reserveRequestIdLocked()
{
    return m_remote->nextRequestId();
}

void RemoteFlashAdapter::postSectorRequestLocked(uint16_t requestId, uint32_t offset528)
{
    // Copied because m_remote may change before the queued call runs. The link is also the call's
    // context object, so destroying it drops the call.
    VantrelFirmware *remote = m_remote;
    const std::shared_ptr<Channel> channel = m_channel;
    // Runs on the link's thread. A link without a device sends nothing and would never settle the
    // request, so the read is ended here instead of waiting for good.
    QMetaObject::invokeMethod(
        remote,
        [remote, channel, requestId, offset528] {
            if (remote->sendFlashRead528(requestId, offset528) != 0)
                return;
            std::lock_guard<std::mutex> lock(channel->mutex);
            if (channel->adapter)
                channel->adapter->onPacketFinished(requestId, VantrelFirmware::PacketOutcome_Cancelled);
        },
        Qt::QueuedConnection);
}
