#pragma once

// Talks to the STM32 system-memory bootloader (the chip maker's AN3155 USART protocol) over the
// port the operating mode controller hands over: synchronises, keeps the link alive while idle,
// erases, programs and reads back a firmware payload (or only verifies one), and starts the
// program with Go. Every received byte advances the phase; one single-shot timer turns silence
// into retries. Nothing waits between frames: each ACK sends the next frame at once.
//
// Phases, in the order they happen (each entry restarts the 350 ms timeout timer):
//   Detached -> FirstByteWait (150 ms) -> Sync -> GetSent -> GetCount -> GetData -> GetEnd -> Idle
//   Idle -> Probing (0x7F 0x7F, answered by NACK) -> Idle, every 350 ms while nothing else runs
//   Idle -> EraseCommand <-> ErasePage, for each 2 KB page of the image from its start
//        -> WriteCommand -> WriteAddress -> WriteData -> ReadCommand -> ReadAddress -> ReadData,
//           for each 256-byte block from the end of the image towards its start
//        -> Sync again after every operation, successful or not
//   Idle -> GoSent -> Released (the device is let go for the firmware)

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>

class QIODevice;

class StmBootLoader : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QIODevice *ioDevice READ ioDevice WRITE setIoDevice NOTIFY ioDeviceChanged)
    Q_PROPERTY(float operationProgress READ operationProgress WRITE setOperationProgress NOTIFY
            operationProgressChanged)
    Q_PROPERTY(Error operationError READ operationError NOTIFY operationErrorChanged)
    Q_PROPERTY(QString operationErrorString READ operationErrorString NOTIFY operationErrorChanged)
    // What the running operation does now and how far that stage is, in bytes of the padded image.
    Q_PROPERTY(Stage operationStage READ operationStage NOTIFY operationStepChanged)
    Q_PROPERTY(int operationBytesDone READ operationBytesDone NOTIFY operationStepChanged)
    Q_PROPERTY(int operationBytesTotal READ operationBytesTotal NOTIFY operationStepChanged)

public:
    enum State {
        State_NoDevice = 0,
        State_Connecting = 1,
        State_Ready = 2,
        State_Busy = 3,
    };
    Q_ENUM(State)

    enum Error {
        Error_None = 0,
        Error_Protocol = 1,
        Error_Checksum = 2,
    };
    Q_ENUM(Error)

    enum Operation {
        VerifyOnly = 0,
        EraseProgramVerify = 1,
    };
    Q_ENUM(Operation)

    // Erasing the image's pages; writing each block and reading it back; only reading back.
    enum Stage {
        Stage_None = 0,
        Stage_Erasing = 1,
        Stage_Writing = 2,
        Stage_Verifying = 3,
    };
    Q_ENUM(Stage)

    static constexpr uint32_t FlashBase = 0x08000000u;
    static constexpr uint32_t FlashProgramEnd = 0x0803F000u;
    // The largest program, padded to whole blocks, that ends at or below FlashProgramEnd.
    static constexpr qint64 MaxProgramSize = qint64(FlashProgramEnd) - qint64(FlashBase);
    static constexpr int PageSize = 2048;
    static constexpr int BlockSize = 256;
    static constexpr int TimeoutMs = 350;
    static constexpr int FirstByteDelayMs = 150;
    static constexpr int MaxTransmissionFailures = 10;
    // The longest reply taken in: a read-back block behind its ACK (Get's list is shorter).
    static constexpr int RxBufferSize = 1 + BlockSize;
    // Erasing takes about 3% of an erase-program-verify run; writing and reading back the rest.
    static constexpr float EraseProgressShare = 0.03f;
    static constexpr float BlockProgressShare = 0.97f;

    explicit StmBootLoader(QObject *parent = nullptr);
    ~StmBootLoader() override;

    State state() const { return m_state; }
    QIODevice *ioDevice() const;
    float operationProgress() const { return m_progress; }
    Error operationError() const { return m_error; }
    QString operationErrorString() const { return m_errorString; }
    Stage operationStage() const { return m_stage; }
    int operationBytesDone() const { return m_stageDone; }
    int operationBytesTotal() const { return m_stageTotal; }

public slots:
    void setIoDevice(QIODevice *ioDevice);
    void setOperationProgress(float progress);
    void beginOperation(StmBootLoader::Operation operation, uint32_t maxVerifyFailures, QByteArray data);
    void sendGo();

signals:
    void stateChanged(StmBootLoader::State state);
    void ioDeviceChanged();
    void operationProgressChanged(float progress);
    void operationErrorChanged();
    void operationStepChanged();
    void operationFinished(StmBootLoader::Error error);
    void idReceived();

private slots:
    void handleReadyRead();
    void setState(StmBootLoader::State state);
    void timeoutTick();
    void firstByteTimerTick();

private:
    enum class Phase {
        Detached = 0,
        FirstByteWait = 1,
        Sync = 2,
        GetSent = 3,
        GetCount = 4,
        GetData = 5,
        GetEnd = 6,
        Idle = 7,
        Probing = 8,
        GoSent = 9,
        Released = 10,
        EraseCommand = 11,
        ErasePage = 12,
        WriteCommand = 13,
        WriteAddress = 14,
        WriteData = 15,
        ReadCommand = 16,
        ReadAddress = 17,
        ReadData = 18,
    };

    // A request that arrived while a probe was out; it runs on the next return to Idle.
    struct QueuedRequest {
        enum Kind { None, Operation, Go } kind = None;
        StmBootLoader::Operation operation = EraseProgramVerify;
        uint32_t maxVerifyFailures = 0;
        QByteArray data;
    };

    void enterPhase(Phase phase);
    void processByte(uint8_t byte, bool countedAsTimeout);
    bool expectAck(uint8_t byte, bool countedAsTimeout, Phase retryPhase, void (StmBootLoader::*resend)());
    void connectByte(uint8_t byte);
    void logGetReply();
    void eraseByte(uint8_t byte, bool countedAsTimeout);
    void writeByte(uint8_t byte, bool countedAsTimeout);
    void readByte(uint8_t byte, bool countedAsTimeout);
    void onBlockRead();
    void startBlock();
    bool transmissionFailure();
    void communicationError();
    void finish(Error error, const QString &text);
    void reportFinished(Error error, const QString &text);
    void updateProgress();
    void setStep(Stage stage, int done);
    void detachDevice();
    void runQueuedRequest();
    bool operationRunning() const;

    void send(const char *data, int size);
    void sendSync();
    void sendCommand(uint8_t opcode);
    void sendEraseCommand();
    void sendWriteCommand();
    void sendReadCommand();
    void sendAddress(uint32_t address);
    void sendEraseFrame(uint16_t page);
    void sendWriteDataFrame();
    void sendReadLength();
    void sendGoFrame();
    void sendProbe();
    int currentBlockOffset() const;

    QPointer<QIODevice> m_device;
    bool m_isSerialPort = false;
    QMetaObject::Connection m_readyReadConnection;
    QMetaObject::Connection m_destroyedConnection;

    Phase m_phase = Phase::Detached;
    State m_state = State_NoDevice;
    float m_progress = 0.0f;
    Error m_error = Error_None;
    QString m_errorString;
    Stage m_stage = Stage_None;
    int m_stageDone = 0;
    int m_stageTotal = 0;

    QByteArray m_program;
    Operation m_operation = EraseProgramVerify;
    int m_erasePosition = 0;
    int m_blockPosition = 0;
    uint32_t m_verifyFailuresLeft = 0;
    int m_failures = 0;

    std::array<uint8_t, RxBufferSize> m_rx {};
    int m_expected = 0;
    int m_received = 0;

    QueuedRequest m_queued;
    QTimer m_timeoutTimer;
    QTimer m_firstByteTimer;
};
