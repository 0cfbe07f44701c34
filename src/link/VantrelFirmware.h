#pragma once

// The utility's end of the link to the logger's firmware: request engine and device model.
//
// Connection states, in the order they happen:
//   Unconnected   a device may be attached; only identity, debug and flash-create packets are
//                 accepted, nothing is sent. The logger's S2C_GetDeviceIdResult with an identity
//                 other than the stored one starts a connection ->
//   QueryingInfo  the identity query runs: the clock, every variable (multi reads from patch level
//                 4040, single reads below). When all of it has been answered, the sample stream
//                 is switched on ->
//   Ready         polled every second (identity, statistics, clock).
// Back to Unconnected (knowledge cleared) on: silence > 4200 ms, expiry of a non-poll request,
// a query request expired or cancelled, an uptime decrease, S2C_RtcCalibrateAck,
// S2C_EnterBootloaderAck, a device change, sendEnterBootloader().
//
// Every request stays in the pending list until its response, its expiry after the resends of its
// timing, or a cancellation settles it; each settles through packetFinished(). All of it runs on
// the UI thread, except nextRequestId(), which any thread may call.

#include "DeviceModel.h"
#include "NetworkEnums.h"
#include "PacketAssembler.h"
#include "PacketRequests.h"
#include "PendingRequests.h"
#include "RequestIdCounter.h"
#include "RoundTripEstimator.h"
#include "Uint256.h"
#include "XyzSample.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <vector>

class VantrelFirmware : public QObject {
    Q_OBJECT

    // Engine
    Q_PROPERTY(QIODevice *ioDevice READ ioDevice WRITE setIoDevice NOTIFY ioDeviceChanged)
    Q_PROPERTY(ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(
        bool keepAliveEnabled READ keepAliveEnabled WRITE setKeepAliveEnabled NOTIFY keepAliveEnabledChanged)
    Q_PROPERTY(bool queueClear READ queueClear NOTIFY queueClearChanged)

    // Device model
    Q_PROPERTY(Network::ServerType serverType READ serverType NOTIFY getIdInfoChanged)
    Q_PROPERTY(uint16_t majorVersion READ majorVersion NOTIFY getIdInfoChanged)
    Q_PROPERTY(uint16_t minorVersion READ minorVersion NOTIFY getIdInfoChanged)
    Q_PROPERTY(uint32_t patchLevelVersion READ patchLevelVersion NOTIFY getIdInfoChanged)
    Q_PROPERTY(QString uniqueId READ uniqueId NOTIFY getIdInfoChanged)
    Q_PROPERTY(Network::ModelType modelType READ modelType NOTIFY getIdInfoChanged)
    Q_PROPERTY(uint16_t modelRevision READ modelRevision NOTIFY getIdInfoChanged)
    Q_PROPERTY(QString buildType READ buildType NOTIFY getIdInfoChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY persistents256Changed)
    Q_PROPERTY(bool firmwareOutdated READ firmwareOutdated NOTIFY connectionStateChanged)
    Q_PROPERTY(uint16_t latestMajorVersion READ latestMajorVersion CONSTANT)
    Q_PROPERTY(uint16_t latestMinorVersion READ latestMinorVersion CONSTANT)
    Q_PROPERTY(uint32_t latestPatchLevelVersion READ latestPatchLevelVersion CONSTANT)
    Q_PROPERTY(QVariantMap stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(
        QVariantList temporaries16 READ temporaries16 WRITE setTemporaries16 NOTIFY temporaries16Changed)
    Q_PROPERTY(
        QVariantList persistents16 READ persistents16 WRITE setPersistents16 NOTIFY persistents16Changed)
    Q_PROPERTY(
        QVariantList persistents256 READ persistents256 WRITE setPersistents256 NOTIFY persistents256Changed)
    Q_PROPERTY(QVariantList permanents16 READ permanents16 NOTIFY permanents16Changed)
    Q_PROPERTY(QVariantList permanents256 READ permanents256 NOTIFY permanents256Changed)
    Q_PROPERTY(QDateTime dateTime READ dateTime NOTIFY dateTimeChanged)
    Q_PROPERTY(qint64 skewMs READ skewMs NOTIFY dateTimeChanged)

public:
    enum ConnectionState {
        ConnectionState_Unconnected = 0,
        ConnectionState_QueryingInfo = 1,
        ConnectionState_Ready = 2,
    };
    Q_ENUM(ConnectionState)

    enum PacketOutcome {
        PacketOutcome_Handled = 0, // a response arrived and was processed
        PacketOutcome_Expired = 1, // no response after all resends
        PacketOutcome_Cancelled = 2, // the pending list was cleared
        PacketOutcome_Errored = 3, // a response arrived and reports failure
    };
    Q_ENUM(PacketOutcome)

    // The newest firmware this utility knows.
    static constexpr uint16_t LatestMajorVersion = 0;
    static constexpr uint16_t LatestMinorVersion = 1;
    static constexpr uint32_t LatestPatchLevelVersion = 4215;
    // Patch levels from which the logger offers multi reads, and compressed flash reads.
    static constexpr uint32_t MultiReadPatchLevel = 4040;
    static constexpr uint32_t CompressedReadPatchLevel = 4162;

    static constexpr int RetryIntervalMs = Network::RetryTickMs; // the unit of the timing table
    static constexpr int KeepAliveIntervalMs = 1000;
    static constexpr qint64 SilenceLimitMs = 4200;

    explicit VantrelFirmware(QObject *parent = nullptr);
    ~VantrelFirmware() override;

    QIODevice *ioDevice() const { return m_ioDevice.data(); }
    ConnectionState connectionState() const { return m_state; }
    bool keepAliveEnabled() const { return m_keepAliveEnabled; }
    bool queueClear() const { return m_queueClear; }

    Network::ServerType serverType() const;
    uint16_t majorVersion() const;
    uint16_t minorVersion() const;
    uint32_t patchLevelVersion() const;
    QString uniqueId() const;
    Network::ModelType modelType() const;
    uint16_t modelRevision() const;
    QString buildType() const;
    QString deviceName() const;
    bool firmwareOutdated() const;
    uint16_t latestMajorVersion() const { return LatestMajorVersion; }
    uint16_t latestMinorVersion() const { return LatestMinorVersion; }
    uint32_t latestPatchLevelVersion() const { return LatestPatchLevelVersion; }
    QVariantMap stats() const { return m_model.statsMap(); }
    QVariantList temporaries16() const { return m_model.list(Network::VariableClass::Temporary16); }
    QVariantList persistents16() const { return m_model.list(Network::VariableClass::Persistent16); }
    QVariantList persistents256() const { return m_model.list(Network::VariableClass::Persistent256); }
    QVariantList permanents16() const { return m_model.list(Network::VariableClass::Permanent16); }
    QVariantList permanents256() const { return m_model.list(Network::VariableClass::Permanent256); }
    QDateTime dateTime() const { return m_model.dateTime; }
    qint64 skewMs() const { return m_model.skewMs; }

    // Milliseconds since the last accepted packet, or -1 before the first one.
    qint64 msSinceLastAcceptedPacket() const;
    int pendingRequestCount() const { return int(m_pending.size()); }
    // The timing the next sector read gets: learnt from the answers to earlier ones on this
    // connection, at the baud rate of the attached port.
    Network::RequestTiming sectorReadTiming() const;
    const Network::RoundTripEstimator &sectorRoundTrip() const { return m_sectorRoundTrip; }

    // Send operations: each returns the request id, or 0 when nothing was sent.
    Q_INVOKABLE uint16_t sendGetDeviceId();
    Q_INVOKABLE uint16_t sendReadTemporary16(Network::TemporaryName16 temporary);
    Q_INVOKABLE uint16_t sendReadTemporaries16(Network::TemporaryName16 first, uint16_t count);
    Q_INVOKABLE uint16_t sendWriteTemporary16(Network::TemporaryName16 temporary, uint16_t value);
    Q_INVOKABLE uint16_t sendReadPersistent16(Network::PersistentName16 persistent);
    Q_INVOKABLE uint16_t sendReadPersistents16(Network::PersistentName16 first, uint16_t count);
    Q_INVOKABLE uint16_t sendReadPersistent256(Network::PersistentName256 persistent);
    Q_INVOKABLE uint16_t sendWritePersistent16(Network::PersistentName16 persistent, uint16_t value);
    Q_INVOKABLE uint16_t sendWritePersistent256(
        Network::PersistentName256 persistent, Network::uint256_t value);
    Q_INVOKABLE uint16_t sendSavePersistents();
    Q_INVOKABLE uint16_t sendClearPersistents();
    Q_INVOKABLE uint16_t sendReadPermanent16(Network::PermanentName16 permanent);
    Q_INVOKABLE uint16_t sendReadPermanents16(Network::PermanentName16 first, uint16_t count);
    Q_INVOKABLE uint16_t sendReadPermanent256(Network::PermanentName256 permanent);
    // `parametersPacket` is the decider's complete 138-byte packet image; any other length sends
    // nothing.
    Q_INVOKABLE uint16_t sendPushAlgorithmParameters(QByteArray parametersPacket);
    Q_INVOKABLE uint16_t sendPullAlgorithmParameters(Network::Algorithm algorithm);
    Q_INVOKABLE uint16_t sendSetDateTime();
    Q_INVOKABLE uint16_t sendGetDateTime();
    Q_INVOKABLE uint16_t sendFlashRead528(uint32_t offset528);
    // With an id reserved through nextRequestId(), so a reader on another thread knows it first.
    Q_INVOKABLE uint16_t sendFlashRead528(uint16_t requestId, uint32_t offset528);
    Q_INVOKABLE uint16_t sendFlashCommitNow();
    Q_INVOKABLE uint16_t sendRtcCalibrate();
    Q_INVOKABLE uint16_t sendEnterBootloader();
    Q_INVOKABLE uint16_t sendRestart();
    Q_INVOKABLE uint16_t sendDebugFunc();
    Q_INVOKABLE uint16_t sendLearnAlgorithmParameters();
    Q_INVOKABLE uint16_t sendGetStats();
    Q_INVOKABLE uint16_t sendKeepAlive();
    Q_INVOKABLE uint16_t sendFlashCreate();
    Q_INVOKABLE uint16_t sendGetFileSystemState();
    // Reserves the next request id (never 0). Safe from any thread.
    Q_INVOKABLE uint16_t nextRequestId() { return m_requestIds.next(); }

    Q_INVOKABLE QString qmlToString(Network::uint256_t value) const { return value.toText(); }
    Q_INVOKABLE Network::uint256_t qmlToPersistent256(QString text) const
    {
        return Network::uint256_t::fromText(text);
    }

public slots:
    void setIoDevice(QIODevice *device);
    void clearQueue();
    void clearRemoteKnowledge();
    void setKeepAliveEnabled(bool enabled);
    void setTemporaries16(QVariantList values);
    void setPersistents16(QVariantList values);
    void setPersistents256(QVariantList values);

signals:
    void packetFinished(uint16_t requestId, VantrelFirmware::PacketOutcome outcome);
    void connectionStateChanged(VantrelFirmware::ConnectionState connectionState);
    void keepAliveEnabledChanged(bool keepAliveEnabled);
    void queueClearChanged(bool queueClear);
    void ioDeviceChanged();

    void getIdInfoChanged();
    void statsChanged();
    void temporaries16Changed();
    void persistents16Changed();
    void persistents256Changed();
    void permanents16Changed();
    void permanents256Changed();
    void dateTimeChanged();

    void sampleAvailable(XyzSampleTimestamped sample);
    void recvPullAlgorithmParametersResult(uint16_t requestId, QByteArray packetIn);
    void recvGetFileSystemStateResult(uint16_t requestId, bool mounted, QByteArray packetIn);
    void recvFlashRead528Result(
        uint16_t requestId, uint32_t offset528, Network::ReadStatus status, QByteArray data);
    // Despite the name, a fraction from 0.0 to 1.0.
    void recvFlashCreateProgress(double percent);
    void recvFlashCreateResult(uint16_t requestId, uint16_t createStatus);
    // The logger answered a write of `variable` (its enumerator name, e.g. "PulseOutput_Divider")
    // with a non-zero error; the variable has been asked for again.
    void writeRefused(QString variable, uint16_t error);

private slots:
    void handleReadyRead();
    void retryTimerTick();
    void keepAliveTimerTick();
    void setConnectionState(VantrelFirmware::ConnectionState state);
    void checkQueueClear();
    void setQueueClear(bool queueClear);
    void onPacketFinished(uint16_t requestId, VantrelFirmware::PacketOutcome outcome);
    void setDateTime(QDateTime dateTime);

private:
    template <typename Build> uint16_t sendRequest(Build build);
    uint16_t sendPacket(const Network::OutgoingPacket &packet);
    // Variables of any class; the typed send operations above come here.
    uint16_t sendReadVariable(Network::VariableClass cls, uint16_t name);
    uint16_t sendReadVariables(Network::VariableClass cls, uint16_t first, uint16_t count);
    uint16_t sendWriteVariable(Network::VariableClass cls, uint16_t name, uint16_t value);
    uint16_t sendWriteVariable(Network::VariableClass cls, uint16_t name, const Network::uint256_t &value);
    void writePacket(const uint8_t *data, size_t size);
    bool deviceOpen() const { return m_ioDevice && m_ioDevice->isOpen(); }
    int lineBaud() const;
    void noteSectorAnswer(uint16_t requestId);
    void detachDevice();
    void leaveConnection();
    void startIdentityQuery();

    // Dispatcher and response handlers (VantrelFirmwareHandlers.cpp).
    void dispatch(const Network::PacketView &packet);
    PacketOutcome handle(const Network::PacketView &packet);
    void handleDeviceId(const Network::PacketView &packet);
    void handleStats(const Network::PacketView &packet);
    void handleDateTime(const Network::PacketView &packet);
    void handleVariableRead(const Network::PacketView &packet);
    void emitVariablesChanged(Network::VariableClass cls);
    void handleClearPersistents(const Network::PacketView &packet);
    void handleDataPoints(const Network::PacketView &packet);
    void handleWriteResult(const Network::PacketView &packet);
    PacketOutcome handleFlashRead(const Network::PacketView &packet);
    PacketOutcome handleFlashReadLz(const Network::PacketView &packet);
    void emitModelCleared();
    void fillSector(const uint8_t *page528);

    bool assignList(const QVariantList &values, Network::VariableClass cls);

    Network::PacketAssembler m_assembler;
    Network::PendingRequests m_pending;
    Network::RequestIdCounter m_requestIds;
    QPointer<QIODevice> m_ioDevice;
    ConnectionState m_state = ConnectionState_Unconnected;
    bool m_keepAliveEnabled = true;
    bool m_queueClear = true;
    QElapsedTimer m_lastAcceptedPacket;
    QElapsedTimer m_clock; // stamps the requests, for the round trips
    Network::RoundTripEstimator m_sectorRoundTrip;
    QTimer m_retryTimer;
    QTimer m_keepAliveTimer;
    unsigned m_retryTicks = 0;

    // Identity-query bookkeeping.
    uint16_t m_queryDateTimeId = 0;
    std::vector<uint16_t> m_queryIds;

    // Re-entrancy guards: listeners of the signals below may call back into the engine.
    bool m_clearingQueue = false;
    bool m_changingState = false;
    bool m_inRetryTick = false;

    // Reused scratch space, so that ticks and cancellations allocate nothing.
    struct Expired {
        uint16_t requestId;
        Network::PacketType type;
    };
    std::vector<Expired> m_expired;
    std::vector<Network::PendingRequest> m_cancelled;
    QByteArray m_sector; // the 528-byte page handed out by recvFlashRead528Result

    DeviceModel m_model;
};
