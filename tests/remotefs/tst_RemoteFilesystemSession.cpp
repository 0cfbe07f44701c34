// A listed session: its date text, its change signals, and where it is deleted.

#include "RemoteFilesystemSession.h"

#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {
// Times are built in local time, so the days in the rows are calendar days of the machine's own
// zone.
QDateTime at(int y, int m, int d, int h)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::LocalTime);
}
} // namespace

class tst_RemoteFilesystemSession : public QObject {
    Q_OBJECT

private slots:
    void dateString_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QString>("text");
        // Equal start and end texts collapse into one date; the last row shows the same for two
        // unknown ends.
        QTest::newRow("same day") << at(2024, 3, 5, 8) << at(2024, 3, 5, 20) << "Mar 05 2024";
        QTest::newRow("two days") << at(2024, 3, 5, 8) << at(2024, 3, 7, 1) << "Mar 05 2024-Mar 07 2024";
        QTest::newRow("start unknown") << QDateTime() << at(2024, 3, 7, 1) << "Unknown-Mar 07 2024";
        QTest::newRow("end unknown") << at(2024, 12, 31, 23) << QDateTime() << "Dec 31 2024-Unknown";
        QTest::newRow("both unknown") << QDateTime() << QDateTime() << "Unknown";
    }
    void dateString()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QString, text);
        auto s = RemoteFilesystemSession::create(1, 10, 20, 1, 12 * 528, "n");
        s->setStartTime(start);
        s->setEndTime(end);
        QCOMPARE(s->dateString(), text);
        // Read once more through the property system, which has to give the same text as the
        // getter.
        QCOMPARE(s->property("dateString").toString(), text);
    }

    void setters_notifyOnlyOnChange_startThenDate()
    {
        auto s = RemoteFilesystemSession::create(7, 100, 200, 1, 102 * 528, "Kitchen");
        QStringList order;
        connect(s.get(), &RemoteFilesystemSession::startTimeChanged, this, [&] { order << "start"; });
        connect(s.get(), &RemoteFilesystemSession::endTimeChanged, this, [&] { order << "end"; });
        connect(s.get(), &RemoteFilesystemSession::dateStringChanged, this, [&] { order << "date"; });
        // A new session has no start time yet, so setting an invalid one is no change.
        s->setStartTime(QDateTime());
        QVERIFY(order.isEmpty());
        s->setStartTime(at(2024, 1, 2, 3));
        s->setStartTime(at(2024, 1, 2, 3));
        s->setEndTime(at(2024, 1, 3, 3));
        // Each real change gives its own signal and then the date's. The repeated start time adds
        // nothing, so three calls leave four entries.
        QCOMPARE(order, (QStringList {"start", "date", "end", "date"}));
        QCOMPARE(s->property("sessionIndex").toUInt(), 7u);
        QCOMPARE(s->property("filesize").toULongLong(), quint64(102 * 528));
        QCOMPARE(s->property("filename").toString(), QStringLiteral("Kitchen"));
    }

    void lastReferenceOnAnotherThread_deletesOnTheSessionsThread()
    {
        auto s = RemoteFilesystemSession::create(1, 0, 0, 1, 0, "x");
        QPointer<RemoteFilesystemSession> watch(s.get());
        QThread worker;
        worker.start();
        QObject context;
        context.moveToThread(&worker);
        // The lambda owns the only reference and drops it on the worker's thread. The blocking
        // call returns after that has happened.
        QMetaObject::invokeMethod(
            &context, [p = std::move(s)]() mutable { p.reset(); }, Qt::BlockingQueuedConnection);
        // A deletion done directly on the worker's thread would already have cleared the QPointer
        // here. The object instead waits for this thread's event loop, which the next line runs.
        QVERIFY(watch); // handed back to its own thread
        QTRY_VERIFY(!watch);
        worker.quit();
        worker.wait();
    }
};

QTEST_GUILESS_MAIN(tst_RemoteFilesystemSession)
#include "tst_RemoteFilesystemSession.moc"
