#pragma once

#include "FtdiPlatform.h"

// Linux has no driver registry to repair and no elevation prompt: the check only looks at the
// ftdi_sio latency timer, which holds back every short reply from the adapter by up to its value.
class LinuxFtdiPlatform : public FtdiPlatform {
public:
    explicit LinuxFtdiPlatform(
        const QString &sysfsRoot = QStringLiteral("/sys"), const QString &devRoot = QStringLiteral("/dev"));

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
    QString m_sysfsRoot;
    QString m_devRoot;
};
