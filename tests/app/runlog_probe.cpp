// Drives the real run log for tst_RunLog: opens it, performs the commands given as arguments
// and prints every logMessage it receives, one per line, on standard output:
//   OPENED <0|1>
//   SIGNAL <main|other> <severity> <percent-encoded line>
//   DONE
// Commands: debug:TEXT info:TEXT warning:TEXT critical:TEXT fatal:TEXT sleep:MS
//           thread:COUNT (that many "worker <i>" debug lines from another thread) close

#include "AppEntry.h"
#include "LogSignaller.h"
#include "RunLog.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    AppEntry::setApplicationIdentity();
    QCoreApplication app(argc, argv);

    QObject::connect(
        LogSignaller::instance(), &LogSignaller::logMessage, [](QtMsgType severity, const QString &line) {
            const bool onMain = QThread::currentThread() == qApp->thread();
            std::printf("SIGNAL %s %d %s\n", onMain ? "main" : "other", int(severity),
                line.toUtf8().toPercentEncoding().constData());
            std::fflush(stdout);
        });

    std::printf("OPENED %d\n", RunLog::open(QStringLiteral("/runlog.txt")) ? 1 : 0);
    std::fflush(stdout);

    for (int i = 1; i < argc; ++i) {
        const QString command = QString::fromUtf8(argv[i]);
        const int colon = command.indexOf(QLatin1Char(':'));
        const QString kind = command.left(colon);
        const QByteArray text = colon < 0 ? QByteArray() : command.mid(colon + 1).toUtf8();
        if (kind == QLatin1String("debug")) {
            qDebug("%s", text.constData());
        } else if (kind == QLatin1String("info")) {
            qInfo("%s", text.constData());
        } else if (kind == QLatin1String("warning")) {
            qWarning("%s", text.constData());
        } else if (kind == QLatin1String("critical")) {
            qCritical("%s", text.constData());
        } else if (kind == QLatin1String("fatal")) {
            qFatal("%s", text.constData());
        } else if (kind == QLatin1String("sleep")) {
            QThread::msleep(text.toULong());
        } else if (kind == QLatin1String("thread")) {
            const int count = text.toInt();
            std::unique_ptr<QThread> worker(QThread::create([count] {
                for (int n = 0; n < count; ++n)
                    qDebug("worker %d", n);
            }));
            worker->start();
            worker->wait();
        } else if (kind == QLatin1String("close")) {
            RunLog::close();
        } else {
            std::fprintf(stderr, "unknown command %s\n", argv[i]);
            return 2;
        }
    }

    // Deliver the hand-overs queued by other threads before the log closes.
    QCoreApplication::sendPostedEvents();
    RunLog::close();
    std::printf("DONE\n");
    return 0;
}
