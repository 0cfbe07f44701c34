#include "StmBootLoader.h"

#include "BootloaderCategory.h"

#include <QDebug>
#include <QIODevice>
#include <QSerialPort>
#include <QStringList>

#include <cstring>

namespace {

constexpr uint8_t SyncByte = 0x7F;
constexpr uint8_t Ack = 0x79;
constexpr uint8_t Nack = 0x1F;

constexpr uint8_t CmdGet = 0x00;
constexpr uint8_t CmdReadMemory = 0x11;
constexpr uint8_t CmdGo = 0x21;
constexpr uint8_t CmdWriteMemory = 0x31;
constexpr uint8_t CmdExtendedErase = 0x44;

} // namespace

StmBootLoader::StmBootLoader(QObject *parent)
    : QObject(parent)
{
    m_timeoutTimer.setSingleShot(true);
    m_timeoutTimer.setInterval(TimeoutMs);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &StmBootLoader::timeoutTick);
    m_firstByteTimer.setSingleShot(true);
    m_firstByteTimer.setInterval(FirstByteDelayMs);
    connect(&m_firstByteTimer, &QTimer::timeout, this, &StmBootLoader::firstByteTimerTick);
}

StmBootLoader::~StmBootLoader()
{
    disconnect(m_readyReadConnection);
    disconnect(m_destroyedConnection);
}

QIODevice *StmBootLoader::ioDevice() const
{
    return m_device.data();
}

// ---- device -------------------------------------------------------------------------------------

void StmBootLoader::setIoDevice(QIODevice *ioDevice)
{
    disconnect(m_readyReadConnection);
    disconnect(m_destroyedConnection);
    if (ioDevice && !ioDevice->isOpen())
        ioDevice = nullptr;

    // Losing the port in the middle of an operation must not pass silently: the caller waits for
    // operationFinished to show the outcome.
    if (operationRunning())
        reportFinished(Error_Protocol, QStringLiteral("BootLoader communication error"));

    m_device = ioDevice;
    m_isSerialPort = qobject_cast<QSerialPort *>(ioDevice) != nullptr;
    emit ioDeviceChanged();

    if (m_device) {
        m_readyReadConnection
            = connect(m_device, &QIODevice::readyRead, this, &StmBootLoader::handleReadyRead);
        // A port deleted under us counts as detached (checked, since the notice may come late).
        m_destroyedConnection = connect(m_device, &QObject::destroyed, this, [this] {
            if (m_device.isNull() && m_phase != Phase::Detached && m_phase != Phase::Released)
                setIoDevice(nullptr);
        });
        enterPhase(Phase::FirstByteWait);
        m_firstByteTimer.start();
    } else {
        enterPhase(Phase::Detached);
    }
}

void StmBootLoader::detachDevice()
{
    disconnect(m_readyReadConnection);
    disconnect(m_destroyedConnection);
    m_device = nullptr;
    m_isSerialPort = false;
    emit ioDeviceChanged();
}

// ---- phases -------------------------------------------------------------------------------------

void StmBootLoader::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void StmBootLoader::enterPhase(Phase phase)
{
    m_phase = phase;
    State shown = State_Busy;
    switch (phase) {
    case Phase::Detached:
    case Phase::Released:
        shown = State_NoDevice;
        break;
    case Phase::FirstByteWait:
    case Phase::Sync:
    case Phase::GetSent:
    case Phase::GetCount:
    case Phase::GetData:
    case Phase::GetEnd:
        shown = State_Connecting;
        break;
    case Phase::Idle:
    case Phase::Probing:
        shown = State_Ready;
        break;
    default:
        break;
    }

    if (phase == Phase::Detached || phase == Phase::Released) {
        // Nothing to wait for: a running timer would only count failures against no device.
        m_timeoutTimer.stop();
        m_firstByteTimer.stop();
    } else {
        m_timeoutTimer.start();
    }
    if (phase == Phase::FirstByteWait || phase == Phase::Sync)
        m_failures = 0;
    if (phase == Phase::Released)
        detachDevice();

    setState(shown);
    // A listener of stateChanged may already have moved on (the mode controller sends Go).
    if (phase == Phase::Idle && m_phase == Phase::Idle)
        runQueuedRequest();
}

bool StmBootLoader::operationRunning() const
{
    return m_phase >= Phase::EraseCommand;
}

void StmBootLoader::runQueuedRequest()
{
    QueuedRequest request;
    std::swap(request, m_queued);
    switch (request.kind) {
    case QueuedRequest::None:
        break;
    case QueuedRequest::Operation:
        beginOperation(request.operation, request.maxVerifyFailures, request.data);
        break;
    case QueuedRequest::Go:
        sendGo();
        break;
    }
}

void StmBootLoader::firstByteTimerTick()
{
    if (m_phase != Phase::FirstByteWait)
        return;
    setState(State_Connecting);
    enterPhase(Phase::Sync);
    sendSync();
}

// ---- receiving ----------------------------------------------------------------------------------

void StmBootLoader::handleReadyRead()
{
    QIODevice *const device = m_device.data();
    while (device && m_device.data() == device && device->bytesAvailable() > 0) {
        if (m_phase == Phase::ReadData && m_received > 0) {
            // The block's data in one read, never past its end: later bytes belong to later phases.
            const qint64 n
                = device->read(reinterpret_cast<char *>(m_rx.data()) + m_received, m_expected - m_received);
            if (n <= 0)
                break;
            m_received += int(n);
            if (m_received == m_expected)
                onBlockRead();
            continue;
        }
        // One byte at a time otherwise, so nothing meant for the firmware is taken after Go.
        char c;
        if (!device->getChar(&c))
            break;
        processByte(uint8_t(c), false);
    }
}

// `countedAsTimeout`: the byte stands for a reply that never came; the timeout already counted it
// as a failure, so the retry below must not count it again.
void StmBootLoader::processByte(uint8_t byte, bool countedAsTimeout)
{
    switch (m_phase) {
    case Phase::Detached:
    case Phase::FirstByteWait:
    case Phase::Idle:
    case Phase::Released:
        return;
    case Phase::Sync:
    case Phase::GetSent:
    case Phase::GetCount:
    case Phase::GetData:
    case Phase::GetEnd:
        connectByte(byte);
        return;
    case Phase::Probing:
        if (byte == Nack)
            enterPhase(Phase::Idle);
        return;
    case Phase::GoSent:
        if (expectAck(byte, countedAsTimeout, Phase::GoSent, &StmBootLoader::sendGoFrame))
            enterPhase(Phase::Released);
        return;
    case Phase::EraseCommand:
    case Phase::ErasePage:
        eraseByte(byte, countedAsTimeout);
        return;
    case Phase::WriteCommand:
    case Phase::WriteAddress:
    case Phase::WriteData:
        writeByte(byte, countedAsTimeout);
        return;
    case Phase::ReadCommand:
    case Phase::ReadAddress:
    case Phase::ReadData:
        readByte(byte, countedAsTimeout);
        return;
    }
}

// The answer to a frame that wants an ACK: true on ACK. Otherwise the frame goes again (from
// `retryPhase`, entered first when the engine is past it), unless this failure used up the
// retries and raised the communication error; false.
bool StmBootLoader::expectAck(
    uint8_t byte, bool countedAsTimeout, Phase retryPhase, void (StmBootLoader::*resend)())
{
    if (byte == Ack)
        return true;
    if (countedAsTimeout || transmissionFailure()) {
        if (m_phase != retryPhase)
            enterPhase(retryPhase);
        (this->*resend)();
    }
    return false;
}

// Synchronisation and Get: failures here are not counted, the engine keeps connecting.
void StmBootLoader::connectByte(uint8_t byte)
{
    const bool ack = byte == Ack;
    switch (m_phase) {
    case Phase::Sync:
        if (ack || byte == Nack) {
            enterPhase(Phase::GetSent);
            sendCommand(CmdGet);
        } else {
            sendSync();
        }
        return;
    case Phase::GetSent:
        if (ack) {
            enterPhase(Phase::GetCount);
        } else {
            sendCommand(CmdGet);
            enterPhase(Phase::Sync);
        }
        return;
    case Phase::GetCount:
        m_expected = int(byte) + 1;
        m_received = 0;
        enterPhase(Phase::GetData);
        return;
    case Phase::GetData:
        m_rx[size_t(m_received++)] = byte;
        if (m_received == m_expected) {
            logGetReply();
            enterPhase(Phase::GetEnd);
        }
        return;
    case Phase::GetEnd:
        if (ack) {
            enterPhase(Phase::Idle);
        } else {
            enterPhase(Phase::GetSent);
            sendCommand(CmdGet);
        }
        return;
    default:
        return;
    }
}

void StmBootLoader::logGetReply()
{
    qCDebug(lcBootloader) << "StmBootLoader device version:" << char(m_rx[0]);
    QStringList commands;
    for (int i = 1; i < m_expected; ++i)
        commands << QStringLiteral("0x%1").arg(m_rx[size_t(i)], 2, 16, QLatin1Char('0'));
    qCDebug(lcBootloader).noquote() << "StmBootLoader device commands:" << commands.join(QLatin1Char(' '));
}

// Erasing, one page a command, from the start of the image.
void StmBootLoader::eraseByte(uint8_t byte, bool countedAsTimeout)
{
    if (!expectAck(byte, countedAsTimeout, Phase::EraseCommand, &StmBootLoader::sendEraseCommand))
        return;
    if (m_phase == Phase::EraseCommand) {
        sendEraseFrame(uint16_t(m_erasePosition / PageSize));
        enterPhase(Phase::ErasePage);
        return;
    }
    m_erasePosition += PageSize;
    setStep(Stage_Erasing, qMin(m_erasePosition, m_program.size()));
    updateProgress();
    if (m_phase != Phase::ErasePage)
        return; // a progress listener detached the device
    if (m_erasePosition < m_program.size()) {
        enterPhase(Phase::EraseCommand);
        sendEraseCommand();
    } else {
        setStep(Stage_Writing, 0);
        enterPhase(Phase::WriteCommand);
        sendWriteCommand();
    }
}

// Writing the current block; its read-back follows.
void StmBootLoader::writeByte(uint8_t byte, bool countedAsTimeout)
{
    if (!expectAck(byte, countedAsTimeout, Phase::WriteCommand, &StmBootLoader::sendWriteCommand))
        return;
    switch (m_phase) {
    case Phase::WriteCommand:
        sendAddress(FlashBase + uint32_t(currentBlockOffset()));
        enterPhase(Phase::WriteAddress);
        return;
    case Phase::WriteAddress:
        sendWriteDataFrame();
        enterPhase(Phase::WriteData);
        return;
    default:
        enterPhase(Phase::ReadCommand);
        sendReadCommand();
        return;
    }
}

// Reading the current block back: the command, its address, then the ACK and the data, which
// onBlockRead() compares.
void StmBootLoader::readByte(uint8_t byte, bool countedAsTimeout)
{
    if (m_phase == Phase::ReadData) {
        if (m_received == 0) {
            if (byte != Ack) {
                // Refused: the read starts over without counting a failure.
                enterPhase(Phase::ReadCommand);
                sendReadCommand();
                return;
            }
            m_rx[0] = byte;
            m_received = 1;
            return;
        }
        m_rx[size_t(m_received++)] = byte;
        if (m_received == m_expected)
            onBlockRead();
        return;
    }
    if (!expectAck(byte, countedAsTimeout, Phase::ReadCommand, &StmBootLoader::sendReadCommand))
        return;
    if (m_phase == Phase::ReadCommand) {
        sendAddress(FlashBase + uint32_t(currentBlockOffset()));
        enterPhase(Phase::ReadAddress);
    } else {
        m_expected = RxBufferSize;
        m_received = 0;
        sendReadLength();
        enterPhase(Phase::ReadData);
    }
}

void StmBootLoader::onBlockRead()
{
    const int offset = currentBlockOffset();
    if (std::memcmp(m_rx.data() + 1, m_program.constData() + offset, BlockSize) != 0) {
        qCDebug(lcBootloader) << "Verify failed";
        // A limit of 0 means no limit.
        if (m_verifyFailuresLeft != 0 && --m_verifyFailuresLeft == 0) {
            finish(Error_Checksum, QStringLiteral("Too many verification failures"));
            return;
        }
        startBlock(); // the same block again
        return;
    }

    m_blockPosition += BlockSize;
    if (m_blockPosition % PageSize == 0)
        m_failures = 0;
    setStep(m_stage, m_blockPosition);
    updateProgress();
    if (m_phase != Phase::ReadData)
        return; // a progress listener detached the device
    if (m_blockPosition >= m_program.size()) {
        m_program.clear();
        sendSync();
        enterPhase(Phase::Sync);
        setOperationProgress(1.0f);
        finish(Error_None, QString());
        return;
    }
    startBlock();
}

// The current block: written and read back when programming, only read back when verifying.
void StmBootLoader::startBlock()
{
    if (m_operation == EraseProgramVerify) {
        enterPhase(Phase::WriteCommand);
        sendCommand(CmdWriteMemory);
    } else {
        enterPhase(Phase::ReadCommand);
        sendCommand(CmdReadMemory);
    }
}

// ---- failures -----------------------------------------------------------------------------------

// Returns true when the caller should retry; false when this failure raised the communication error.
bool StmBootLoader::transmissionFailure()
{
    qCDebug(lcBootloader) << "StmBootLoader onTransmissionFailure()";
    if (m_phase != Phase::Sync)
        ++m_failures;
    if (m_failures >= MaxTransmissionFailures) {
        communicationError();
        return false;
    }
    return true;
}

void StmBootLoader::communicationError()
{
    sendSync();
    enterPhase(Phase::Sync);
    finish(Error_Protocol, QStringLiteral("BootLoader communication error"));
}

void StmBootLoader::reportFinished(Error error, const QString &text)
{
    m_program.clear();
    setStep(Stage_None, m_stageDone);
    m_error = error;
    m_errorString = text;
    emit operationErrorChanged();
    emit operationFinished(error);
    setOperationProgress(1.0f);
}

void StmBootLoader::finish(Error error, const QString &text)
{
    reportFinished(error, text);
    // Re-synchronise after every operation; Get brings the engine back to Ready.
    sendSync();
    enterPhase(m_device ? Phase::Sync : Phase::Detached);
}

void StmBootLoader::timeoutTick()
{
    switch (m_phase) {
    case Phase::Detached:
    case Phase::Released:
        return;
    case Phase::Sync:
        // Repeated until answered: a lost answer must not leave the engine connecting forever.
        sendSync();
        m_timeoutTimer.start();
        return;
    case Phase::Idle:
        sendProbe();
        enterPhase(Phase::Probing);
        return;
    case Phase::Probing:
        sendProbe();
        break;
    default:
        break;
    }

    qCDebug(lcBootloader) << "StmBootLoader timeout tick";
    if (!transmissionFailure())
        return;
    if (m_device) {
        // The missing reply is handled as a bad one, so the phase's retry runs now.
        processByte(0xFF, true);
    }
    if (m_phase != Phase::Detached && m_phase != Phase::Released)
        m_timeoutTimer.start();
}

// ---- operations ---------------------------------------------------------------------------------

void StmBootLoader::beginOperation(Operation operation, uint32_t maxVerifyFailures, QByteArray data)
{
    if (m_phase == Phase::Probing) {
        m_queued.kind = QueuedRequest::Operation;
        m_queued.operation = operation;
        m_queued.maxVerifyFailures = maxVerifyFailures;
        m_queued.data = data;
        return;
    }
    if (m_phase != Phase::Idle) {
        qCDebug(lcBootloader) << "StmBootLoader::eraseAndFlash() while not idle!";
        return;
    }

    if (data.isEmpty()) {
        finish(Error_Protocol, QStringLiteral("Zero size flash program"));
        return;
    }
    const qint64 padded = (qint64(data.size()) + BlockSize - 1) / BlockSize * BlockSize;
    if (padded > MaxProgramSize) {
        finish(Error_Protocol, QStringLiteral("Bad end flash address"));
        return;
    }
    m_program = data;
    m_program.append(QByteArray(int(padded) - data.size(), char(0xFF)));

    setOperationProgress(0.0f);
    m_failures = 0;
    m_operation = operation;
    m_erasePosition = 0;
    m_blockPosition = 0;
    m_verifyFailuresLeft = maxVerifyFailures;
    m_stageTotal = m_program.size();
    setStep(operation == EraseProgramVerify ? Stage_Erasing : Stage_Verifying, 0);
    if (operation == EraseProgramVerify) {
        enterPhase(Phase::EraseCommand);
        sendCommand(CmdExtendedErase);
    } else {
        enterPhase(Phase::ReadCommand);
        sendCommand(CmdReadMemory);
    }
}

void StmBootLoader::sendGo()
{
    if (m_phase == Phase::Probing) {
        m_queued = QueuedRequest();
        m_queued.kind = QueuedRequest::Go;
        return;
    }
    if (m_phase != Phase::Idle && m_phase != Phase::GoSent) {
        qCDebug(lcBootloader) << "StmBootLoader::sendGo() while not idle!";
        return;
    }
    qCDebug(lcBootloader) << "StmBootLoader::sendGo()";
    enterPhase(Phase::GoSent);
    QPointer<QSerialPort> port = m_isSerialPort ? qobject_cast<QSerialPort *>(m_device.data()) : nullptr;
    sendGoFrame();
    // The firmware takes the port right after the ACK; give the frame its way out first.
    if (port && port->isOpen())
        port->waitForBytesWritten(100);
}

void StmBootLoader::updateProgress()
{
    const float size = float(m_program.size());
    if (size <= 0.0f)
        return;
    const float blocks = float(m_blockPosition) / size;
    if (m_operation == EraseProgramVerify) {
        // The last page may reach past the image; erasing counts only up to its end.
        const float erased = float(qMin(m_erasePosition, m_program.size())) / size;
        setOperationProgress(BlockProgressShare * blocks + EraseProgressShare * erased);
    } else {
        setOperationProgress(blocks);
    }
}

void StmBootLoader::setStep(Stage stage, int done)
{
    if (stage == m_stage && done == m_stageDone)
        return;
    m_stage = stage;
    m_stageDone = done;
    emit operationStepChanged();
}

void StmBootLoader::setOperationProgress(float progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit operationProgressChanged(progress);
}

// ---- frames -------------------------------------------------------------------------------------

int StmBootLoader::currentBlockOffset() const
{
    return m_program.size() - m_blockPosition - BlockSize;
}

void StmBootLoader::send(const char *data, int size)
{
    if (m_device && m_device->isOpen())
        m_device->write(data, size);
}

void StmBootLoader::sendSync()
{
    const char frame[] = {char(SyncByte)};
    send(frame, sizeof frame);
}

void StmBootLoader::sendProbe()
{
    const char frame[] = {char(SyncByte), char(SyncByte)};
    send(frame, sizeof frame);
}

void StmBootLoader::sendCommand(uint8_t opcode)
{
    const char frame[] = {char(opcode), char(opcode ^ 0xFF)};
    send(frame, sizeof frame);
}

void StmBootLoader::sendEraseCommand()
{
    sendCommand(CmdExtendedErase);
}

void StmBootLoader::sendWriteCommand()
{
    sendCommand(CmdWriteMemory);
}

void StmBootLoader::sendReadCommand()
{
    sendCommand(CmdReadMemory);
}

void StmBootLoader::sendAddress(uint32_t address)
{
    const uint8_t b[4]
        = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    const char frame[] = {char(b[0]), char(b[1]), char(b[2]), char(b[3]), char(b[0] ^ b[1] ^ b[2] ^ b[3])};
    send(frame, sizeof frame);
}

void StmBootLoader::sendEraseFrame(uint16_t page)
{
    // One page: the count field holds pages - 1.
    const uint8_t hi = uint8_t(page >> 8);
    const uint8_t lo = uint8_t(page);
    const char frame[] = {0x00, 0x00, char(hi), char(lo), char(hi ^ lo)};
    send(frame, sizeof frame);
}

void StmBootLoader::sendWriteDataFrame()
{
    char frame[2 + BlockSize];
    frame[0] = char(BlockSize - 1);
    const char *data = m_program.constData() + currentBlockOffset();
    uint8_t sum = uint8_t(BlockSize - 1);
    for (int i = 0; i < BlockSize; ++i) {
        frame[1 + i] = data[i];
        sum ^= uint8_t(data[i]);
    }
    frame[1 + BlockSize] = char(sum);
    send(frame, sizeof frame);
}

void StmBootLoader::sendReadLength()
{
    const char frame[] = {char(BlockSize - 1), char((BlockSize - 1) ^ 0xFF)};
    send(frame, sizeof frame);
}

void StmBootLoader::sendGoFrame()
{
    const uint8_t a[4]
        = {uint8_t(FlashBase >> 24), uint8_t(FlashBase >> 16), uint8_t(FlashBase >> 8), uint8_t(FlashBase)};
    const char frame[] = {char(CmdGo), char(CmdGo ^ 0xFF), char(a[0]), char(a[1]), char(a[2]), char(a[3]),
        char(a[0] ^ a[1] ^ a[2] ^ a[3])};
    send(frame, sizeof frame);
}
