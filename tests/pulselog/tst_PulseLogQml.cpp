// The log's methods as the UI calls them: through the QML engine, with JavaScript numbers and dates.
#include "PulseLog.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

class tst_PulseLogQml : public QObject {
    Q_OBJECT
private slots:
    void uiMethods_areCallableFromQml()
    {
        // Declared before the engine and the root object, so it is destroyed after them: the
        // bindings hold on to it by pointer.
        PulseLog log;
        const TimeTypes::Epoch1970::NanosI64 t0
            = TimeTypes::Epoch1970::NanosI64::fromMSecsSinceEpoch(1709283600000);
        // Second 3 is left out on purpose, so that the bins must show a gap; four times 3 pulses
        // give the total of 12.
        for (int s : {0, 1, 2, 4})
            log.addPulses(t0 + TimeTypes::NanosI64::fromSeconds(s), 3);
        log.addEnvironmentReading(t0, {3.3f, 20.0f});

        QQmlEngine engine;
        // Must come before create(), because the bindings look up pulseLog as the object is built.
        engine.rootContext()->setContextProperty("pulseLog", &log);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            QtObject {
                property var bins: pulseLog.asTimeBinsScaledQml(1000, 2.0, new Date(-8.64e15), new Date(8.64e15))
                property int bin: pulseLog.dateToBin(new Date(1709283603500), 1000)
                property real binF: pulseLog.dateToBinF(new Date(1709283603500), 1000)
                property date binDate: pulseLog.binToDate(2, 1000)
                property int windowPoints: pulseLog.buildWindowVL(10.0, 0.0).length
                property int inverted: pulseLog.dataAsTimeInvertedVL(0, 5, true).length
                property int voltages: pulseLog.voltageDataVL().length
                property date enviro: pulseLog.enviroSecondsToDateTime(1.5)
                property var total: pulseLog.totalPulseCount
                property int fixedNames: pulseLog.fixedFieldNames.length
                property var clone: pulseLog.qmlClone()
                property var cloneTotal: clone.totalPulseCount
                property string label: pulseLog.localTimeText(new Date(1709283603500), "yyyy-MM-dd HH:mm:ss.zzz")
            }
        )",
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        // This catches QML that does not compile. A binding that throws only prints a warning and
        // leaves its property at the default, so the comparisons below have to catch that.
        QVERIFY2(root, qPrintable(component.errorString()));

        // value() gives a default-constructed pointer if the variant holds another type, hence the
        // check before it is dereferenced.
        const DataSeriesVectorPtr bins = root->property("bins").value<DataSeriesVectorPtr>();
        QVERIFY(bins);
        // 3 pulses times the scale of 2.0 is 6 per one-second bin; the silent second keeps its
        // place as 0.
        QCOMPARE(*bins, (std::vector<double> {6, 6, 6, 0, 6})); // the range's ends count too
        QCOMPARE(root->property("bin").toInt(), 3);
        // Bins count from the first pulse: 3500 ms after it, at 1000 ms a bin, is 3.5, which
        // dateToBin cuts to 3.
        QCOMPARE(root->property("binF").toDouble(), 3.5);
        QCOMPARE(root->property("binDate").toDateTime().toMSecsSinceEpoch(), qint64(1709283602000));
        QCOMPARE(root->property("windowPoints").toInt(), 3);
        QCOMPARE(root->property("inverted").toInt(), 5);
        QCOMPARE(root->property("voltages").toInt(), 1);
        QCOMPARE(root->property("enviro").toDateTime().toMSecsSinceEpoch(), qint64(1709283601500));
        QCOMPARE(root->property("total").toLongLong(), qint64(12));
        QCOMPARE(root->property("fixedNames").toInt(), 17);
        QCOMPARE(root->property("cloneTotal").toLongLong(), qint64(12));
        // The expected text holds only when the process runs with UTC as its local time zone.
        QCOMPARE(root->property("label").toString(), QStringLiteral("2024-03-01 09:00:03.500")); // TZ=UTC
    }
};

QTEST_GUILESS_MAIN(tst_PulseLogQml)
#include "tst_PulseLogQml.moc"
