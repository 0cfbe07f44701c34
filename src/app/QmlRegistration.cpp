/*
 * Makes the program's native classes, enumerations and value types known to Qt's QML and meta-type
 * systems, in one function that runs straight through and keeps no state. Types that documents may
 * create are registered apart from those they may only name or receive, for which an attempt to
 * create one fails with the given text. Control comes back here later only for the two singletons,
 * whose lambdas the engine calls when it needs the object. A document that imports the module can
 * load only after this function has run.
 */
#include "QmlRegistration.h"

#include "ActionTable.h"
#include "BarGraph.h"
#include "FileRecording.h"
#include "FirmwareMeta.h"
#include "FloatVec.h"
#include "Gauge.h"
#include "GraphicsMetaTypes.h"
#include "IODeviceFactory.h"
#include "LabelledPoint.h"
#include "FramePacer.h"
#include "LineGraph.h"
#include "LocalMagnetometer.h"
#include "LogScreenRules.h"
#include "LogSignaller.h"
#include "LoggerVariables.h"
#include "NetworkEnums.h"
#include "PulseLog.h"
#include "QxSerialPort.h"
#include "RecordingPlayback.h"
#include "RemoteFileSystem.h"
#include "RemoteFilesystemSession.h"
#include "RemoteFsMetaTypes.h"
#include "Runtime.h"
#include "SampleFlow.h"
#include "SessionDownloader.h"
#include "SessionTransfer.h"
#include "SerialComm.h"
#include "SerialPortList.h"
#include "SharedTypes.h"
#include "SoftwareRenderer.h"
#include "StmBootLoader.h"
#include "StoreQueue.h"
#include "Switchboard.h"
#include "TimeTypes.h"
#include "Uint256.h"
#include "VantrelFirmware.h"
#include "VantrelLogger.h"
#include "WrappedEllipticalDecider.h"
#include "XyzSample.h"

#include <QMagnetometer>
#include <QtQml>
#include <cstdint>

// The registrations are process-wide, so no engine is passed in and an engine created later sees
// them too.
void registerQmlTypes()
{
    // Every QML registration below shares this module name and version 1.0, so changing either
    // breaks each document that imports them.
    const char *const uri = "localdev";

    // UI types, in a fixed order; the gaps are filled as each area's classes arrive.
    qmlRegisterType<SerialComm>(uri, 1, 0, "SerialComm");
    // An uncreatable type can still serve documents as a property type and through its
    // enumerations.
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
    qmlRegisterType<FramePacer>(uri, 1, 0, "FramePacer");
    qmlRegisterType<BarGraph>(uri, 1, 0, "BarGraph");
    qmlRegisterType<LabelledPoint>(uri, 1, 0, "LabelledPoint");
    // The QML name differs from the class name here: documents say LogBuffer, so a search for
    // LogSignaller does not find its uses.
    qmlRegisterType<LogSignaller>(uri, 1, 0, "LogBuffer");
    // QML spells this name with a small "s" in "system", unlike the class.
    qmlRegisterType<RemoteFileSystem>(uri, 1, 0, "RemoteFilesystem");
    qmlRegisterType<SessionDownloader>(uri, 1, 0, "SessionDownloader");
    qmlRegisterUncreatableType<RemoteFilesystemSession>(uri, 1, 0, "RemoteFilesystemSession",
                                                        QStringLiteral("Uncreatable"));
    qmlRegisterType<FirmwareMeta>(uri, 1, 0, "FirmwareMeta");
    qmlRegisterType<SerialPortList>(uri, 1, 0, "SerialPortList");
    qmlRegisterType<SampleFlow>(uri, 1, 0, "SampleFlow");
    qmlRegisterType<StoreQueue>(uri, 1, 0, "StoreQueue");
    qmlRegisterType<SessionTransfer>(uri, 1, 0, "SessionTransfer");
    qmlRegisterType<LoggerVariables>(uri, 1, 0, "LoggerVariables");

    // Value types, each library's with those of the libraries it uses.
    registerGraphicsMetaTypes();
    registerRemoteFsMetaTypes();
    // Queued calls carry their arguments by type name, so a QtMsgType can cross threads only once
    // it is registered. RunLog::open() registers it as well; repeating it is harmless.
    qRegisterMetaType<QtMsgType>("QtMsgType");

    // The Network namespace's enumerations, reachable as Network.PersistentName16.FlashLogging_Enable.
    qmlRegisterUncreatableMetaObject(Network::staticMetaObject, uri, 1, 0, "Network",
                                     QStringLiteral("Error: only enums"));
    // The engine owns the object a singleton lambda returns and deletes it with itself, so the
    // lambda must hand over a new heap object and not a shared or static one.
    qmlRegisterSingletonType<LogScreenRules>(uri, 1, 0, "LogScreenRules", [](QQmlEngine *, QJSEngine *) -> QObject * { return new LogScreenRules; });
    qmlRegisterType<Switchboard>(uri, 1, 0, "Switchboard");
    // Documents reach the ActionTable object as Actions.
    qmlRegisterSingletonType<ActionTable>(uri, 1, 0, "Actions", [](QQmlEngine *, QJSEngine *) -> QObject * { return new ActionTable; });
}
