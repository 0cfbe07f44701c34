/*
 * Declares the Windows side of FtdiPlatform, whose key handles the caller opens, uses and closes
 * and whose driver library is loaded on request.
 */
#pragma once

#include "FtdiPlatform.h"

// The registry, shell and D2XX library of Windows, where the adapter's driver keeps its settings.
class WindowsFtdiPlatform : public FtdiPlatform {
public:
    // Null on failure; any other result has to go to closeKey() once.
    RegKey openKey(const QString &path, KeyAccess access) override;
    void closeKey(RegKey key) override;
    bool subkeyName(RegKey key, int index, QString *name) override;
    bool readString(
        RegKey key, const QString &subPath, const QString &valueName, int maxBytes, QString *value) override;
    bool readBinary(RegKey key, const QString &subPath, const QString &valueName, int maxBytes,
        QByteArray *value) override;
    bool writeBinary(RegKey key, const QString &valueName, const QByteArray &value) override;
    // exitStatus is written only when the result is true.
    bool runSelfElevated(const QString &parameters, int *exitStatus) override;
    void sleepMs(int ms) override;
    std::unique_ptr<FtdiD2xxLibrary> loadD2xx() override;
    QString portAdvice(const QString &portName) override;
};
