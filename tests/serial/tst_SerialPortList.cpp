// The port box's list: readable labels and the one-FTDI-adapter choice.

#include "LogCapture.h"
#include "SerialPortList.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Builds one entry in the map form that setPorts() takes. A negative vendorId leaves the key out
// altogether, so the list meets a missing key and not a value of -1.
QVariantMap port(const QString &name, const QString &description, const QString &manufacturer, int vendorId)
{
    QVariantMap m {{"name", name}, {"description", description}, {"manufacturer", manufacturer}};
    if (vendorId >= 0)
        m.insert("vendorId", vendorId);
    return m;
}
// USB vendor ids as adapters report them. The choice under test goes by this number, and the
// Prolific one stands for a USB adapter that must not count.
const int Ftdi = 0x0403;
const int Prolific = 0x067b;
} // namespace

class tst_SerialPortList : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the order of preference: description, then manufacturer, then the bare port
    // name. A description of two spaces counts as blank, so no dangling dash follows the name.
    void label_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("label");
        QTest::newRow("description") << "FT232R USB UART" << "FTDI" << QString::fromUtf8("ttyUSB0 — FT232R USB UART");
        QTest::newRow("manufacturer only") << "" << "FTDI" << QString::fromUtf8("ttyUSB0 — FTDI");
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
        QCOMPARE(list.ports().first().toMap().value("label").toString(), label);
        QCOMPARE(list.labelFor("ttyUSB0"), label);
        QCOMPARE(list.labelFor("ttyS9"), QString("ttyS9")); // not listed: the name itself
    }

    void soleFtdiPort_data()
    {
        QTest::addColumn<QVariantList>("ports");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("none") << QVariantList {} << "";
        // The expected port comes last, behind a port without a vendor id and a USB adapter of
        // another vendor, so taking the first entry or the first USB one would fail.
        QTest::newRow("one FTDI among others")
            << QVariantList {port("ttyS0", "", "", -1), port("ttyUSB1", "USB-Serial Controller", "Prolific", Prolific),
                   port("ttyUSB0", "FT232R USB UART", "FTDI", Ftdi)}
            << "ttyUSB0";
        // Two candidates are ambiguous, so the answer is empty, the same as for none.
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
        // The spy is attached before setPorts() so that it catches the signal. The "none" row also
        // expects one signal, although the list was empty before.
        QSignalSpy changed(&list, &SerialPortList::portsChanged);
        list.setPorts(ports);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(list.names().size(), ports.size());
        QCOMPARE(list.soleFtdiPort(), chosen);

        // Capturing starts here, so the count covers chooseDefaultPort() alone. The space after
        // the name in the pattern keeps ttyUSB0 from matching a longer name such as ttyUSB01.
        LogCapture log;
        QCOMPARE(list.chooseDefaultPort(), chosen);
        QCOMPARE(log.count("the only FTDI adapter [port:" + chosen + " "), chosen.isEmpty() ? 0 : 1);
    }

    void setPorts_keepsSystemOrder_andSkipsNameless()
    {
        SerialPortList list;
        // The names arrive unsorted and must stay so. The nameless entry sits in the middle, so
        // the last port moves up to index 1, where its missing vendor id must give ftdi false.
        list.setPorts({port("ttyUSB2", "b", "", Ftdi), port("", "nameless", "", Ftdi), port("ttyUSB1", "a", "", -1)});
        QCOMPARE(list.names(), (QStringList {"ttyUSB2", "ttyUSB1"}));
        QCOMPARE(list.ports().at(0).toMap().value("ftdi").toBool(), true);
        QCOMPARE(list.ports().at(1).toMap().value("ftdi").toBool(), false);
    }
};

QTEST_GUILESS_MAIN(tst_SerialPortList)
#include "tst_SerialPortList.moc"
