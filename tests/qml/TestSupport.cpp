/*
 * Gives QML tests native helpers for running programs, handling files, sending input, waiting for
 * signals and building raw logs. Most helpers are stateless and report failure through a false,
 * empty or -1 result, so a test has to check what it gets back. State is kept in two places: the
 * temporary folders owned by each object, and a process-wide list of expected warnings. A test
 * adds to that list through ignoreWarning, and the runner's message handler takes from it through
 * takeExpectedWarning, so an expectation must be registered before the warning is raised.
 */
#include "TestSupport.h"

#include "PulseLog.h"
#include "QmlWarnings.h"
#include "RlogBlockWriter.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWindow>

TestSupport::TestSupport(QObject *parent)
    : QObject(parent)
{
}

TestSupport::~TestSupport() = default;

// This and the five getters below return paths fixed at compile time. QStringLiteral needs each
// macro to expand to a string literal.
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
    // Inserted after the inherited variables, so an entry with the same name replaces the
    // inherited value.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value().toString());
    process.setProcessEnvironment(env);
    process.start(path, arguments);
    QVariantMap result;
    const bool started = process.waitForStarted();
    // timeoutMs counts from a successful start; waiting for the start has its own default limit.
    const bool finished = started && process.waitForFinished(timeoutMs);
    if (started && !finished) {
        process.kill();
        // Lets the killed process end before its output is collected, so what it wrote before the
        // timeout is still returned.
        process.waitForFinished();
    }
    // -1 covers a program that did not start, crashed or was killed; timedOut tells the last case
    // apart. A program that exits with 3 in time gives exitCode 3 and timedOut false.
    result.insert(QStringLiteral("exitCode"),
        finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
    result.insert(QStringLiteral("timedOut"), started && !finished);
    result.insert(QStringLiteral("stdout"), QString::fromLocal8Bit(process.readAllStandardOutput()));
    result.insert(QStringLiteral("stderr"), QString::fromLocal8Bit(process.readAllStandardError()));
    return result;
}

QString TestSupport::tempDir()
{
    // QTemporaryDir deletes its folder when destroyed, so m_dirs must keep the object for as long
    // as the path is in use.
    m_dirs.push_back(std::make_unique<QTemporaryDir>());
    return m_dirs.back()->path();
}

QString TestSupport::readFile(const QString &path) const
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty string; fileExists can tell a missing
    // file apart.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TestSupport::writeFile(const QString &path, const QString &text) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Compared with >= 0 because writing empty text succeeds with 0 bytes.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

bool TestSupport::fileExists(const QString &path) const
{
    return QFileInfo::exists(path);
}

bool TestSupport::makeFolder(const QString &path) const
{
    return QDir().mkpath(path);
}

bool TestSupport::makeSparseFile(const QString &path, double bytes) const
{
    QFile f(path);
    // Opening with WriteOnly alone truncates an existing file, so the resize always extends from
    // zero. Parent folders are not created here, unlike in writeFile.
    return f.open(QIODevice::WriteOnly) && f.resize(qint64(bytes));
}

QStringList TestSupport::listFiles(const QString &folder, const QString &pattern) const
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

// Does nothing when the object is null or not a QWindow.
void TestSupport::sendKey(QObject *window, int key, int modifiers) const
{
    if (auto *w = qobject_cast<QWindow *>(window))
        QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
}

// Reads the same store that the runner checks after the last test to decide whether the run fails.
QStringList TestSupport::documentWarnings() const
{
    return QmlWarnings::messages();
}

void TestSupport::clearDocumentWarnings() const
{
    QmlWarnings::reset();
}

namespace {

struct ExpectedWarning {
    QByteArray testFunction;
    QRegularExpression pattern;
};

// Guards expectedWarnings, since the message handler runs on whichever thread logs the message.
QMutex expectedMutex;
QList<ExpectedWarning> expectedWarnings;

QByteArray currentTestFunction()
{
    const char *name = QTest::currentTestFunction();
    // Qt Test returns null outside a test function; that becomes an empty name.
    return name ? QByteArray(name) : QByteArray();
}

} // namespace

void TestSupport::ignoreWarning(const QJSValue &pattern) const
{
    QRegularExpression expression;
    if (pattern.isRegExp()) {
        expression = pattern.toVariant().toRegularExpression();
    } else {
        // Text: the whole message, as Qt Test's ignoreWarning takes it.
        expression = QRegularExpression(
            QRegularExpression::anchoredPattern(QRegularExpression::escape(pattern.toString())));
    }
    // Both registrations are needed: this one makes Qt Test swallow the message, the list entry
    // below keeps the runner's handler from failing the test.
    QTest::ignoreMessage(QtWarningMsg, expression);
    QMutexLocker lock(&expectedMutex);
    expectedWarnings.append({currentTestFunction(), expression});
}

bool TestSupport::takeExpectedWarning(const QString &text)
{
    const QByteArray function = currentTestFunction();
    QMutexLocker lock(&expectedMutex);
    for (int i = 0; i < expectedWarnings.size(); ++i) {
        // One that a finished test function did not see is not carried into the next.
        if (expectedWarnings[i].testFunction != function) {
            // Steps back after removal so that the entry that moves into this index is not
            // skipped.
            expectedWarnings.removeAt(i--);
            continue;
        }
        if (expectedWarnings[i].pattern.match(text).hasMatch()) {
            // Each expectation covers one message, so a warning raised twice needs two
            // ignoreWarning calls.
            expectedWarnings.removeAt(i);
            return true;
        }
    }
    return false;
}

bool TestSupport::writeRevolutionLog(
    const QString &path, double startMs, int revolutions, int spacingMs, const QVariantMap &metaData) const
{
    using TimeTypes::Epoch1970::NanosI64;
    const int64_t start = int64_t(startMs) * 1000000;
    std::vector<Rlog::TimestampedEntry> entries;
    for (int i = 0; i < revolutions; ++i)
        entries.push_back({NanosI64(start + int64_t(i) * spacingMs * 1000000), 1});
    const std::map<NanosI64, Rlog::EnvironmentReading> readings {{NanosI64(start), {3.6f, 20.0f}}};
    PulseLog log;
    for (const QByteArray &block : RlogBlockWriter::encodeSession(2, entries, readings))
        log.appendRawDataNoSignal(block);
    log.setMetaData(metaData);
    return log.saveRaw(path);
}

bool TestSupport::writeEntriesLog(
    const QString &path, const QVariantList &entries, const QVariantMap &metaData) const
{
    using TimeTypes::Epoch1970::NanosI64;
    std::vector<Rlog::TimestampedEntry> list;
    for (const QVariant &entry : entries) {
        const QVariantList pair = entry.toList();
        // One malformed entry rejects the whole list before anything is written.
        if (pair.size() != 2)
            return false;
        list.push_back({NanosI64(int64_t(pair[0].toDouble() * 1e9)), quint32(pair[1].toUInt())});
    }
    // The reading below takes its time from the first entry, so the list must not be empty.
    // Entries are not sorted here; the caller supplies them in time order.
    if (list.empty())
        return false;
    const std::map<NanosI64, Rlog::EnvironmentReading> readings {{list.front().timestamp, {3.6f, 20.0f}}};
    PulseLog log;
    for (const QByteArray &block : RlogBlockWriter::encodeSession(2, list, readings))
        log.appendRawDataNoSignal(block);
    log.setMetaData(metaData);
    return log.saveRaw(path);
}

QString TestSupport::clipboardText() const
{
    return QGuiApplication::clipboard()->text();
}

QString TestSupport::fileHex(const QString &path, qint64 offset, qint64 length) const
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return QString();
    return QString::fromLatin1(f.read(length).toHex());
}

bool TestSupport::xorFileByte(const QString &path, qint64 offset, int mask) const
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset))
        return false;
    char byte = 0;
    // Reading moved the position on by one, so it seeks back to overwrite the same byte. At the
    // end of the file the read gets nothing and the file is not extended.
    if (f.read(&byte, 1) != 1 || !f.seek(offset))
        return false;
    // With mask 255, 0x0F becomes 0xF0; applying the same mask again restores it.
    byte = char(byte ^ mask);
    return f.write(&byte, 1) == 1;
}

bool TestSupport::clickItem(QObject *object) const
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !item->window())
        return false;
    // Mapped to scene coordinates because the click is given relative to the window, not the item.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

QString TestSupport::environmentVariable(const QString &name) const
{
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

bool TestSupport::setEnvironmentVariable(const QString &name, const QString &value) const
{
    // Programs started later by runProgram inherit the change, as it copies the environment on
    // each call.
    return qputenv(name.toLocal8Bit().constData(), value.toLocal8Bit());
}

bool TestSupport::waitForSignal(QObject *object, const QString &signalName, int timeoutMs) const
{
    if (!object)
        return false;
    const QMetaObject *meta = object->metaObject();
    // Starts at index 0 to include inherited signals. The first signal with the name is used, and
    // an unknown name returns false without waiting.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && QString::fromLatin1(method.name()) == signalName) {
            // The spy connects only now, so an emission before this call is not counted.
            QSignalSpy spy(object, method);
            return spy.wait(timeoutMs);
        }
    }
    return false;
}

bool TestSupport::addPulses(QObject *pulseLog, double seconds, int count) const
{
    auto *log = qobject_cast<PulseLog *>(pulseLog);
    // A negative count would wrap when converted to quint32: -1 would become 4294967295.
    if (!log || count < 0)
        return false;
    log->addPulses(TimeTypes::Epoch1970::NanosI64(int64_t(seconds * 1e9)), quint32(count));
    return true;
}
