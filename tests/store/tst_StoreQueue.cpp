// The desktop program's store queue against a real PostgreSQL server: the connection test says
// what failed in words, sessions wait while the server is down (and across a restart of the
// queue), and go once it is back; a file the store refuses is marked failed with the reason.

#include "StoreFixture.h"
#include "StoreQueue.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>

using namespace StoreTest;

class tst_StoreQueue : public QObject {
    Q_OBJECT

private slots:
    void testConnection_saysWhatFailed_data();
    void testConnection_saysWhatFailed();
    void queue_waitsWhileTheServerIsDown_keepsAcrossRestarts_andSendsWhenBack();

private:
    QTemporaryDir m_dir;
};

void tst_StoreQueue::testConnection_saysWhatFailed_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("words");

    // A port where nothing listens: taken and given back.
    quint16 freePort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    const QString ready = createStore(QStringLiteral("ready"));
    const QString newer = createStore(QStringLiteral("newer"));
    QCOMPARE(queryText(newer, "UPDATE vantrel.schema_info SET version = 2 RETURNING version"), QStringLiteral("2"));

    // A service file names the office's server, as the Settings address may.
    const QString services = m_dir.filePath(QStringLiteral("pg_service.conf"));
    QFile serviceFile(services);
    QVERIFY(serviceFile.open(QIODevice::WriteOnly));
    serviceFile.write(QStringLiteral("[office]\nhost=%1\nport=%2\ndbname=ready\n")
                          .arg(qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGPORT"))
                          .toUtf8());
    serviceFile.close();
    qputenv("PGSERVICEFILE", QFile::encodeName(services));

    QTest::newRow("ready") << ready << true << int(StoreQueue::ConnectionFailure_None) << "connected";
    QTest::newRow("a service") << QStringLiteral("service=office") << true << int(StoreQueue::ConnectionFailure_None)
                               << "connected";
    QTest::newRow("nobody listens")
        << QStringLiteral("host=127.0.0.1 port=%1 connect_timeout=5").arg(freePort) << false
        << int(StoreQueue::ConnectionFailure_Unreachable) << "server unreachable";
    QTest::newRow("unknown user") << ready + QStringLiteral(" user=nobody_here") << false
                                  << int(StoreQueue::ConnectionFailure_LoginRefused) << "login refused";
    QTest::newRow("no such database") << QStringLiteral("dbname=no_such_db") << false
                                      << int(StoreQueue::ConnectionFailure_LoginRefused) << "login refused";
    QTest::newRow("empty database") << createDatabase(QStringLiteral("empty")) << false
                                    << int(StoreQueue::ConnectionFailure_SchemaMissing) << "schema missing";
    QTest::newRow("newer store") << newer << false << int(StoreQueue::ConnectionFailure_SchemaTooNew)
                                 << "schema too new";
    QTest::newRow("password in the address") << ready + QStringLiteral(" password=secret") << false
                                             << int(StoreQueue::ConnectionFailure_Other) << "store error";
}

void tst_StoreQueue::testConnection_saysWhatFailed()
{
    QFETCH(QString, address);
    QFETCH(bool, ok);
    QFETCH(int, failure);
    QFETCH(QString, words);
    StoreQueue queue;
    QSignalSpy tested(&queue, &StoreQueue::connectionTested);
    queue.testConnection(address);
    QVERIFY(tested.wait(20000));
    const QList<QVariant> answer = tested.takeFirst();
    QCOMPARE(answer.at(0).toBool(), ok);
    QCOMPARE(answer.at(1).toInt(), failure);
    QCOMPARE(answer.at(2).toString(), words);
    // The detail is the server's (or our) message, and never the password.
    QVERIFY(ok || !answer.at(3).toString().isEmpty());
    QVERIFY(!answer.at(3).toString().contains(QLatin1String("secret")));
}

void tst_StoreQueue::queue_waitsWhileTheServerIsDown_keepsAcrossRestarts_andSendsWhenBack()
{
    const QString address = createStore(QStringLiteral("queue"));
    const QString queueFile = m_dir.filePath(QStringLiteral("state/store-queue.json"));
    const QString session = m_dir.filePath(QStringLiteral("Pump_0007_site.rlog"));
    const QString junk = m_dir.filePath(QStringLiteral("junk.rlog"));
    QVERIFY(writeLog(session, recordingBlocks(utcNanos("2026-08-08T08:00:00Z"), 1800), loggerMeta("VL600", "Pump")));
    {
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(3000, 'x')) == 3000);
    }
    PulseLog log;
    QVERIFY(log.load(session));

    QVERIFY(controlServer("stop"));
    {
        StoreQueue queue;
        queue.setMinimumRetryMs(50);
        queue.setMaximumRetryMs(200);
        queue.setQueueFile(queueFile);
        queue.setAddress(address);
        queue.enqueue(session);
        QCOMPARE(queue.queuedCount(), 1);
        // Tried, not reached, still queued with the reason; and tried again after the pause.
        QTRY_VERIFY_WITH_TIMEOUT(queue.sessionState(session).value("reason").toString().startsWith(
                                     QLatin1String("server unreachable")),
            20000);
        QCOMPARE(queue.connectionFailure(), StoreQueue::ConnectionFailure_Unreachable);
        QSignalSpy tries(&queue, &StoreQueue::sendingChanged);
        QVERIFY(tries.wait(5000));
        QCOMPARE(queue.sessionState(session).value("stateText").toString(), QStringLiteral("queued"));
        QCOMPARE(queue.queuedCount(), 1);
        QCOMPARE(queue.sentCount(), 0);
    }

    // The program is closed and opened again, still offline: the session is still waiting.
    StoreQueue queue;
    queue.setMinimumRetryMs(50);
    queue.setMaximumRetryMs(200);
    queue.setQueueFile(queueFile);
    QCOMPARE(queue.queuedCount(), 1);
    QCOMPARE(queue.sessionState(session).value("stateText").toString(), QStringLiteral("queued"));
    queue.setAddress(address);
    queue.enqueue(junk);
    QTest::qWait(300);
    QCOMPARE(queue.queuedCount(), 2);

    QVERIFY(controlServer("start"));
    QTRY_COMPARE_WITH_TIMEOUT(queue.queuedCount(), 0, 30000);
    QCOMPARE(queue.sentCount(), 1);
    QCOMPARE(queue.failedCount(), 1);
    QCOMPARE(queue.sessionState(session).value("outcome").toString(), QStringLiteral("stored"));
    QVERIFY(queue.sessionState(junk).value("reason").toString().endsWith(QLatin1String("not a revolution log")));
    QCOMPARE(queue.lastError(), QString());
    QCOMPARE(queryNumber(address, "SELECT count(*) FROM vantrel.sessions"), 1);
    QCOMPARE(queryNumber(address, "SELECT sum(count) FROM vantrel.revolution_entries"), log.totalPulseCount());

    // What was sent and what failed stays so after a restart; the refused file is not retried.
    StoreQueue reopened;
    reopened.setQueueFile(queueFile);
    reopened.setAddress(address);
    QCOMPARE(reopened.sentCount(), 1);
    QCOMPARE(reopened.failedCount(), 1);
    QCOMPARE(reopened.sessionState(junk).value("stateText").toString(), QStringLiteral("failed"));
    // Queued again, the session that is in the store is "already in the store".
    reopened.enqueue(session);
    QTRY_COMPARE_WITH_TIMEOUT(reopened.sentCount(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(reopened.sessionState(session).value("outcome").toString(),
        QStringLiteral("already in the store"), 10000);
    QCOMPARE(queryNumber(address, "SELECT count(*) FROM vantrel.sessions"), 1);
}

QTEST_GUILESS_MAIN(tst_StoreQueue)
#include "tst_StoreQueue.moc"
