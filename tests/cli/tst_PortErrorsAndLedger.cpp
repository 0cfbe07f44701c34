// The one-line causes of a port that does not open, and the download ledger of `sessions
// download --new`.

#include "DownloadLedger.h"
#include "PortErrors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestPortErrorsAndLedger : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the port as the user typed it, the framework's error text, and the full line
    // expected from the two.
    void describePortOpenFailure_namesTheCause_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("portError");
        QTest::addColumn<QString>("expected");
        // The framework's texts for the errno values and for a lock another program holds.
        QTest::newRow("missing device")
            << "/dev/vantrel-none"
            << ""
            << "serial port /dev/vantrel-none not found (port missing; see 'vantrel ports')";
        // The message repeats the name as given, without the "/dev/" that portLocation() puts in
        // front of bare names.
        QTest::newRow("missing by name")
            << "ttyVANTRELNONE"
            << ""
            << "serial port ttyVANTRELNONE not found (port missing; see 'vantrel ports')";
        // /dev/null exists, so in this row and those below the cause has to come from the error
        // text, not from a missing path.
        QTest::newRow("vanished") << "/dev/null"
                                  << "No such file or directory"
                                  << "serial port /dev/null not found (port missing; see 'vantrel ports')";
        QTest::newRow("locked") << "/dev/null"
                                << "Permission error while locking the device"
                                << "serial port /dev/null is busy (another program has it open)";
        // The lock error and the busy error differ in wording but both mean that another program
        // holds the port, so they share one message.
        QTest::newRow("exclusive") << "/dev/null"
                                   << "Device or resource busy"
                                   << "serial port /dev/null is busy (another program has it open)";
        QTest::newRow("permission")
            << "/dev/null"
            << "Permission denied"
            << "permission denied opening serial port /dev/null (join the 'dialout' group: "
               "sudo usermod -aG dialout $USER, then log in again)";
        // A text that matches no known cause is passed on in brackets, so the user still sees the
        // reason.
        QTest::newRow("other") << "/dev/null"
                               << "Inappropriate ioctl for device"
                               << "cannot open serial port /dev/null (Inappropriate ioctl for device)";
    }
    void describePortOpenFailure_namesTheCause()
    {
        QFETCH(QString, port);
        QFETCH(QString, portError);
        QFETCH(QString, expected);
        QCOMPARE(Cli::describePortOpenFailure(port, portError), expected);
    }

    // A bare name is looked up under /dev and an absolute path stays as it is. A relative path
    // with a slash is taken from the current directory, so "demo/ttyVL0" does not end up under
    // /dev.
    void portLocation_resolvesNamesAndRelativePaths()
    {
        QCOMPARE(Cli::portLocation(QStringLiteral("ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(Cli::portLocation(QStringLiteral("/dev/pts/3")), QStringLiteral("/dev/pts/3"));
        QCOMPARE(Cli::portLocation(QStringLiteral("demo/ttyVL0")),
            QDir::current().absoluteFilePath("demo/ttyVL0"));
    }

    void ledger_keepsRecordsAcrossLoadsAndRejectsDamage()
    {
        QTemporaryDir dir;
        // The two keys share the first value, 3, and differ in the other two, so a key made from
        // the index alone would confuse them.
        const QString a = DownloadLedger::sessionKey(3, 1024, 1600000000000);
        const QString b = DownloadLedger::sessionKey(3, 4096, 1700000000000);
        {
            // The inner scope destroys this ledger before the next one loads, so what the second
            // finds can only have come from the file.
            DownloadLedger ledger(QStringLiteral("VL/01"), dir.path());
            QVERIFY(ledger.load()); // no file yet: empty
            QVERIFY(!ledger.contains(a));
            ledger.record(a, QStringLiteral("/logs/x.rlog"));
            // The temporary folder starts empty, so saving also has to create the "downloads"
            // folder inside it.
            QVERIFY(ledger.save());
            // The serial number cannot reach outside the ledger folder.
            QCOMPARE(ledger.filePath(), dir.path() + QStringLiteral("/downloads/VL_01.json"));
        }
        DownloadLedger again(QStringLiteral("VL/01"), dir.path());
        QVERIFY(again.load());
        QVERIFY(again.contains(a));
        // The same index after an erase is another session.
        QVERIFY(!again.contains(b));

        // Opening for writing truncates the saved ledger, and closing flushes the broken text to
        // disk before the next load reads it.
        QFile file(again.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();
        DownloadLedger damaged(QStringLiteral("VL/01"), dir.path());
        // A missing file loads as an empty ledger, but an unreadable one must fail with a message,
        // or the download history would seem to be empty.
        QVERIFY(!damaged.load());
        QVERIFY(damaged.errorString().contains(QLatin1String("is damaged")));
        QVERIFY(!damaged.contains(a));
    }
};

QTEST_GUILESS_MAIN(TestPortErrorsAndLedger)
#include "tst_PortErrorsAndLedger.moc"
