#include "QmlRegistration.h"

#include "BarGraph.h"
#include "FileRecording.h"
#include "FirmwareMeta.h"
#include "FloatVec.h"
#include "Gauge.h"
#include "IODeviceFactory.h"
#include "LabelledPoint.h"
#include "LineGraph.h"
#include "LocalMagnetometer.h"
#include "LogSignaller.h"
#include "NetworkEnums.h"
#include "PulseLog.h"
#include "QxSerialPort.h"
#include "RecordingPlayback.h"
#include "RemoteFileSystem.h"
#include "RemoteFilesystemSession.h"
#include "Runtime.h"
#include "SampleFlow.h"
#include "SessionDownloader.h"
#include "SerialComm.h"
#include "SharedTypes.h"
#include "SoftwareRenderer.h"
#include "StmBootLoader.h"
#include "TimeTypes.h"
#include "Uint256.h"
#include "VantrelFirmware.h"
#include "VantrelLogger.h"
#include "WrappedEllipticalDecider.h"
#include "XyzSample.h"

#include <QMagnetometer>
#include <QtQml>
#include <cstdint>

void registerQmlTypes()
{
    const char *const uri = "localdev";

    // UI types, in a fixed order; the gaps are filled as each area's classes arrive.
    qmlRegisterType<SerialComm>(uri, 1, 0, "SerialComm");
    qmlRegisterUncreatableType<IODeviceFactory>(uri, 1, 0, "IODeviceFactory", QStringLiteral("Abstract"));
    qmlRegisterType<QxSerialPort>(uri, 1, 0, "QxSerialPort");
    qmlRegisterType<StmBootLoader>(uri, 1, 0, "StmBootLoader");
    qmlRegisterType<VantrelFirmware>(uri, 1, 0, "VantrelFirmware");
    qmlRegisterType<VantrelLogger>(uri, 1, 0, "VantrelLogger");
    qmlRegisterType<LocalMagnetometer>(uri, 1, 0, "LocalMagnetometer");
    qmlRegisterType<FileRecording>(uri, 1, 0, "FileRecording");
    qmlRegisterType<RecordingPlayback>(uri, 1, 0, "RecordingPlayback");
    qmlRegisterType<Runtime>(uri, 1, 0, "Runtime");
    qmlRegisterType<SoftwareRenderer>(uri, 1, 0, "SoftwareRenderer");
    qmlRegisterUncreatableType<WrappedDecider>(uri, 1, 0, "WrappedDecider", QStringLiteral("Abstract"));
    qmlRegisterType<WrappedEllipticalDecider>(uri, 1, 0, "WrappedEllipticalDecider");
    qmlRegisterUncreatableType<QMagnetometer>(
        uri, 1, 0, "QMagnetometer", QStringLiteral("Only created by LocalMagnetometer"));
    qmlRegisterType<Gauge>(uri, 1, 0, "Gauge");
    qmlRegisterType<PulseLog>(uri, 1, 0, "PulseLog");
    qmlRegisterType<LineGraph>(uri, 1, 0, "LineGraph");
    qmlRegisterType<BarGraph>(uri, 1, 0, "BarGraph");
    qmlRegisterType<LabelledPoint>(uri, 1, 0, "LabelledPoint");
    qmlRegisterType<LogSignaller>(uri, 1, 0, "LogBuffer");
    qmlRegisterType<RemoteFileSystem>(uri, 1, 0, "RemoteFilesystem");
    qmlRegisterType<SessionDownloader>(uri, 1, 0, "SessionDownloader");
    qmlRegisterUncreatableType<RemoteFilesystemSession>(uri, 1, 0, "RemoteFilesystemSession",
                                                        QStringLiteral("Uncreatable"));
    qmlRegisterType<FirmwareMeta>(uri, 1, 0, "FirmwareMeta");
    qmlRegisterType<SampleFlow>(uri, 1, 0, "SampleFlow");

    // Value types. The fixed-width names are aliases so that signals declared with them queue;
    // they alias the Qt integer types of the same width.
    qRegisterMetaType<quint64>("uint64_t");
    qRegisterMetaType<quint32>("uint32_t");
    qRegisterMetaType<quint16>("uint16_t");
    qRegisterMetaType<quint8>("uint8_t");
    qRegisterMetaType<qint64>("int64_t");
    qRegisterMetaType<qint32>("int32_t");
    qRegisterMetaType<qint16>("int16_t");
    qRegisterMetaType<qint8>("int8_t");
    qRegisterMetaType<quint64>("size_t");
    qRegisterMetaType<float2>("float2");
    qRegisterMetaType<float3>("float3");
    qRegisterMetaType<QtMsgType>("QtMsgType");
    qRegisterMetaType<Network::uint256_t>("Network::uint256_t");
    qRegisterMetaType<Network::Algorithm>("Network::Algorithm");
    qRegisterMetaType<Network::ServerType>("Network::ServerType");
    qRegisterMetaType<Network::ModelType>("Network::ModelType");
    qRegisterMetaType<Network::TemporaryName16>("Network::TemporaryName16");
    qRegisterMetaType<Network::PersistentName16>("Network::PersistentName16");
    qRegisterMetaType<Network::PersistentName256>("Network::PersistentName256");
    qRegisterMetaType<Network::PermanentName16>("Network::PermanentName16");
    qRegisterMetaType<Network::PermanentName256>("Network::PermanentName256");
    qRegisterMetaType<RemoteFilesystemSessionPtr>("RemoteFilesystemSessionPtr");
    qRegisterMetaType<DataSeriesVectorPtr>("DataSeriesVectorPtr");
    qRegisterMetaType<SoftwareRenderer::Axes>("SoftwareRenderer::Axes");
    qRegisterMetaType<XyzSample>("XyzSample");
    qRegisterMetaType<XyzSampleTimestamped>("XyzSampleTimestamped");
    qRegisterMetaType<TimeTypes::Epoch1970::NanosI64>("TimeTypes::Epoch1970::NanosI64");
    qRegisterMetaType<QxSerialPort::Parity>("QxSerialPort::Parity");
    qRegisterMetaType<QxSerialPort::SerialPortError>("QxSerialPort::SerialPortError");
    qRegisterMetaType<FirmwareMeta::LoadStatus>("FirmwareMeta::LoadStatus");
    qRegisterMetaType<QxSerialPort *>("QxSerialPort*");

    // Queued signals of the link carry these too.
    qRegisterMetaType<Network::ReadStatus>("Network::ReadStatus");
    qRegisterMetaType<VantrelFirmware::PacketOutcome>();
    qRegisterMetaType<VantrelFirmware::ConnectionState>();
    qRegisterMetaType<StmBootLoader::State>("StmBootLoader::State");
    qRegisterMetaType<StmBootLoader::Error>("StmBootLoader::Error");
    qRegisterMetaType<LocalMagnetometer::State>();
    qRegisterMetaType<VantrelLogger::OperatingMode>();
    qRegisterMetaType<RemoteFileSystem::Status>("RemoteFileSystem::Status");

    // The Network namespace's enumerations, reachable as Network.PersistentName16.FlashLogging_Enable.
    qmlRegisterUncreatableMetaObject(Network::staticMetaObject, uri, 1, 0, "Network",
                                     QStringLiteral("Error: only enums"));
}
