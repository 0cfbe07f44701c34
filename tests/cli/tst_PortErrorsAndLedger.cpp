// The one-line causes of a port that does not open, and the download ledger of `sessions
// download --new`.

#include "DownloadLedger.h"
#include "PortErrors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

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
        const QString a = DownloadLedger::sessionKey(3, 1024, 1600000000000);
        const QString b = DownloadLedger::sessionKey(3, 4096, 1700000000000);
        {
            DownloadLedger ledger(QStringLiteral("VL/01"), dir.path());
            QVERIFY(ledger.load()); // no file yet: empty
            QVERIFY(!ledger.contains(a));
            ledger.record(a, QStringLiteral("/logs/x.rlog"));
            QVERIFY(ledger.save());
            // The serial number cannot reach outside the ledger folder.
            QCOMPARE(ledger.filePath(), dir.path() + QStringLiteral("/downloads/VL_01_31c3217b.json"));
        }
        DownloadLedger again(QStringLiteral("VL/01"), dir.path());
        QVERIFY(again.load());
        QVERIFY(again.contains(a));
        // The same index after an erase is another session.
        QVERIFY(!again.contains(b));

        QFile file(again.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();
        DownloadLedger damaged(QStringLiteral("VL/01"), dir.path());
        QVERIFY(!damaged.load());
        QVERIFY(damaged.errorString().contains(QLatin1String("is damaged")));
        QVERIFY(!damaged.contains(a));
    }

    // Serials that the name rule alone folds together get ledgers of their own, and no name holds a
    // character a file system refuses.
    void ledgerNames_keepSerialsApartAndArePortable()
    {
        const QStringList serials {QStringLiteral("A B"), QStringLiteral("A.B"), QStringLiteral("A_B"),
            QStringLiteral("A/B"), QStringLiteral("A\\B"), QStringLiteral("A:B"), QStringLiteral("A*B"),
            QStringLiteral("A\x01" "B"), QStringLiteral("A\nB"), QStringLiteral("ab"), QStringLiteral("AB"),
            QStringLiteral(".."), QString(), QString(300, QLatin1Char('S'))};
        static const QRegularExpression portable(QStringLiteral("^[^\\x00-\\x1f\\x7f/\\\\:*?\"<>|]{0,64}_[0-9a-f]{8}\\.json$"));
        QSet<QString> folded;
        for (const QString &serial : serials) {
            const QString name = DownloadLedger::fileNameFor(serial);
            QVERIFY2(portable.match(name).hasMatch(), qPrintable(name));
            folded.insert(name.toLower());
        }
        QCOMPARE(folded.size(), serials.size());
    }

    // A ledger under the name earlier versions gave it keeps its records: read until the first save
    // writes the ledger under its own name, and left in place (another serial may share it).
    void ledger_underItsEarlierName_isReadAndRewrittenUnderItsOwn()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("downloads")));
        const QString earlier = dir.filePath(QStringLiteral("downloads/A_B_01.json"));
        const QString a = DownloadLedger::sessionKey(1, 512, 1600000000000);
        const QString b = DownloadLedger::sessionKey(2, 2048, 1600000900000);
        QFile file(earlier);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("{\"downloaded\":[{\"session\":\"%1\",\"file\":\"/logs/a.rlog\"}]}")
                       .arg(a)
                       .toUtf8());
        file.close();
        const QByteArray earlierBytes = readAll(earlier);

        DownloadLedger ledger(QStringLiteral("A B.01"), dir.path());
        QVERIFY(ledger.load());
        QVERIFY(ledger.contains(a));
        QVERIFY(ledger.filePath() != earlier);
        ledger.record(b, QStringLiteral("/logs/b.rlog"));
        QVERIFY(ledger.save());
        QCOMPARE(readAll(earlier), earlierBytes);

        DownloadLedger again(QStringLiteral("A B.01"), dir.path());
        QVERIFY(again.load());
        QVERIFY(again.contains(a) && again.contains(b));
        // Another serial that the earlier name folded together with it still finds that ledger.
        DownloadLedger sibling(QStringLiteral("A_B_01"), dir.path());
        QVERIFY(sibling.load());
        QVERIFY(sibling.contains(a) && !sibling.contains(b));
    }
};

QTEST_GUILESS_MAIN(TestPortErrorsAndLedger)
#include "tst_PortErrorsAndLedger.moc"
