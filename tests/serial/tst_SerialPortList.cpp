// The port box's list: readable labels and the one-FTDI-adapter choice.

#include "LogCapture.h"
#include "SerialPortList.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Builds one port in the map form that setPorts takes. A negative vendorId leaves the key out
// altogether, so port("ttyS0", "", "", -1) has three keys and stands for a port without a vendor
// id.
QVariantMap port(const QString &name, const QString &description, const QString &manufacturer, int vendorId)
{
    QVariantMap m {{"name", name}, {"description", description}, {"manufacturer", manufacturer}};
    if (vendorId >= 0)
        m.insert("vendorId", vendorId);
    return m;
}
const int Ftdi = 0x0403;
const int Prolific = 0x067b;
} // namespace

// Most tests hand the list made-up ports through setPorts and read back names, labels and the
// default choice, so no adapter has to be plugged in. The watching and signature tests instead use
// real links in temporary folders, because there the list itself has to look at the file system.
class tst_SerialPortList : public QObject {
    Q_OBJECT
private slots:
    void label_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("label");
        QTest::newRow("description") << "FT232R USB UART" << "FTDI" << QString::fromUtf8("ttyUSB0 — FT232R USB UART");
        QTest::newRow("manufacturer only") << "" << "FTDI" << QString::fromUtf8("ttyUSB0 — FTDI");
        // Two spaces count as no description: the label falls back to the bare name, without the
        // dash.
        QTest::newRow("blank description") << "  " << "" << "ttyUSB0";
        QTest::newRow("neither") << "" << "" << "ttyUSB0";
    }
    void label()
    {
        QFETCH(QString, description);
        QFETCH(QString, manufacturer);
        QFETCH(QString, label);
        SerialPortList list;
        list.setPorts({port("ttyUSB0", description, manufacturer, Ftdi)});
        // The label is kept in two places, the map given to the view and labelFor, and both must
        // agree.
        QCOMPARE(list.ports().first().toMap().value("label").toString(), label);
        QCOMPARE(list.labelFor("ttyUSB0"), label);
        QCOMPARE(list.labelFor("ttyS9"), QString("ttyS9")); // not listed: the name itself
    }

    void soleFtdiPort_data()
    {
        QTest::addColumn<QVariantList>("ports");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("none") << QVariantList {} << "";
        // The FTDI port stands last and behind another USB adapter, so taking the first port, or
        // the first USB one, would fail this row.
        QTest::newRow("one FTDI among others")
            << QVariantList {port("ttyS0", "", "", -1), port("ttyUSB1", "USB-Serial Controller", "Prolific", Prolific),
                   port("ttyUSB0", "FT232R USB UART", "FTDI", Ftdi)}
            << "ttyUSB0";
        // With two candidates the choice would be a guess, so the result is empty, just as with
        // none.
        QTest::newRow("two FTDI") << QVariantList {port("ttyUSB0", "FT232R USB UART", "FTDI", Ftdi),
            port("ttyUSB1", "FT232R USB UART", "FTDI", Ftdi)}
                                  << "";
        QTest::newRow("only others") << QVariantList {port("ttyUSB1", "USB-Serial", "Prolific", Prolific)} << "";
    }
    void soleFtdiPort()
    {
        QFETCH(QVariantList, ports);
        QFETCH(QString, chosen);
        SerialPortList list;
        // The spy must be connected before setPorts. One signal is expected for each call, even in
        // the row "none", where an empty list is set on an empty list.
        QSignalSpy changed(&list, &SerialPortList::portsChanged);
        list.setPorts(ports);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(list.names().size(), ports.size());
        QCOMPARE(list.soleFtdiPort(), chosen);

        // Made only now, so that it catches what chooseDefaultPort logs. The space after the
        // port's name in the searched text ends the name: ttyUSB0 does not match a longer name
        // that begins the same way.
        LogCapture log;
        QCOMPARE(list.chooseDefaultPort(), chosen);
        QCOMPARE(log.count("the only FTDI adapter [port:" + chosen + " "), chosen.isEmpty() ? 0 : 1);
    }

    // Stable names join the system's port they lead to; a link to no listed port is a port of its
    // own (named by the link), one that leads nowhere is left out.
    void withStableNames_data()
    {
        QTest::addColumn<QStringList>("links"); // "link=target", target empty when dangling
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("stable");
        QTest::addColumn<QList<bool>>("adapters");
        const QString ftdiLink = "/byid/usb-FTDI_FT232R_USB_UART_A1-if00-port0";
        // In each row names, stable and adapters run in parallel: the same index in all three
        // describes one merged entry.
        QTest::newRow("no links") << QStringList {} << QStringList {"ttyS0", "ttyUSB0", "ttyUSB1"}
                                  << QStringList {"", "", ""} << QList<bool> {false, true, false};
        QTest::newRow("link to a listed port")
            << QStringList {ftdiLink + "=/dev/ttyUSB0"} << QStringList {"ttyS0", "ttyUSB0", "ttyUSB1"}
            << QStringList {"", ftdiLink, ""} << QList<bool> {false, true, false};
        QTest::newRow("link of another vendor stays no adapter")
            << QStringList {"/byid/usb-Prolific-if00=/dev/ttyUSB1"} << QStringList {"ttyS0", "ttyUSB0", "ttyUSB1"}
            << QStringList {"", "", "/byid/usb-Prolific-if00"} << QList<bool> {false, true, false};
        // The link comes after the system's ports, is both name and stable name of its entry, and
        // counts as a logger adapter although no vendor id is known for it.
        QTest::newRow("link to an unlisted port (a pty)")
            << QStringList {"/byid/vantrel-logger=/dev/pts/7"}
            << QStringList {"ttyS0", "ttyUSB0", "ttyUSB1", "/byid/vantrel-logger"}
            << QStringList {"", "", "", "/byid/vantrel-logger"} << QList<bool> {false, true, false, true};
        QTest::newRow("dangling link") << QStringList {"/byid/gone="} << QStringList {"ttyS0", "ttyUSB0", "ttyUSB1"}
                                       << QStringList {"", "", ""} << QList<bool> {false, true, false};
    }
    void withStableNames()
    {
        QFETCH(QStringList, links);
        QFETCH(QStringList, names);
        QFETCH(QStringList, stable);
        QFETCH(QList<bool>, adapters);
        SerialPortList system;
        system.setPorts({port("ttyS0", "", "", -1), port("ttyUSB0", "FT232R USB UART", "FTDI", Ftdi),
            port("ttyUSB1", "USB-Serial", "Prolific", Prolific)});
        QVector<QPair<QString, QString>> pairs;
        // Splits at the first '=': the link before it, the rest after it. "/byid/gone=" gives an
        // empty target, which marks the dangling link.
        for (const QString &l : links)
            pairs.append({l.section('=', 0, 0), l.section('=', 1)});
        const QVector<SerialPortEntry> merged = SerialPortList::withStableNames(system.entries(), pairs);
        QStringList gotNames, gotStable;
        QList<bool> gotAdapters;
        for (const SerialPortEntry &e : merged) {
            gotNames << e.name;
            gotStable << e.stableName;
            gotAdapters << e.isLoggerAdapter();
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotStable, stable);
        QCOMPARE(gotAdapters, adapters);
    }

    // A watched by-id folder: a link that appears is listed and announced within a poll, and its
    // going is announced too; nothing is announced while nothing changes.
    void watching_followsLinksInTheByIdFolder()
    {
        // The target lies outside the watched folder, so that the link alone can show up there.
        QTemporaryDir byId;
        QTemporaryDir targets;
        QVERIFY(byId.isValid() && targets.isValid());
        // The target has to exist, or the link would dangle and be left out of the list.
        QFile target(targets.filePath("pty"));
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.close();

        SerialPortList list;
        list.setPollInterval(50);
        list.setByIdFolder(byId.path());
        QSignalSpy appeared(&list, &SerialPortList::portAppeared);
        QSignalSpy removed(&list, &SerialPortList::portRemoved);
        list.setWatching(true);
        // The machine running the test may have ports of its own, so later counts are compared
        // with this one and not with a fixed number.
        const int before = list.names().size();
        // Time for about four polls of 50 ms, none of which may announce anything.
        QTest::qWait(200);
        QCOMPARE(appeared.size(), 0);

        const QString link = byId.filePath("usb-Vantrel_Logger_0042-if00");
        QVERIFY(QFile::link(target.fileName(), link));
        QTRY_COMPARE_WITH_TIMEOUT(appeared.size(), 1, 2000);
        QCOMPARE(appeared.first().at(0).toString(), link);
        QCOMPARE(appeared.first().at(1).toBool(), true);
        QVERIFY(list.names().contains(link));
        // A link's label is its file name without the folder.
        QCOMPARE(list.labelFor(link), QString("usb-Vantrel_Logger_0042-if00"));

        QVERIFY(QFile::remove(link));
        QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, 2000);
        QCOMPARE(removed.first().at(0).toString(), link);
        QCOMPARE(list.names().size(), before);

        list.setWatching(false);
        QVERIFY(QFile::link(target.fileName(), link));
        QTest::qWait(200);
        QCOMPARE(appeared.size(), 1); // not watching: the list stays as it was
    }

    // A poll asks the system for its ports only when the device signature moved: it stays put while
    // nothing changes, and a link added to or taken from the by-id folder moves it.
    void deviceSignature_movesWithTheByIdFolder()
    {
#ifdef Q_OS_LINUX
        QTemporaryDir byId;
        QVERIFY(byId.isValid());
        // Even an empty folder gives a signature on Linux.
        const QByteArray first = SerialPortList::deviceSignature(SerialPortList::readByIdFolder(byId.path()));
        QVERIFY(!first.isEmpty());
        QCOMPARE(SerialPortList::deviceSignature(SerialPortList::readByIdFolder(byId.path())), first);
        const QString link = byId.filePath("usb-Vantrel_Logger_0042-if00");
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
        const QByteArray linked = SerialPortList::deviceSignature(SerialPortList::readByIdFolder(byId.path()));
        QVERIFY(linked != first);
        QVERIFY(QFile::remove(link));
        // Taking the link away brings back the very first signature, so it depends on what is
        // there now and not on how often the folder changed.
        QCOMPARE(SerialPortList::deviceSignature(SerialPortList::readByIdFolder(byId.path())), first);
#else
        QVERIFY(SerialPortList::deviceSignature({}).isEmpty());
#endif
    }

    void setPorts_keepsSystemOrder_andSkipsNameless()
    {
        SerialPortList list;
        // The names are given out of alphabetical order, so sorting would show. The manufacturers
        // are empty, so the ftdi flag can only come from the vendor id.
        list.setPorts({port("ttyUSB2", "b", "", Ftdi), port("", "nameless", "", Ftdi), port("ttyUSB1", "a", "", -1)});
        QCOMPARE(list.names(), (QStringList {"ttyUSB2", "ttyUSB1"}));
        QCOMPARE(list.ports().at(0).toMap().value("ftdi").toBool(), true);
        QCOMPARE(list.ports().at(1).toMap().value("ftdi").toBool(), false);
    }
};

// Needs no display, but still gives the event loop in which the watching test waits for its
// signals.
QTEST_GUILESS_MAIN(tst_SerialPortList)
#include "tst_SerialPortList.moc"
