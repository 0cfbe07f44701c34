/*
 * Runs LocalMagnetometer against fake sensor backends registered with QSensorManager, so no
 * hardware is needed. Enabling the source makes the manager ask the registered factory for a
 * backend, which either refuses to start or feeds readings from a timer; the source measures their
 * rate, then sends interpolated samples that Watched collects. The field grows by one output count
 * per reading, so the values alone show where each sample lies between readings. Timers drive it
 * all, so nothing is delivered unless a test runs the event loop, and a backend must be registered
 * before the source is enabled.
 */
#include "DeciderMetaTypes.h"
#include "LocalMagnetometer.h"

#include <QMagnetometerReading>
#include <QSensorBackend>
#include <QSensorManager>
#include <QtTest>

namespace {

// A magnetometer that delivers readings at a fixed pace against the wall clock (catching up
// after a late timer), with reading n stamped n / rate seconds and a field that grows with n.
class PacedMagnetometer : public QSensorBackend {
public:
    PacedMagnetometer(QSensor *sensor, double rate)
        : QSensorBackend(sensor)
        , m_rate(rate)
    {
        // With nullptr the base class creates the reading and owns it; deliver() refills this one
        // object for each reading.
        m_reading = setReading<QMagnetometerReading>(nullptr);
        // The range spans the 50, 130 and 500 readings/s used below.
        addDataRate(1, 1000);
        setDescription(QStringLiteral("paced test magnetometer"));
        m_timer.setTimerType(Qt::PreciseTimer);
        // The interval only sets how often deliver() looks at the clock. The pace comes from
        // m_rate, so at 50 readings/s most ticks deliver nothing.
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { deliver(); });
    }
    void start() override
    {
        m_clock.start();
        m_timer.start();
    }
    void stop() override { m_timer.stop(); }

    // Each reading adds 0.1 microtesla, one count in the output's tenths of a microtesla, so
    // reading n comes out as x = 200 + n.
    static double fieldTesla(qint64 n) { return (20.0 + 0.1 * double(n)) * 1e-6; }

private:
    // Works out how many readings should exist by now and sends the shortfall. At 500/s a tick
    // that comes 10 ms late sends five at once, each with its own time stamp, so the average rate
    // holds.
    void deliver()
    {
        const qint64 due = qint64(double(m_clock.nsecsElapsed()) / 1e9 * m_rate);
        while (m_delivered < due) {
            ++m_delivered;
            // Sensor time stamps are in microseconds: at 50/s reading 1 is stamped 20000. They
            // count from the start and say nothing of the wall clock.
            m_reading->setTimestamp(quint64(double(m_delivered) * 1e6 / m_rate));
            m_reading->setX(fieldTesla(m_delivered));
            m_reading->setY(-fieldTesla(m_delivered));
            m_reading->setZ(45e-6);
            newReadingAvailable();
        }
    }

    double m_rate;
    QMagnetometerReading *m_reading = nullptr;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_delivered = 0;
};

class PacedFactory : public QSensorBackendFactory {
public:
    // Read when a backend is created, so it has to be set before the source is enabled; later
    // changes do not reach existing backends.
    double nextRate = 50;
    QSensorBackend *createBackend(QSensor *sensor) override
    {
        return new PacedMagnetometer(sensor, nextRate);
    }
};

const QByteArray BackendId = "vantrel.test.paced";

// A magnetometer that connects but refuses to start: busy, or stopped at once.
class RefusingMagnetometer : public QSensorBackend {
public:
    RefusingMagnetometer(QSensor *sensor, bool busy)
        : QSensorBackend(sensor)
        , m_busy(busy)
    {
        setReading<QMagnetometerReading>(nullptr);
        addDataRate(1, 1000);
    }
    void start() override
    {
        if (m_busy)
            sensorBusy();
        else
            sensorStopped();
    }
    void stop() override { }

private:
    bool m_busy;
};

class RefusingFactory : public QSensorBackendFactory {
public:
    bool busy = false;
    QSensorBackend *createBackend(QSensor *sensor) override { return new RefusingMagnetometer(sensor, busy); }
};

const QByteArray RefusingBackendId = "vantrel.test.refusing";

// The connected lambda holds this object's address, so a Watched must stay where it was built.
struct Watched {
    LocalMagnetometer source;
    QVector<XyzSampleTimestamped> samples;
    bool sampleBeforeRunning = false;
    Watched()
    {
        QObject::connect(
            &source, &LocalMagnetometer::sampleAvailable, &source, [this](XyzSampleTimestamped s) {
                // The state is looked at while the sample is being delivered, since by the end of
                // a test an early sample could no longer be told apart.
                if (source.state() != LocalMagnetometer::State_Running)
                    sampleBeforeRunning = true;
                samples.append(s);
            });
    }
};

} // namespace

class tst_LocalMagnetometer : public QObject {
    Q_OBJECT
    PacedFactory m_factory;

private slots:
    // Qt Test calls this once before the other slots, ahead of the spies that read states and
    // sensor pointers out of signal arguments.
    void initTestCase() { registerDeciderMetaTypes(); }

    void toSample_isTenthsOfMicroteslaRounded()
    {
        // Input is in microtesla: 12.34 gives 123.4 and so 123, -0.05 gives -0.5, which rounds
        // away from zero to -1, and -48.76 gives -488.
        const XyzSampleTimestamped s = LocalMagnetometer::toSample({12.34f, -0.05f, -48.76f}, 42);
        QCOMPARE(s.sample, (XyzSample {123, -1, -488}));
        QCOMPARE(qint64(s.time.nanos), qint64(42));
        // Ten times 5000 is beyond int16_t, so both signs stop at its limits, and NaN becomes 0.
        QCOMPARE(
            LocalMagnetometer::toSample({5000.0f, -5000.0f, NAN}, 0).sample, (XyzSample {32767, -32768, 0}));
    }

    void failedStart_reportsWhy_data()
    {
        QTest::addColumn<int>("backend"); // 0 none, 1 busy, 2 stops at once
        QTest::addColumn<QString>("text");
        QTest::newRow("no sensor") << 0 << QString("Unable to find or connect to sensor");
        QTest::newRow("busy") << 1 << QString("Sensor busy");
        QTest::newRow("stopped") << 2 << QString("Unknown error");
    }
    void failedStart_reportsWhy()
    {
        QFETCH(int, backend);
        QFETCH(QString, text);
        // The row without a sensor relies on this: the slot runs before the one that registers the
        // paced backend.
        QVERIFY(!QSensorManager::isBackendRegistered(QMagnetometer::type, BackendId));
        RefusingFactory refusing;
        refusing.busy = backend == 1;
        if (backend != 0)
            QSensorManager::registerBackend(QMagnetometer::type, RefusingBackendId, &refusing);

        LocalMagnetometer m;
        QSignalSpy error(&m, &LocalMagnetometer::errorChanged);
        QSignalSpy sensor(&m, &LocalMagnetometer::magnetometerChanged);
        QSignalSpy enabled(&m, &LocalMagnetometer::enabledChanged);
        // Has to come before the call. The test also fails if either message is not printed, so
        // these two lines check the log as well.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(text));
        QTest::ignoreMessage(QtDebugMsg, "Failed to start LocalMagnetometer");
        m.setEnabled(true);
        // Done before the first check, because a failing QCOMPARE returns at once and would leave
        // the manager with a pointer to the dead local factory.
        if (backend != 0)
            QSensorManager::unregisterBackend(QMagnetometer::type, RefusingBackendId);
        QCOMPARE(m.error(), text);
        QCOMPARE(error.count(), 1);
        QCOMPARE(m.state(), LocalMagnetometer::State_Unstarted);
        QCOMPARE(m.magnetometer(), nullptr);
        QCOMPARE(sensor.count(), 2); // created, then deleted
        QCOMPARE(sensor.last().at(0).value<QMagnetometer *>(), nullptr);
        // Enabled records the request and stays true after a failed start; the state tells whether
        // it worked.
        QVERIFY(m.enabled());
        QCOMPARE(enabled.count(), 1);
        // Carries out deferred deletions now instead of leaving them to the event loop of a later
        // test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void pacedSensors_giveRateFactorAndOutput()
    {
        QSensorManager::registerBackend(QMagnetometer::type, BackendId, &m_factory);
        // All three at once, so that the six-second measurements overlap.
        const double rates[3] = {50, 130, 500};
        // The factors bring slow sensors near 400 samples/s: 50 * 8 = 400 and 130 * 3 = 390. At
        // 500/s nothing is added.
        const int factors[3] = {8, 3, 1};
        Watched watched[3];
        for (int i = 0; i < 3; ++i) {
            m_factory.nextRate = rates[i];
            QSignalSpy state(&watched[i].source, &LocalMagnetometer::stateChanged);
            watched[i].source.setEnabled(true);
            QCOMPARE(watched[i].source.state(), LocalMagnetometer::State_Initializing);
            // No event loop has run since the spy was attached, so the change was made inside
            // setEnabled() itself.
            QCOMPARE(state.count(), 1);
            QCOMPARE(
                state.at(0).at(0).value<LocalMagnetometer::State>(), LocalMagnetometer::State_Initializing);
            QVERIFY(watched[i].source.magnetometer());
            QCOMPARE(watched[i].source.magnetometer()->description(), QString("paced test magnetometer"));
            QCOMPARE(watched[i].source.error(), QString());
        }
        // A second of readings arrives here, but while the rate is still being measured none may
        // come out as samples.
        QTest::qWait(1000);
        for (const Watched &w : watched) {
            QCOMPARE(w.source.state(), LocalMagnetometer::State_Initializing);
            QVERIFY(w.samples.isEmpty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(watched[0].source.state() == LocalMagnetometer::State_Running
                && watched[1].source.state() == LocalMagnetometer::State_Running
                && watched[2].source.state() == LocalMagnetometer::State_Running,
            20000);

        // The output rate over a second of running.
        int counts[3];
        for (int i = 0; i < 3; ++i)
            counts[i] = watched[i].samples.size();
        QElapsedTimer window;
        window.start();
        QTest::qWait(1000);
        // qWait can overrun on a busy machine, so the rate is taken over the time that really
        // passed.
        const double seconds = double(window.nsecsElapsed()) / 1e9;

        for (int i = 0; i < 3; ++i) {
            const Watched &w = watched[i];
            const QString row = QString("%1 readings/s").arg(rates[i]);
            QVERIFY2(std::fabs(w.source.nativeHz() - rates[i]) < rates[i] * 0.05,
                qPrintable(row + QString(": nativeHz %1").arg(w.source.nativeHz())));
            QCOMPARE(w.source.interpolationFactor(), factors[i]);
            QVERIFY(!w.sampleBeforeRunning);
            const double outRate = (w.samples.size() - counts[i]) / seconds;
            const double wanted = rates[i] * factors[i];
            QVERIFY2(
                std::fabs(outRate - wanted) < wanted * 0.1, qPrintable(row + QString(": %1/s").arg(outRate)));
        }

        // At factor 8 the samples step evenly between readings, in value and in time (a reading
        // every 20 ms: a sample every 2.5 ms), on the 1970 time line.
        const QVector<XyzSampleTimestamped> &s = watched[0].samples;
        QVERIFY(s.size() > 100);
        const int64_t now = TimeTypes::Epoch1970::NanosI64::now().nanos;
        // The backend's stamps begin near zero, so one passed on unconverted would lie decades
        // away from now.
        QVERIFY(std::llabs(s.last().time.nanos - now) < 5LL * 1000000000);
        for (int i = 20; i < 100; ++i) {
            QCOMPARE(s[i].time.nanos - s[i - 1].time.nanos, int64_t(2500000));
            // x grows by 1 count per reading, so by 1/8 count per sample.
            const double d = double(s[i].sample.x) - double(s[i - 1].sample.x);
            // Steps of 1/8 count are rounded to whole counts, so x mostly stands still and now and
            // then moves by one.
            QVERIFY(d == 0.0 || d == 1.0);
            QCOMPARE(s[i].sample.z, int16_t(450));
        }
        // Eight samples span one whole reading, so wherever the rounding falls the difference is
        // exactly one count.
        QCOMPARE(s[88].sample.x - s[80].sample.x, 1);
        QCOMPARE(s[88].sample.y, int16_t(-s[88].sample.x));
        // At factor 1 every reading is one sample: x follows the reading number exactly.
        const QVector<XyzSampleTimestamped> &fast = watched[2].samples;
        for (int i = 1; i < 50; ++i) {
            QCOMPARE(fast[i].sample.x - fast[i - 1].sample.x, 1);
            // 1 / 500 s is 2 ms.
            QCOMPARE(fast[i].time.nanos - fast[i - 1].time.nanos, int64_t(2000000));
        }

        // Off and on again: a fresh sensor, measured afresh.
        Watched &slow = watched[0];
        QSignalSpy sensor(&slow.source, &LocalMagnetometer::magnetometerChanged);
        slow.source.setEnabled(false);
        QCOMPARE(slow.source.state(), LocalMagnetometer::State_Unstarted);
        QCOMPARE(slow.source.magnetometer(), nullptr);
        QCOMPARE(sensor.count(), 1);
        m_factory.nextRate = 50;
        slow.source.setEnabled(true);
        QCOMPARE(slow.source.state(), LocalMagnetometer::State_Initializing);
        // Taken after the restart, so samples from the first run are not counted. 600 ms is well
        // within the new measurement, and a source that kept its old rate would already be
        // sending.
        const int before = slow.samples.size();
        QTest::qWait(600);
        QCOMPARE(slow.samples.size(), before);

        // The sources are stopped and pending deletions carried out while the backend is still
        // registered.
        for (Watched &w : watched)
            w.source.setEnabled(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QSensorManager::unregisterBackend(QMagnetometer::type, BackendId);
    }
};

QTEST_GUILESS_MAIN(tst_LocalMagnetometer)
#include "tst_LocalMagnetometer.moc"
