// The decider's types as the UI documents use them, registered the way the application does.

#include "FileRecording.h"
#include "LocalMagnetometer.h"
#include "RecordingPlayback.h"
#include "WrappedEllipticalDecider.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

class tst_DeciderQmlTypes : public QObject {
    Q_OBJECT
    QQmlEngine *m_engine = nullptr;

    // Compiles body as an inline document and instantiates it; the caller owns the result. On a
    // compile error it returns null and leaves the reason in errors. The two import lines put in
    // front shift reported line numbers by two.
    QObject *create(const QByteArray &body, QString *errors = nullptr)
    {
        QQmlComponent c(m_engine);
        c.setData("import QtQuick 2.15\nimport localdev 1.0\n" + body, QUrl("inline.qml"));
        if (errors)
            *errors = c.errorString();
        return c.isError() ? nullptr : c.create();
    }

private slots:
    // Qt Test runs this before the test functions. The types have to be registered before a
    // document that imports localdev 1.0 is compiled, or their names would not resolve.
    void initTestCase()
    {
        qmlRegisterType<LocalMagnetometer>("localdev", 1, 0, "LocalMagnetometer");
        qmlRegisterType<FileRecording>("localdev", 1, 0, "FileRecording");
        qmlRegisterType<RecordingPlayback>("localdev", 1, 0, "RecordingPlayback");
        // WrappedDecider cannot be instantiated from QML, but the registration makes its enum
        // values reachable, as in WrappedDecider.DeciderStatus_LearningParameters below.
        qmlRegisterUncreatableType<WrappedDecider>("localdev", 1, 0, "WrappedDecider", "Abstract");
        qmlRegisterType<WrappedEllipticalDecider>("localdev", 1, 0, "WrappedEllipticalDecider");
        qmlRegisterUncreatableType<QMagnetometer>(
            "localdev", 1, 0, "QMagnetometer", "Only created by LocalMagnetometer");
        m_engine = new QQmlEngine(this);
    }

    void decider_propertiesAndOperationsFromQml()
    {
        QString errors;
        QScopedPointer<QObject> o(create(R"(
            QtObject {
                property WrappedEllipticalDecider decider: WrappedEllipticalDecider { autoCalibrate: true }
                property bool learning: decider.status === WrappedDecider.DeciderStatus_LearningParameters
                property int length: decider.serialize().byteLength
                property bool elliptical: decider.algorithm === 0
                function centreX() { decider.shiftCenter(-2, 0, 0); return decider.center().x }
            })",
            &errors));
        QVERIFY2(o, qPrintable(errors));
        QVERIFY(o->property("learning").toBool());
        QCOMPARE(o->property("length").toInt(), 138);
        QVERIFY(o->property("elliptical").toBool());
        QVariant x;
        QVERIFY(QMetaObject::invokeMethod(o.data(), "centreX", Q_RETURN_ARG(QVariant, x)));
        // A shift moves the projected points, so the centre goes the opposite way: shifting by −2
        // along the first axis takes the centre from 0 to 2.
        QCOMPARE(x.toDouble(), 2.0);
    }

    void sources_createAndBind()
    {
        QString errors;
        QScopedPointer<QObject> o(create(R"(
            QtObject {
                property FileRecording recording: FileRecording { id: rec }
                property RecordingPlayback playback: RecordingPlayback { recording: rec; targetHz: 0 }
                property LocalMagnetometer local: LocalMagnetometer {}
                property bool unstarted: local.state === LocalMagnetometer.State_Unstarted
                property bool noSensor: local.magnetometer === null
            })",
            &errors));
        QVERIFY2(o, qPrintable(errors));
        auto *playback = o->property("playback").value<RecordingPlayback *>();
        QVERIFY(playback);
        // The document sets targetHz to 0 but 1 is read back: the setter does not keep a rate of
        // zero.
        QCOMPARE(playback->targetHz(), 1.0);
        QCOMPARE(playback->recording(), o->property("recording").value<FileRecording *>());
        // Nothing in the document starts the source, so it has to report the unstarted state and a
        // null sensor, which QML can compare with null directly.
        QVERIFY(o->property("unstarted").toBool());
        QVERIFY(o->property("noSensor").toBool());
    }
};

// QTEST_MAIN creates a GUI application object when Qt GUI is linked, where the guiless variant
// creates only a core one; the documents here import QtQuick.
QTEST_MAIN(tst_DeciderQmlTypes)
#include "tst_DeciderQmlTypes.moc"
