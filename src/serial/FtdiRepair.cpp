#include "FtdiRepair.h"

#include "FtdiPlatform.h"
#include "SerialCategory.h"

#include <QDebug>
#include <QMutexLocker>
#include <QRegularExpression>

namespace {

const QString AdapterListKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS");
const QString DeviceParametersSuffix = QStringLiteral("\\0000\\Device Parameters");
const QString PortNameValue = QStringLiteral("PortName");
const QString ConfigDataValue = QStringLiteral("ConfigData");
constexpr int MaxAdapters = 200;
constexpr int PortNameBufferBytes = 32;
constexpr int ConfigDataBufferBytes = 256;
constexpr int MaxD2xxDevices = 10;
constexpr unsigned long FtOk = 0;

// Bytes 2 and 3 of ConfigData must be zero for the link; a value too short to hold them has none set.
bool needsFix(const QByteArray &configData)
{
    // With bytes 00 00 01 00 index 2 gives true; with just 00 00 00 index 3 is skipped and the
    // result is false.
    for (int i : {2, 3}) {
        if (i < configData.size() && configData.at(i) != 0)
            return true;
    }
    return false;
}

// Closes a registry key on every way out.
class KeyCloser {
public:
    KeyCloser(FtdiPlatform &platform, FtdiPlatform::RegKey key)
        : m_platform(platform)
        , m_key(key)
    {
    }
    ~KeyCloser()
    {
        if (m_key)
            m_platform.closeKey(m_key);
    }
    // A copy would close the same key a second time.
    KeyCloser(const KeyCloser &) = delete;
    KeyCloser &operator=(const KeyCloser &) = delete;

private:
    FtdiPlatform &m_platform;
    FtdiPlatform::RegKey m_key;
};

// The elevated copy only ever rewrites an adapter's own settings, whatever its command line says.
bool isAdapterKey(const QString &key)
{
    // The trailing backslash keeps out sibling keys that merely begin with the same text, and the
    // size test below rejects the bare prefix, which names no adapter.
    const QString prefix = AdapterListKey + QLatin1Char('\\');
    return key.startsWith(prefix, Qt::CaseInsensitive) && key.size() > prefix.size()
        && !key.contains(QLatin1String("..")) && !key.contains(QLatin1Char('/'));
}

} // namespace

std::optional<QString> findFtdiConfigKey(FtdiPlatform &platform, const QString &portName)
{
    FtdiPlatform::RegKey list = platform.openKey(AdapterListKey, FtdiPlatform::KeyAccess::Read);
    if (!list)
        return std::nullopt;
    KeyCloser closer(platform, list);

    // The first index without a subkey normally ends the loop; the limit bounds it if that never
    // comes.
    for (int i = 0; i < MaxAdapters; ++i) {
        QString instance;
        if (!platform.subkeyName(list, i, &instance))
            break;
        // Relative to the open list key, as both reads below expect. The full path is built only
        // for the result, because another process has to open it.
        const QString path = instance + DeviceParametersSuffix;

        QString adapterPort;
        if (!platform.readString(list, path, PortNameValue, PortNameBufferBytes, &adapterPort)
            || adapterPort.isEmpty())
            continue;
        if (adapterPort != portName)
            continue;

        qCDebug(lcSerial).noquote() << "FixFtdi: Found ftdi settings at" << path;
        QByteArray configData;
        // An unreadable value skips this adapter, and the search goes on with the next.
        if (!platform.readBinary(list, path, ConfigDataValue, ConfigDataBufferBytes, &configData))
            continue;
        qCDebug(lcSerial).noquote() << "FixFtdi: ConfigData hex:" << configData.toHex();
        if (needsFix(configData)) {
            qCDebug(lcSerial) << "FixFtdi: ftdi fix required";
            return AdapterListKey + QLatin1Char('\\') + path;
        }
        // Another adapter may carry the same port name.
        qCDebug(lcSerial) << "FixFtdi: already configured";
    }
    return std::nullopt;
}

bool runElevatedFix(FtdiPlatform &platform, const QString &key)
{
    qCDebug(lcSerial).noquote() << "FixFtdi: calling elevated fixftdi" << key;
    // The key contains a space ("Device Parameters"), which could split it into two arguments;
    // Base64 text has no spaces, quotes or backslashes.
    const QString parameters = QStringLiteral("fixftdi ") + QString::fromLatin1(key.toUtf8().toBase64());
    // Starts as a failure, so success needs an exit status of 0 to be stored here.
    int status = 1;
    if (!platform.runSelfElevated(parameters, &status))
        return false;
    qCDebug(lcSerial) << "FixFtdi exit" << status;
    // Give the re-enumerated adapter time to come back before the port is opened.
    platform.sleepMs(2000);
    return status == 0;
}

bool applyFtdiFix(FtdiPlatform &platform, const QString &key)
{
    // A key outside the adapter list is never opened and takes the same failure path as one that
    // cannot be opened.
    FtdiPlatform::RegKey handle
        = isAdapterKey(key) ? platform.openKey(key, FtdiPlatform::KeyAccess::ReadWrite) : nullptr;
    if (!handle) {
        qCDebug(lcSerial).noquote() << "Failed to open reg key for writing" << key;
        return false;
    }
    KeyCloser closer(platform, handle);

    QByteArray configData;
    // The handle is already the adapter's parameter key, so no sub-path is given. The value is
    // read afresh because only the key was passed on.
    if (!platform.readBinary(handle, QString(), ConfigDataValue, ConfigDataBufferBytes, &configData))
        return false;
    qCDebug(lcSerial).noquote() << "ConfigData hex:" << configData.toHex();

    // Only bytes the value already has are cleared; its length stays as it was.
    for (int i : {2, 3}) {
        // For example, 01 02 03 04 05 becomes 01 02 00 00 05, and 01 02 03 becomes 01 02 00.
        if (i < configData.size())
            configData[i] = 0;
    }
    if (!platform.writeBinary(handle, ConfigDataValue, configData)) {
        qCDebug(lcSerial) << "failed to write ConfigData";
        return false;
    }
    // The reload result affects only the log; once the value is written, the function reports
    // success.
    if (reloadFtdiDevices(platform))
        qCDebug(lcSerial) << "Driver reload apparent success!";
    return true;
}

QString d2xxLibraryPath(const QString &systemFolder)
{
    static const QRegularExpression onADrive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    if (!onADrive.match(systemFolder).hasMatch())
        return QString();
    QString folder = systemFolder;
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    return folder + QStringLiteral("\\ftd2xx.dll");
}

bool reloadFtdiDevices(FtdiPlatform &platform)
{
    // Owned until return, so the library outlives every handle opened from it below.
    std::unique_ptr<FtdiD2xxLibrary> library = platform.loadD2xx();
    if (!library) {
        qCDebug(lcSerial) << "Unable to load ftd2xx.dll";
        return false;
    }
    qCDebug(lcSerial) << "Loaded ftd2xx.dll";
    if (!library->hasEntryPoints())
        return false;

    // Success means at least one adapter was re-enumerated.
    bool anyCycled = false;
    for (int index = 0; index < MaxD2xxDevices; ++index) {
        void *handle = nullptr;
        // An index that cannot be opened does not end the loop, so later adapters are still
        // reached. Each one that opens is cycled, not just the repaired one.
        if (library->open(index, &handle) != FtOk)
            continue;
        qCDebug(lcSerial) << "Successfully opened device" << index;
        if (library->cycleDevicePort(handle) == FtOk) {
            qCDebug(lcSerial) << "FT_CycleDevicePort success for device" << index;
            anyCycled = true;
        } else {
            qCDebug(lcSerial) << "FT_CycleDevicePort failed for device" << index;
        }
        library->close(handle);
    }
    return anyCycled;
}

FtdiPortChecker::FtdiPortChecker(FtdiPlatform &platform)
    : m_platform(platform)
{
}

void FtdiPortChecker::check(const QString &portName)
{
    {
        // The lock covers only the lookup and the insert. The slow part runs without it, so a
        // thread with another port need not wait; a second caller with the same name returns at
        // once, even while the first is still busy.
        QMutexLocker lock(&m_mutex);
        if (m_checked.contains(portName))
            return;
        // Entered before the check runs, so a failed or declined repair is not asked for again.
        m_checked.insert(portName);
    }

    const QString advice = m_platform.portAdvice(portName);
    if (!advice.isEmpty())
        qCDebug(lcSerial).noquote() << advice;

    // Empty both when no adapter matches and when the matching ones need no change.
    const std::optional<QString> key = findFtdiConfigKey(m_platform, portName);
    if (!key)
        return;
    if (runElevatedFix(m_platform, *key))
        qCDebug(lcSerial) << "successfully fixed ftdi params";
}

void checkFtdiPort(const QString &portName)
{
    // Built once, on the first call, and shared by all threads, which makes the check once per run
    // rather than once per transport.
    static FtdiPortChecker checker(systemFtdiPlatform());
    checker.check(portName);
}

bool applyFtdiFix(const QString &key)
{
    return applyFtdiFix(systemFtdiPlatform(), key);
}
