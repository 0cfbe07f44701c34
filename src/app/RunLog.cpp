#include "RunLog.h"

#include "LogSignaller.h"

#include <QAtomicPointer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <cstring>
#include <memory>

namespace RunLog {

const char *const droppedPrefix
    = "QMetaProperty::read: Unable to handle unregistered datatype 'QQmlWebChannel*'";

namespace {

struct State {
    QMutex mutex; // guards file: the handler runs on any thread
    std::unique_ptr<QFile> file;
    QElapsedTimer clock;
    QAtomicPointer<void(QtMsgType, const QMessageLogContext &, const QString &)> previous;
    bool installed = false; // main thread only
};

State &state()
{
    static State s;
    return s;
}

void messageHandler(QtMsgType severity, const QMessageLogContext &context, const QString &text)
{
    if (isDropped(text))
        return;

    State &s = state();
    const QString line = formatLine(severity, s.clock.elapsed(), text);
    {
        // Line and LF under one lock, so lines from different threads never interleave.
        QMutexLocker lock(&s.mutex);
        if (s.file) {
            s.file->write(line.toLocal8Bit());
            s.file->write("\n", 1);
            s.file->flush();
        }
    }

    QMetaObject::invokeMethod(LogSignaller::instance(), "logMessageSlot", Qt::AutoConnection,
        Q_ARG(QtMsgType, severity), Q_ARG(QString, line));

    if (const QtMessageHandler previous = s.previous.loadAcquire()) {
        // The areas' categories are there to be filtered (QT_LOGGING_RULES); the console shows
        // their lines as it always has, without the category in front.
        if (context.category && std::strncmp(context.category, "vantrel.", 8) == 0)
            previous(
                severity, QMessageLogContext(context.file, context.line, context.function, "default"), text);
        else
            previous(severity, context, text);
    }
}

} // namespace

QString formatLine(QtMsgType severity, qint64 elapsedMs, const QString &text)
{
    const char *format;
    switch (severity) {
    case QtDebugMsg:
        format = "%1 [Debug]: %2";
        break;
    case QtWarningMsg:
        format = "%1 [Warn ]: %2";
        break;
    case QtCriticalMsg:
        format = "%1 [Crit ]: %2";
        break;
    case QtFatalMsg:
        format = "%1 [Fatal]: %2";
        break;
    default:
        format = "%1 [Info ]: %2";
        break;
    }
    const QString seconds
        = QStringLiteral("%1").arg(double(elapsedMs) / 1000.0, 11, 'f', 2, QLatin1Char('0'));
    // The two-argument arg() substitutes both at once, so a "%1" inside the text stays as it is.
    return QString::fromLatin1(format).arg(seconds, text).trimmed();
}

bool isDropped(const QString &text)
{
    return text.startsWith(QLatin1String(droppedPrefix));
}

QString pathFor(const QString &fileName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (folder.isEmpty())
        return QString();
    return folder + fileName;
}

bool open(const QString &fileName)
{
    close();
    State &s = state();
    // Registered here as well, so the queued hand-over from other threads works whoever opens the log.
    qRegisterMetaType<QtMsgType>("QtMsgType");

    const QString path = pathFor(fileName);
    std::unique_ptr<QFile> file;
    if (!path.isEmpty()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.reset();
    }

    // Started before the handler goes in, so the first line already has a valid time.
    s.clock.start();
    if (!file)
        return false;

    {
        QMutexLocker lock(&s.mutex);
        s.file = std::move(file);
    }
    // Store the previous handler before ours can run, so the first message is already chained.
    // qInstallMessageHandler returns the default handler when none was installed.
    s.previous.storeRelease(qInstallMessageHandler(nullptr));
    qInstallMessageHandler(messageHandler);
    s.installed = true;
    return true;
}

void close()
{
    State &s = state();
    if (!s.installed)
        return;
    qInstallMessageHandler(s.previous.loadAcquire());
    s.installed = false;
    QMutexLocker lock(&s.mutex);
    s.file.reset();
}

bool isOpen()
{
    return state().installed;
}

qint64 elapsedMs()
{
    return state().clock.elapsed();
}

} // namespace RunLog
