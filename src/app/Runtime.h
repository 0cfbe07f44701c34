#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Platform facilities for the UI documents: file names and folders, path/URL conversion, the
// serial port list, a monotonic clock, US-English number formatting, default folders, text
// files and resources, the clipboard, external commands, and the two build constants. One
// instance lives in the root document; everything runs synchronously on the UI thread.
class Runtime : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMobile READ isMobile CONSTANT)
    Q_PROPERTY(bool isFactoryBuild READ isFactoryBuild CONSTANT)

public:
    // The build constants of one executable. Each program's main() passes its own, fixed when it
    // was compiled, before any Runtime exists.
    struct BuildVariant {
        bool isMobile = false;
        bool isFactoryBuild = false;
    };
    static void setBuildVariant(BuildVariant variant);
    static BuildVariant buildVariant();

    // How long executeSystemCommand waits before it stops the program.
    static constexpr int CommandTimeoutMs = 30000;

    explicit Runtime(QObject *parent = nullptr);

    Q_INVOKABLE bool isMobile() const;
    Q_INVOKABLE bool isFactoryBuild() const;

    Q_INVOKABLE QString findUnusedFileName(QString originalName) const;
    // A logger's name as the first part of a file name ("Pump_3_A_"; empty without a name), by the
    // rule the downloads use, so the logger's text cannot reach another folder or an invalid name.
    Q_INVOKABLE QString deviceNamePrefix(QString deviceName) const;
    Q_INVOKABLE QStringList enumerateSerialPorts() const;
    Q_INVOKABLE QString replaceDotExt(QString file, QString replacement) const;
    Q_INVOKABLE QString pathFromFile(QString file) const;
    Q_INVOKABLE QString filenameFromFile(QString fullFilePath) const;
    Q_INVOKABLE QString urlFromLocalFile(QString file) const;
    Q_INVOKABLE QString urlToLocalFile(QString url) const;
    Q_INVOKABLE QString parentFolder(QString file) const;
    Q_INVOKABLE QString parentFolderIfFile(QString file) const;
    Q_INVOKABLE double secondsSinceStart() const;
    Q_INVOKABLE QString localeFormatInteger(qlonglong value) const;
    Q_INVOKABLE QString localeFormatDouble(double value, int precision) const;
    Q_INVOKABLE QString defaultLogFolder() const;
    Q_INVOKABLE QString defaultFlashFolder() const;
    Q_INVOKABLE QString loadFileAsString(QString url) const;
    Q_INVOKABLE bool requestReadPermissions() const;
    Q_INVOKABLE bool requestWritePermissions() const;
    Q_INVOKABLE void setClipboard(QString string) const;
    // The file of the UI's local database of that name (below the engine's offline storage).
    Q_INVOKABLE QString localDatabaseFile(const QString &name) const;
    // A file of the program's own beside its local databases (kept across runs, not the user's).
    Q_INVOKABLE QString localDataFile(const QString &name) const;
    // Looks at that database before the UI opens it: a file that is not a sound database is moved
    // aside to "<file>.damaged" (an older one there is replaced), so that a new one starts.
    // {movedTo: the file it was moved to or "", problem: why it cannot be used or ""}.
    Q_INVOKABLE QVariantMap prepareLocalDatabase(const QString &name) const;
    // The program's exit code; -1 when it cannot be started, crashes, or is stopped after
    // CommandTimeoutMs (a failure must never look like success). No shell is involved.
    Q_INVOKABLE int executeSystemCommand(QString command) const;
    // The same with a chosen time limit.
    static int runCommand(const QString &command, int timeoutMs);

private:
    QElapsedTimer m_clock;
};
