#pragma once

#include "FtdiPlatform.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// An in-memory stand-in for the Windows registry, shell and D2XX library, with switchable faults and
// a record of what was asked of it.
class MemoryFtdiPlatform : public FtdiPlatform {
public:
    struct D2xxDevice {
        unsigned long cycleStatus = 0;
    };

    // Registry contents: key path (below the local-machine hive) -> values.
    void setString(const QString &keyPath, const QString &name, const QString &value);
    void setBinary(const QString &keyPath, const QString &name, const QByteArray &value);
    QByteArray binary(const QString &keyPath, const QString &name) const;
    // Adds an FTDI adapter instance with its PortName and ConfigData.
    void addAdapter(const QString &instance, const QString &portName, const QByteArray &configData);
    static QString adapterKey(const QString &instance);

    // Faults and behaviour.
    bool failWrites = false;
    // The elevated copy: gets the parameters, returns its exit status. Unset: the user declines.
    std::function<int(const QString &parameters)> elevatedChild;
    bool d2xxPresent = true;
    bool d2xxEntryPointsPresent = true;
    QMap<int, D2xxDevice> d2xxDevices; // device index -> device

    // Record.
    QStringList elevatedRuns; // parameters of every start
    QList<int> sleeps;
    int binaryWrites = 0;
    int d2xxLoads = 0;
    int d2xxUnloads = 0;
    QList<int> d2xxOpened; // device indices opened
    QList<int> d2xxCycled; // device indices whose port was cycled
    QList<int> d2xxClosed; // device indices closed
    int openKeyCount() const { return m_openKeys.size(); }

    QString portAdviceText;

    RegKey openKey(const QString &path, KeyAccess access) override;
    void closeKey(RegKey key) override;
    bool subkeyName(RegKey key, int index, QString *name) override;
    bool readString(
        RegKey key, const QString &subPath, const QString &valueName, int maxBytes, QString *value) override;
    bool readBinary(RegKey key, const QString &subPath, const QString &valueName, int maxBytes,
        QByteArray *value) override;
    bool writeBinary(RegKey key, const QString &valueName, const QByteArray &value) override;
    bool runSelfElevated(const QString &parameters, int *exitStatus) override;
    void sleepMs(int ms) override;
    std::unique_ptr<FtdiD2xxLibrary> loadD2xx() override;
    QString portAdvice(const QString &portName) override;

private:
    struct Value {
        bool isString = false;
        QString text;
        QByteArray bytes;
    };
    struct Key {
        QString path; // as first written
        QMap<QString, Value> values;
    };

    static QString normalized(const QString &path) { return path.toLower(); }
    bool keyExists(const QString &path) const;
    const Value *findValue(RegKey key, const QString &subPath, const QString &valueName) const;
    QString handlePath(RegKey key) const { return m_openKeys.value(reinterpret_cast<quintptr>(key)); }

    QList<Key> m_keys; // in creation order, so subkeys enumerate in that order
    QMap<quintptr, QString> m_openKeys;
    quintptr m_nextHandle = 1;
};
