#include "VantrelLogger.h"

#include "LinkCategory.h"

#include <QDebug>
#include <QQmlEngine>

VantrelLogger::VantrelLogger(QObject *parent)
    : QObject(parent)
    , m_firmware(new VantrelFirmware)
    , m_bootloader(new StmBootLoader)
{
    QQmlEngine::setObjectOwnership(m_firmware, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_bootloader, QQmlEngine::CppOwnership);

    connect(m_firmware, &VantrelFirmware::connectionStateChanged, this,
        &VantrelLogger::onFirmwareConnectionStateChanged);
    connect(m_bootloader, &StmBootLoader::stateChanged, this, &VantrelLogger::onBootloaderStateChanged);
    connect(&m_modeChangeTimer, &QTimer::timeout, this, &VantrelLogger::modeChangeTimerTick);
    connect(
        this, &VantrelLogger::targetOperatingModeChanged, this, &VantrelLogger::onTargetOperatingModeChanged);
    connect(this, &VantrelLogger::currentOperatingModeChanged, this,
        &VantrelLogger::onCurrentOperatingModeChanged);

    m_modeChangeTimer.setInterval(ModeChangeIntervalMs);
    m_modeChangeTimer.start();
}

VantrelLogger::~VantrelLogger()
{
    // The engines report state changes while they go; nothing here may react to them any more.
    m_modeChangeTimer.stop();
    disconnect(m_factoryConnection);
    disconnect(m_firmware, nullptr, this, nullptr);
    disconnect(m_bootloader, nullptr, this, nullptr);
    delete m_firmware;
    delete m_bootloader;
}

bool VantrelLogger::bootloaderBusy() const
{
    return m_bootloader->state() == StmBootLoader::State_Busy;
}

bool VantrelLogger::targetMet() const
{
    if (m_target == OperatingMode_Firmware)
        return m_firmware->connectionState() == VantrelFirmware::ConnectionState_Ready;
    return m_bootloader->state() == StmBootLoader::State_Ready;
}

// Keeps the timer running exactly while a switch may still be needed, without restarting a period
// that is already under way.
void VantrelLogger::timerUpkeep()
{
    if (!bootloaderBusy() && !targetMet()) {
        if (!m_modeChangeTimer.isActive())
            m_modeChangeTimer.start();
    } else {
        m_modeChangeTimer.stop();
    }
}

// A new mode gets its full period before the next switch.
void VantrelLogger::restartTimer()
{
    m_modeChangeTimer.stop();
    if (!bootloaderBusy() && !targetMet())
        m_modeChangeTimer.start();
}

void VantrelLogger::storeCurrentOperatingMode(OperatingMode mode)
{
    m_current = mode;
    emit currentOperatingModeChanged(m_current);
    restartTimer();
}

void VantrelLogger::setCurrentOperatingMode(OperatingMode mode)
{
    if (m_current == mode)
        return;
    if (mode == OperatingMode_Bootloader && bootloaderBusy()) {
        qCDebug(lcLink).noquote() << "Tried to change operating mode while the bootloader is busy";
        return;
    }
    storeCurrentOperatingMode(mode);
}

void VantrelLogger::modeChangeTimerTick()
{
    if (bootloaderBusy() || targetMet())
        return;
    if (m_current == OperatingMode_Firmware)
        setCurrentOperatingMode(OperatingMode_Bootloader);
    else
        storeCurrentOperatingMode(OperatingMode_Firmware);
}

void VantrelLogger::onCurrentOperatingModeChanged()
{
    // Neither engine may keep the old port: it is about to be closed and re-opened with the new
    // mode's line settings, and reaches the right engine through onFactoryIoDeviceChanged.
    m_firmware->setIoDevice(nullptr);
    m_bootloader->setIoDevice(nullptr);
    if (m_factory)
        m_factory->reinit();
    timerUpkeep();
}

void VantrelLogger::onFactoryIoDeviceChanged()
{
    QIODevice *device = m_factory ? m_factory->ioDevice() : nullptr;
    if (m_current == OperatingMode_Bootloader) {
        m_firmware->setIoDevice(nullptr);
        m_bootloader->setIoDevice(device);
    } else {
        m_bootloader->setIoDevice(nullptr);
        m_firmware->setIoDevice(device);
    }
}

void VantrelLogger::enterBootloaderIfWanted()
{
    if (m_firmware->connectionState() == VantrelFirmware::ConnectionState_Ready
        && m_target == OperatingMode_Bootloader) {
        m_firmware->sendEnterBootloader();
        setCurrentOperatingMode(OperatingMode_Bootloader);
    }
}

void VantrelLogger::startFirmwareIfWanted()
{
    if (m_bootloader->state() == StmBootLoader::State_Ready && m_target == OperatingMode_Firmware) {
        m_bootloader->sendGo();
        // Go leaves the bootloader busy until its ACK, which would refuse the switch; the firmware
        // needs the port at its own settings at once.
        if (m_current != OperatingMode_Firmware)
            storeCurrentOperatingMode(OperatingMode_Firmware);
    }
}

void VantrelLogger::onFirmwareConnectionStateChanged()
{
    enterBootloaderIfWanted();
    timerUpkeep();
}

void VantrelLogger::onBootloaderStateChanged()
{
    startFirmwareIfWanted();
    timerUpkeep();
}

void VantrelLogger::onTargetOperatingModeChanged()
{
    onFirmwareConnectionStateChanged();
    onBootloaderStateChanged();
}

void VantrelLogger::setTargetOperatingMode(OperatingMode mode)
{
    if (m_target == mode)
        return;
    m_target = mode;
    emit targetOperatingModeChanged(m_target);
    // Once more after the emission: a listener may have changed the engines' states meanwhile.
    onTargetOperatingModeChanged();
}

void VantrelLogger::setIoDeviceFactory(IODeviceFactory *factory)
{
    disconnect(m_factoryConnection);
    m_factory = factory;
    if (factory)
        m_factoryConnection = connect(
            factory, &IODeviceFactory::ioDeviceChanged, this, &VantrelLogger::onFactoryIoDeviceChanged);
    emit ioDeviceFactoryChanged();
}
