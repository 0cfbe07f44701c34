#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>
#include <vector>

// TestSupport (singleton in module VantrelTest): the small native helpers the QML tests need.
// Screen tests may add methods here.
class TestSupport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString cliPath READ cliPath CONSTANT)
    Q_PROPERTY(QString virtualLoggerPath READ virtualLoggerPath CONSTANT)
    Q_PROPERTY(QString utilityPath READ utilityPath CONSTANT)
    Q_PROPERTY(QString phoneUtilityPath READ phoneUtilityPath CONSTANT)
    Q_PROPERTY(QString factoryUtilityPath READ factoryUtilityPath CONSTANT)
    Q_PROPERTY(QString sourceDir READ sourceDir CONSTANT)

public:
    explicit TestSupport(QObject *parent = nullptr);
    ~TestSupport() override;

    QString cliPath() const;
    QString virtualLoggerPath() const;
    QString utilityPath() const;
    QString phoneUtilityPath() const;
    QString factoryUtilityPath() const;
    QString sourceDir() const;

    // {exitCode, stdout, stderr, timedOut}; the program runs with this process's environment
    // plus `environment` (name -> value), for at most timeoutMs.
    Q_INVOKABLE QVariantMap runProgram(const QString &path, const QStringList &arguments,
        const QVariantMap &environment = {}, int timeoutMs = 30000) const;
    // A fresh temporary folder that lives until the test program ends.
    Q_INVOKABLE QString tempDir();
    Q_INVOKABLE QString readFile(const QString &path) const;
    Q_INVOKABLE bool writeFile(const QString &path, const QString &text) const;
    Q_INVOKABLE bool fileExists(const QString &path) const;
    Q_INVOKABLE bool makeFolder(const QString &path) const;
    // A file of that many bytes that takes no room on disk (all zeros).
    Q_INVOKABLE bool makeSparseFile(const QString &path, double bytes) const;
    Q_INVOKABLE QStringList listFiles(const QString &folder, const QString &pattern = QStringLiteral("*")) const;
    // A key press and release delivered to a window of the program under test (a layout is its
    // own window, so the test case's keyClick does not reach it).
    Q_INVOKABLE void sendKey(QObject *window, int key, int modifiers = 0) const;
    // Document warnings (binding and type errors ...) seen so far in this program.
    Q_INVOKABLE QStringList documentWarnings() const;
    Q_INVOKABLE void clearDocumentWarnings() const;
    // Expects one document warning matching pattern (a RegExp or text found in it) in this test
    // function: Qt Test swallows it, and the runner does not fail on it.
    Q_INVOKABLE void ignoreWarning(const QJSValue &pattern) const;
    // Used by the runner: true, and forgotten, when an expected pattern matches text.
    static bool takeExpectedWarning(const QString &text);
    // Writes a raw log of `revolutions` single revolutions, one every spacingMs from startMs, with
    // one reading (3.6 V, 20 degrees Celsius) at the start and the given metadata.
    Q_INVOKABLE bool writeRevolutionLog(const QString &path, double startMs, int revolutions, int spacingMs,
        const QVariantMap &metaData) const;
    // Writes a raw log of the given entries, each [seconds since 1970, count], in time order, with
    // one reading at the first and the given metadata.
    Q_INVOKABLE bool writeEntriesLog(
        const QString &path, const QVariantList &entries, const QVariantMap &metaData) const;
    // The text on the system clipboard (the copy buttons put theirs there).
    Q_INVOKABLE QString clipboardText() const;
    // A left click in the middle of `item`, delivered to the window that shows it (a layout or its
    // dialogs are not the test case's window). False when the item is not in a window.
    Q_INVOKABLE bool clickItem(QObject *item) const;
    // A variable of this process's environment (empty when unset), for measurement runs.
    Q_INVOKABLE QString environmentVariable(const QString &name) const;
    // Sets one of this process's environment variables (where a test keeps the download ledgers).
    Q_INVOKABLE bool setEnvironmentVariable(const QString &name, const QString &value) const;
    // Runs the event loop until `object` emits the signal named `signalName` (true) or timeoutMs
    // pass (false). Unlike the test case's waits, it never sleeps between events, so the I/O of a
    // timed run goes at the program's own pace.
    Q_INVOKABLE bool waitForSignal(QObject *object, const QString &signalName, int timeoutMs) const;
    // `length` bytes of a file from `offset` as lowercase hexadecimal (fewer at its end; empty when
    // it cannot be read), and one byte of a file changed by XOR with `mask` (a corrupted copy).
    Q_INVOKABLE QString fileHex(const QString &path, qint64 offset, qint64 length) const;
    Q_INVOKABLE bool xorFileByte(const QString &path, qint64 offset, int mask) const;

    // Adds `count` revolutions to a PulseLog at a time in seconds since 1970 (what the decider's
    // pulses do, for a test that has no decider running).
    Q_INVOKABLE bool addPulses(QObject *pulseLog, double seconds, int count) const;

private:
    std::vector<std::unique_ptr<QTemporaryDir>> m_dirs;
};
