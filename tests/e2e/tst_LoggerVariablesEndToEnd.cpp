// The logger variables model against the virtual logger, the variables screen's cases in one
// table: the rows open with the logger's values, follow every edit, commit what differs (saved by
// the logger), report a refused write and a commit that did not reach the logger (keeping its
// edits until they are committed), and hold names as the logger's 32 bytes do.

#include "LoggerVariables.h"
#include "UtilityLink.h"
#include "VirtualLoggerProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Needed for the edits column: the test table stores its cells by meta type.
Q_DECLARE_METATYPE(QList<QVariantList>)

namespace {

// The euro sign takes three bytes in UTF-8, which makes it useful for testing a limit counted in
// bytes.
const QString Euro(QChar(0x20AC));

// The condition is tested before any waiting, so a ready link returns at once; while it waits, the
// event loop keeps the link running.
bool ready(UtilityLink &link, int timeoutMs = 10000)
{
    return QTest::qWaitFor(
        [&link] { return link.firmware().connectionState() == VantrelFirmware::ConnectionState_Ready; }, timeoutMs);
}

// The result follows the order of LoggerVariables::names(), not the order of the edits, so the
// expected lists in the table have to be in that order too.
QStringList changedNames(const LoggerVariables &v)
{
    QStringList names;
    for (const QString &name : LoggerVariables::names()) {
        if (v.isChanged(name))
            names << name;
    }
    return names;
}

} // namespace

class tst_LoggerVariablesEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void screenCases_data()
    {
        // Each edit is a pair of variable name and new value, applied in the order given.
        QTest::addColumn<QList<QVariantList>>("edits");
        QTest::addColumn<QStringList>("changedBefore");
        QTest::addColumn<QString>("commit"); // "", "commit", or "frozen" (the logger silent meanwhile)
        QTest::addColumn<QVariantMap>("loggerAfter");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("changedAfter");

        using Edits = QList<QVariantList>;
        // Neither edits nor a commit: the logger's defaults are checked, apart from the name,
        // which the test passes on the command line.
        QTest::newRow("opens with the logger's values")
            << Edits {} << QStringList {} << QString()
            << QVariantMap {{"DeviceName_UserString", "Pump 3"}, {"DeviceName_JobNameString", ""},
                   {"Network_Keepalive_Seconds", 5}, {"FlashLogging_Enable", 1}, {"FlashLogging_CommitMinutes", 60},
                   {"PulseOutput_Enable", 0}, {"PulseOutput_PulseMicros10", 100}, {"PulseOutput_Divider", 1},
                   {"PulseOutput_BufferCount", 16}}
            << QStringList {} << QStringList {};
        // The name goes to "Pump 4" and back, so only the divider still differs. Nothing is
        // committed, so the logger keeps 1 and the divider is still changed at the end.
        QTest::newRow("an edit taken back differs no more")
            << Edits {{"DeviceName_UserString", "Pump 4"}, {"PulseOutput_Divider", 7},
                   {"DeviceName_UserString", "Pump 3"}}
            << QStringList {"PulseOutput_Divider"} << QString() << QVariantMap {{"PulseOutput_Divider", 1}}
            << QStringList {} << QStringList {"PulseOutput_Divider"};
        // One text of 32 bytes and one 16-bit number, which are written by different requests.
        QTest::newRow("commit writes both classes and saves")
            << Edits {{"DeviceName_JobNameString", "Meter 12"}, {"PulseOutput_MinimumGapMicros10", 345}}
            << QStringList {"DeviceName_JobNameString", "PulseOutput_MinimumGapMicros10"} << QStringLiteral("commit")
            << QVariantMap {{"DeviceName_JobNameString", "Meter 12"}, {"PulseOutput_MinimumGapMicros10", 345}}
            << QStringList {} << QStringList {};
        // The row accepts 500 and the logger refuses it. The commit still finishes, and the row
        // falls back to the logger's 1, so nothing counts as changed afterwards.
        QTest::newRow("a refused write shows the logger's value")
            << Edits {{"PulseOutput_Divider", 500}} << QStringList {"PulseOutput_Divider"} << QStringLiteral("commit")
            << QVariantMap {{"PulseOutput_Divider", 1}}
            << QStringList {"Logger refused Output Pulse Divider (error 2)"} << QStringList {};
        // 32 euro signs would be 96 bytes. Ten take 30 and an eleventh would need 33, so ten
        // remain: the cut falls between characters, not inside one.
        QTest::newRow("a name is cut to the logger's 32 bytes")
            << Edits {{"DeviceName_UserString", QString(32, Euro.at(0))}} << QStringList {"DeviceName_UserString"}
            << QStringLiteral("commit") << QVariantMap {{"DeviceName_UserString", QString(10, Euro.at(0))}}
            << QStringList {} << QStringList {};
        // The logger's values and the empty list of changes are those after the second commit; the
        // single message comes from the first one.
        QTest::newRow("a commit that does not reach the logger keeps its edits")
            << Edits {{"DeviceName_UserString", "Pump 9"}, {"Network_Keepalive_Seconds", 9}}
            << QStringList {"DeviceName_UserString", "Network_Keepalive_Seconds"} << QStringLiteral("frozen")
            << QVariantMap {{"DeviceName_UserString", "Pump 9"}, {"Network_Keepalive_Seconds", 9}}
            << QStringList {"Commit did not reach the logger"} << QStringList {};
    }
    void screenCases()
    {
        QFETCH(QList<QVariantList>, edits);
        QFETCH(QStringList, changedBefore);
        QFETCH(QString, commit);
        QFETCH(QVariantMap, loggerAfter);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, changedAfter);

        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--name", "Pump 3", "--state", logger.filePath(QStringLiteral("state.json"))}),
            qPrintable(logger.lastError()));
        UtilityLink link;
        link.open(logger.portPath());
        QVERIFY(ready(link));
        LoggerVariables v;
        // Both spies are in place before the firmware is set, so an unexpected message during the
        // first fill would also show in the comparison of texts below.
        QSignalSpy said(&v, &LoggerVariables::message);
        QSignalSpy finished(&v, &LoggerVariables::commitFinished);
        v.setFirmware(&link.firmware());
        for (const QString &name : LoggerVariables::names())
            QCOMPARE(v.edited(name), v.loggerValue(name));
        QVERIFY(!v.anyChanged());

        // Every edit must be accepted here, even one the logger will refuse later: the refusal
        // comes from the logger, not from the row.
        for (const QVariantList &edit : edits)
            QVERIFY(v.setEdited(edit[0].toString(), edit[1]));
        QCOMPARE(changedNames(v), changedBefore);
        QCOMPARE(v.anyChanged(), !changedBefore.isEmpty());
        // Keeps what the rows show after the edits, which is what must survive the lost link.
        QVariantMap editedBefore;
        for (const QString &name : LoggerVariables::names())
            editedBefore.insert(name, v.edited(name));

        if (commit == QLatin1String("frozen")) {
            QVERIFY(logger.freeze());
            QVERIFY(v.commit());
            // The wait has to cover the time the link needs to notice that the frozen logger is
            // silent, hence longer than for an ordinary commit.
            QVERIFY(finished.wait(15000));
            QCOMPARE(finished.first().at(0).toBool(), false);
            // The edits outlive the lost link and its cleared model, and go out once it is back.
            QCOMPARE(changedNames(v), changedBefore);
            for (const QString &name : changedBefore)
                QCOMPARE(v.edited(name), editedBefore.value(name));
            // Thawed, the logger takes the writes that waited in the line, or not; either way the
            // rows keep the edits through the new connection, and a second commit settles it.
            QVERIFY(logger.thaw());
            QVERIFY(ready(link, 20000));
            for (const QString &name : changedBefore)
                QCOMPARE(v.edited(name), editedBefore.value(name));
            // Emptied so that first() below is the result of the second commit and not the failed
            // one.
            finished.clear();
            QVERIFY(v.commit());
            QVERIFY(finished.wait(10000));
            QCOMPARE(finished.first().at(0).toBool(), true);
        } else if (commit == QLatin1String("commit")) {
            QVERIFY(v.commit());
            // The commit is still running when the call returns; its result comes through the
            // event loop, which is why the wait below cannot miss it.
            QVERIFY(v.committing());
            QVERIFY(finished.wait(10000));
            QCOMPARE(finished.first().at(0).toBool(), true);
            // A refused write does not make the commit fail: the first argument stays true and the
            // refusals are in this list, empty exactly when the row expects no message.
            QCOMPARE(finished.first().at(1).toStringList().isEmpty(), messages.isEmpty());
        }
        QCOMPARE(changedNames(v), changedAfter);
        QStringList texts;
        for (const QList<QVariant> &m : said)
            texts << m.at(1).toString();
        QCOMPARE(texts, messages);

        // What the rows show is what the logger holds: read from it once more.
        bool answered = false;
        // The lambda is connected before the id is known and reads it by reference. Until the
        // third request is sent it is 0, which a sent request does not have, so earlier outcomes
        // do not match.
        uint16_t last = 0;
        const QMetaObject::Connection c = connect(&link.firmware(), &VantrelFirmware::packetFinished, this,
            [&](uint16_t requestId, VantrelFirmware::PacketOutcome) { answered = answered || requestId == last; });
        // Three reads are sent but only the last is waited for; answers come in the order of the
        // requests, so by then the other two have been taken in as well.
        link.firmware().sendReadPersistents16(Network::PersistentName16::Algorithm, 15);
        link.firmware().sendReadPersistent256(Network::PersistentName256::DeviceName_UserString);
        last = link.firmware().sendReadPersistent256(Network::PersistentName256::DeviceName_JobNameString);
        QVERIFY(last != 0 && QTest::qWaitFor([&answered] { return answered; }, 5000));
        disconnect(c);
        // Compared as text, because the table holds plain ints and the model may hold another
        // number type. A row still changed at the end differs from the logger on purpose, so its
        // edit is not compared.
        for (auto it = loggerAfter.cbegin(); it != loggerAfter.cend(); ++it) {
            QCOMPARE(v.loggerValue(it.key()).toString(), it.value().toString());
            if (!changedAfter.contains(it.key()))
                QCOMPARE(v.edited(it.key()).toString(), it.value().toString());
        }
        if (!commit.isEmpty()) {
            // Saved: the logger's stored persistents hold the committed names.
            QFile state(logger.filePath(QStringLiteral("state.json")));
            QVERIFY(state.open(QIODevice::ReadOnly));
            // Two hex strings, the user string first and the job name second. Each is turned back
            // into its bytes and read as text, so the file is compared with the same text the rows
            // show.
            const QJsonArray names
                = QJsonDocument::fromJson(state.readAll()).object().value("persistents").toObject().value("values256").toArray();
            QCOMPARE(names.size(), 2);
            for (int i = 0; i < 2; ++i) {
                const QString name = i == 0 ? QStringLiteral("DeviceName_UserString") : QStringLiteral("DeviceName_JobNameString");
                QCOMPARE(Network::uint256_t::fromBytes(reinterpret_cast<const uint8_t *>(
                                                           QByteArray::fromHex(names[i].toString().toLatin1()).constData()))
                             .toText(),
                    v.loggerValue(name).toString());
            }
        }
    }

    void refusedAndLabels_nameWhatTheScreenShows()
    {
        // The error number goes into the message as it is. A name without a label is returned
        // unchanged, so an unknown variable still shows something.
        QCOMPARE(LoggerVariables::refusedMessage(QStringLiteral("RawXyzOutput_ForceHz"), 3),
            QStringLiteral("Logger refused Force Magnetometer Hz (error 3)"));
        QCOMPARE(LoggerVariables::labelOf(QStringLiteral("Unknown_Name")), QStringLiteral("Unknown_Name"));
    }
};

// The model is tested without the screen, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_LoggerVariablesEndToEnd)
#include "tst_LoggerVariablesEndToEnd.moc"
