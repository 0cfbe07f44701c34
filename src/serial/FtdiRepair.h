#pragma once

#include <QMutex>
#include <QSet>
#include <QString>

#include <optional>

class FtdiPlatform;

// The Windows driver of an FTDI adapter keeps a binary "ConfigData" value per device; the link needs
// its bytes 2 and 3 to be zero. Before a port is opened its adapter is checked once per run; when the
// bytes are not zero an elevated copy of this program ("fixftdi <base64 key>") rewrites the value and
// makes the driver re-enumerate the adapters.

// Checks the adapter behind a port once per run (per distinct name) and repairs it when needed.
// May block (an elevation prompt); runs on the serial worker thread. Uses the system platform.
void checkFtdiPort(const QString &portName);

// The elevated copy's job: rewrite the adapter's settings under the given registry key and make the
// driver re-enumerate. Returns true when the value was written.
bool applyFtdiFix(const QString &key);

// The same operations against a given platform.
std::optional<QString> findFtdiConfigKey(FtdiPlatform &platform, const QString &portName);
bool runElevatedFix(FtdiPlatform &platform, const QString &key);
bool applyFtdiFix(FtdiPlatform &platform, const QString &key);
bool reloadFtdiDevices(FtdiPlatform &platform);

// The one place the D2XX library is loaded from: "<systemFolder>\\ftd2xx.dll", where the driver
// installs it. The reload runs with administrator rights, so a library of that name in a folder a
// user can write (the working folder, one on PATH) must never be found instead of it. Empty unless
// systemFolder is a full path on a drive ("C:\\Windows\\system32").
QString d2xxLibraryPath(const QString &systemFolder);

// Remembers the ports already checked, so each name is checked at most once.
class FtdiPortChecker {
public:
    explicit FtdiPortChecker(FtdiPlatform &platform);

    void check(const QString &portName);

private:
    FtdiPlatform &m_platform;
    QMutex m_mutex; // one worker thread per transport, and there may be several transports
    QSet<QString> m_checked;
};
