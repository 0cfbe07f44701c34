/*
 * Imitates the registry, elevation, D2XX and port advice calls of FtdiPlatform in memory, so the
 * repair code can run without Windows or hardware. Tests fill keys through setString, setBinary or
 * addAdapter; openKey then hands out numeric handles that the read, write and enumeration calls
 * turn back into paths. Paths and value names compare in lower case. The D2XX object records its
 * calls in the platform's own lists, so the platform must outlive it.
 */
#include "MemoryFtdiPlatform.h"

namespace {

class MemoryD2xxLibrary : public FtdiD2xxLibrary {
public:
    explicit MemoryD2xxLibrary(MemoryFtdiPlatform &platform)
        : m_platform(platform)
    {
    }
    ~MemoryD2xxLibrary() override { ++m_platform.d2xxUnloads; }

    bool hasEntryPoints() const override { return m_platform.d2xxEntryPointsPresent; }
    // Adding 100 gives device 0 the non-null handle 100, and indexOf subtracts it again, so handle
    // 103 is device 3. An unknown index leaves *handle untouched and is not recorded.
    unsigned long open(int deviceIndex, void **handle) override
    {
        if (!m_platform.d2xxDevices.contains(deviceIndex))
            return 2; // device not found
        m_platform.d2xxOpened.append(deviceIndex);
        *handle = reinterpret_cast<void *>(static_cast<quintptr>(deviceIndex) + 100);
        return 0;
    }
    unsigned long cycleDevicePort(void *handle) override
    {
        const int index = indexOf(handle);
        // Recorded before the status is looked up, so a cycle that fails is listed too.
        m_platform.d2xxCycled.append(index);
        return m_platform.d2xxDevices.value(index).cycleStatus;
    }
    unsigned long close(void *handle) override
    {
        m_platform.d2xxClosed.append(indexOf(handle));
        return 0;
    }

private:
    static int indexOf(void *handle) { return static_cast<int>(reinterpret_cast<quintptr>(handle) - 100); }
    MemoryFtdiPlatform &m_platform;
};

} // namespace

// Replaces the whole Value, so writing a string over a binary value also changes its type. An
// existing key keeps the spelling of its first write.
void MemoryFtdiPlatform::setString(const QString &keyPath, const QString &name, const QString &value)
{
    for (Key &key : m_keys) {
        if (normalized(key.path) == normalized(keyPath)) {
            key.values[normalized(name)] = Value {true, value, {}};
            return;
        }
    }
    m_keys.append(Key {keyPath, {{normalized(name), Value {true, value, {}}}}});
}

void MemoryFtdiPlatform::setBinary(const QString &keyPath, const QString &name, const QByteArray &value)
{
    for (Key &key : m_keys) {
        if (normalized(key.path) == normalized(keyPath)) {
            key.values[normalized(name)] = Value {false, {}, value};
            return;
        }
    }
    m_keys.append(Key {keyPath, {{normalized(name), Value {false, {}, value}}}});
}

// Returns an empty array for a missing key, a missing value and a string value alike.
QByteArray MemoryFtdiPlatform::binary(const QString &keyPath, const QString &name) const
{
    for (const Key &key : m_keys) {
        if (normalized(key.path) == normalized(keyPath))
            return key.values.value(normalized(name)).bytes;
    }
    return {};
}

QString MemoryFtdiPlatform::adapterKey(const QString &instance)
{
    return QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\") + instance
        + QStringLiteral("\\0000\\Device Parameters");
}

void MemoryFtdiPlatform::addAdapter(
    const QString &instance, const QString &portName, const QByteArray &configData)
{
    setString(adapterKey(instance), QStringLiteral("PortName"), portName);
    setBinary(adapterKey(instance), QStringLiteral("ConfigData"), configData);
}

bool MemoryFtdiPlatform::keyExists(const QString &path) const
{
    // A key exists when it was written or lies on the way to one that was.
    const QString wanted = normalized(path);
    for (const Key &key : m_keys) {
        const QString have = normalized(key.path);
        // The added backslash keeps a key named AB from making its sibling A exist.
        if (have == wanted || have.startsWith(wanted + QLatin1Char('\\')))
            return true;
    }
    return false;
}

FtdiPlatform::RegKey MemoryFtdiPlatform::openKey(const QString &path, KeyAccess)
{
    // An empty path is refused because handlePath returns an empty string for an unknown handle.
    if (path.isEmpty() || !keyExists(path))
        return nullptr;
    // Counting starts at 1, so no handle is null, and numbers are not reused, so a closed handle
    // does not come back to life as another key.
    const quintptr handle = m_nextHandle++;
    m_openKeys.insert(handle, path);
    return reinterpret_cast<RegKey>(handle);
}

void MemoryFtdiPlatform::closeKey(RegKey key)
{
    m_openKeys.remove(reinterpret_cast<quintptr>(key));
}

// Rebuilds the list of direct children on each call. Several keys below one child give one entry,
// in creation order, and *name stays untouched when the index is out of range.
bool MemoryFtdiPlatform::subkeyName(RegKey key, int index, QString *name)
{
    const QString prefix = normalized(handlePath(key)) + QLatin1Char('\\');
    QStringList children;
    QSet<QString> seen;
    for (const Key &k : m_keys) {
        if (!normalized(k.path).startsWith(prefix))
            continue;
        // The cut uses the original spelling, so the caller gets the name as written: below
        // FTDIBUS, the path X\0000\Device Parameters yields X.
        const QString child = k.path.mid(prefix.size()).section(QLatin1Char('\\'), 0, 0);
        if (!seen.contains(normalized(child))) {
            seen.insert(normalized(child));
            children.append(child);
        }
    }
    if (index < 0 || index >= children.size())
        return false;
    *name = children.at(index);
    return true;
}

// The pointer leads into m_keys, so use it before the next setString or setBinary.
const MemoryFtdiPlatform::Value *MemoryFtdiPlatform::findValue(
    RegKey key, const QString &subPath, const QString &valueName) const
{
    QString path = handlePath(key);
    if (path.isEmpty())
        return nullptr;
    if (!subPath.isEmpty())
        path += QLatin1Char('\\') + subPath;
    for (const Key &k : m_keys) {
        if (normalized(k.path) == normalized(path)) {
            auto it = k.values.constFind(normalized(valueName));
            return it == k.values.constEnd() ? nullptr : &it.value();
        }
    }
    return nullptr;
}

bool MemoryFtdiPlatform::readString(
    RegKey key, const QString &subPath, const QString &valueName, int maxBytes, QString *value)
{
    // The size limit counts bytes: COM7 needs (4 + 1) * 2 = 10.
    const Value *v = findValue(key, subPath, valueName);
    // UTF-16 with its terminating zero, as the registry stores it.
    if (!v || !v->isString || (v->text.size() + 1) * 2 > maxBytes)
        return false;
    *value = v->text;
    return true;
}

bool MemoryFtdiPlatform::readBinary(
    RegKey key, const QString &subPath, const QString &valueName, int maxBytes, QByteArray *value)
{
    const Value *v = findValue(key, subPath, valueName);
    if (!v || v->isString || v->bytes.size() > maxBytes)
        return false;
    *value = v->bytes;
    return true;
}

bool MemoryFtdiPlatform::writeBinary(RegKey key, const QString &valueName, const QByteArray &value)
{
    const QString path = handlePath(key);
    // A refused write returns before the counter, so binaryWrites counts successful writes through
    // a handle and not the setBinary calls of a test's setup.
    if (failWrites || path.isEmpty())
        return false;
    ++binaryWrites;
    setBinary(path, valueName, value);
    return true;
}

bool MemoryFtdiPlatform::runSelfElevated(const QString &parameters, int *exitStatus)
{
    // Recorded before the check for a child, so a declined prompt still counts as a start.
    // *exitStatus is then left unset.
    elevatedRuns.append(parameters);
    if (!elevatedChild)
        return false;
    *exitStatus = elevatedChild(parameters);
    return true;
}

void MemoryFtdiPlatform::sleepMs(int ms)
{
    sleeps.append(ms);
}

std::unique_ptr<FtdiD2xxLibrary> MemoryFtdiPlatform::loadD2xx()
{
    if (!d2xxPresent)
        return nullptr;
    ++d2xxLoads;
    return std::make_unique<MemoryD2xxLibrary>(*this);
}

QString MemoryFtdiPlatform::portAdvice(const QString &)
{
    return portAdviceText;
}
