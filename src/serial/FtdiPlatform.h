#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The FTDI D2XX library, loaded at run time. Destroying the object unloads the library.
// Calls return the library's status; 0 is success.
class FtdiD2xxLibrary {
public:
    virtual ~FtdiD2xxLibrary() = default;

    // True when FT_Open, FT_CycleDevicePort and FT_Close were all found.
    virtual bool hasEntryPoints() const = 0;
    virtual unsigned long open(int deviceIndex, void **handle) = 0;
    virtual unsigned long cycleDevicePort(void *handle) = 0;
    virtual unsigned long close(void *handle) = 0;
};

// What the adapter check and repair need from the operating system. The algorithms are written
// once against this; each platform (and the tests) supplies an implementation.
class FtdiPlatform {
public:
    using RegKey = void *; // nullptr: no key

    enum class KeyAccess {
        Read,
        ReadWrite, // read, set values, create subkeys
    };

    virtual ~FtdiPlatform() = default;

    // Registry, below the local-machine hive.
    virtual RegKey openKey(const QString &path, KeyAccess access) = 0;
    virtual void closeKey(RegKey key) = 0;
    // The name of the subkey at index; false when there is none.
    virtual bool subkeyName(RegKey key, int index, QString *name) = 0;
    // Values at key\subPath (subPath may be empty). False when the value is missing, has another
    // type or does not fit in maxBytes (a string's terminating zero included).
    virtual bool readString(
        RegKey key, const QString &subPath, const QString &valueName, int maxBytes, QString *value)
        = 0;
    virtual bool readBinary(
        RegKey key, const QString &subPath, const QString &valueName, int maxBytes, QByteArray *value)
        = 0;
    virtual bool writeBinary(RegKey key, const QString &valueName, const QByteArray &value) = 0;

    // Starts this program's own executable with administrator rights and the given parameters,
    // hidden, and waits for it to end. False when it could not be started (the user may have
    // declined); otherwise *exitStatus is its status, 1 when that cannot be read.
    virtual bool runSelfElevated(const QString &parameters, int *exitStatus) = 0;

    virtual void sleepMs(int ms) = 0;

    // nullptr when the library cannot be loaded.
    virtual std::unique_ptr<FtdiD2xxLibrary> loadD2xx() = 0;

    // Advice worth logging about the adapter behind portName on this platform, or empty.
    virtual QString portAdvice(const QString &portName) = 0;
};

// The implementation for the platform the program was built for.
FtdiPlatform &systemFtdiPlatform();
