#include "TestSupport.h"

#include "PulseLog.h"
#include "QmlWarnings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QWindow>

TestSupport::TestSupport(QObject *parent)
    : QObject(parent)
{
}

TestSupport::~TestSupport() = default;

QString TestSupport::cliPath() const
{
    return QStringLiteral(VANTREL_CLI_PATH);
}

QString TestSupport::virtualLoggerPath() const
{
    return QStringLiteral(VANTREL_VLOGGER_PATH);
}

QString TestSupport::utilityPath() const
{
    return QStringLiteral(VANTREL_UTILITY_PATH);
}

QString TestSupport::phoneUtilityPath() const
{
    return QStringLiteral(VANTREL_UTILITY_PHONE_PATH);
}

QString TestSupport::factoryUtilityPath() const
{
    return QStringLiteral(VANTREL_UTILITY_FACTORY_PATH);
}

QString TestSupport::sourceDir() const
{
    return QStringLiteral(VANTREL_SOURCE_DIR);
}

QVariantMap TestSupport::runProgram(
    const QString &path, const QStringList &arguments, const QVariantMap &environment, int timeoutMs) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value().toString());
    process.setProcessEnvironment(env);
    process.start(path, arguments);
    QVariantMap result;
    const bool started = process.waitForStarted();
    const bool finished = started && process.waitForFinished(timeoutMs);
    if (started && !finished) {
        process.kill();
        process.waitForFinished();
    }
    result.insert(QStringLiteral("exitCode"),
        finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
    result.insert(QStringLiteral("timedOut"), started && !finished);
    result.insert(QStringLiteral("stdout"), QString::fromLocal8Bit(process.readAllStandardOutput()));
    result.insert(QStringLiteral("stderr"), QString::fromLocal8Bit(process.readAllStandardError()));
    return result;
}

QString TestSupport::tempDir()
{
    m_dirs.push_back(std::make_unique<QTemporaryDir>());
    return m_dirs.back()->path();
}

QString TestSupport::readFile(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TestSupport::writeFile(const QString &path, const QString &text) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

bool TestSupport::fileExists(const QString &path) const
{
    return QFileInfo::exists(path);
}

QStringList TestSupport::listFiles(const QString &folder, const QString &pattern) const
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

void TestSupport::sendKey(QObject *window, int key, int modifiers) const
{
    if (auto *w = qobject_cast<QWindow *>(window))
        QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
}

QStringList TestSupport::documentWarnings() const
{
    return QmlWarnings::messages();
}

void TestSupport::clearDocumentWarnings() const
{
    QmlWarnings::reset();
}

bool TestSupport::addPulses(QObject *pulseLog, double seconds, int count) const
{
    auto *log = qobject_cast<PulseLog *>(pulseLog);
    if (!log || count < 0)
        return false;
    log->addPulses(TimeTypes::Epoch1970::NanosI64(int64_t(seconds * 1e9)), quint32(count));
    return true;
}
