/*
 * Drives the complete decider with raw samples and parameter packets and watches its status,
 * signals, display and serialized image. A sample is scaled by 0.1 and filtered; the first 195
 * only fill the display and the strength estimate, and from the 196th on samples also reach the
 * learner and the decider proper. Learning yields parameters that the main decider takes over,
 * while a received packet replaces them directly. Tests therefore feed at least 196 samples before
 * they expect an update, and keep time stamps rising by 2.5 ms where they build samples
 * themselves.
 */
#include "SyntheticEllipse.h"
#include "WrappedEllipticalDecider.h"

#include "LittleEndian.h"

#include <QtTest>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t T0 = 1704067200LL * 1000000000LL;

XyzSampleTimestamped raw(int x, int y, int z, int64_t t)
{
    XyzSampleTimestamped s;
    s.sample = {int16_t(x), int16_t(y), int16_t(z)};
    s.time = TimeTypes::Epoch1970::NanosI64(t);
    return s;
}

// Repeats the decider's scaling in float, 400 counts giving 40 units, so that a reference filter
// fed with the result can be compared bit for bit.
float3 working(const XyzSampleTimestamped &s)
{
    return {s.sample.x * 0.1f, s.sample.y * 0.1f, s.sample.z * 0.1f};
}

bool sameBits(float3 a, float3 b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// An algorithm-parameter packet image for a loop in the plane z = 0 with the identity frame.
QByteArray packet(EllipticalParameters p, int32_t state = 1, uint16_t algorithm = 0)
{
    // The parameters fill bytes 10 … 97 (22 floats), the state follows at 98, and the rest stays
    // 0. The first two bytes come out as 53 51, while serialize() writes 58 50; the tests here
    // have deserialize() accept both.
    uint8_t b[138] = {};
    LittleEndian::writeU16(b, 0x5153);
    LittleEndian::writeU16(b + 8, algorithm);
    p.writeTo(b + 10);
    LittleEndian::writeI32(b + 98, state);
    return QByteArray(reinterpret_cast<const char *>(b), sizeof b);
}

// The default frame has its centre at 0, an identity basis and a z band of 0 ± 1, so sample
// coordinates can be read directly as loop coordinates.
EllipticalParameters loop(float innerRadius)
{
    EllipticalParameters p;
    p.innerRadius = innerRadius;
    p.sphereRadius = 30.0f;
    return p;
}

// Feeds samples of a fast synthetic meter until the first learning run is accepted.
bool learnFromScratch(WrappedEllipticalDecider &d, SyntheticEllipse &field)
{
    // QtTest fails the test if an announced message does not arrive, so this line also demands
    // that the learned parameters are taken over. It has to come before the samples that cause the
    // message.
    QTest::ignoreMessage(QtDebugMsg, "Local calibration updated");
    d.setAutoCalibrate(true);
    // The limit of 5000 samples turns a run that does not succeed into a false result instead of
    // an endless loop.
    for (int i = 0; i < 5000 && d.status() != WrappedDecider::DeciderStatus_Running; ++i)
        d.addSample(field.next());
    return d.status() == WrappedDecider::DeciderStatus_Running;
}

// Jumps between two points a quarter turn apart (field units (40, 0) and (0, 40), z given in
// counts): after filtering every sample moves by about 30 units, on either side of 45°, so
// none completes a revolution.
XyzSampleTimestamped jumping(int i, int z)
{
    return raw(i % 2 ? 400 : 0, i % 2 ? 0 : 400, z, T0 + i * 2500000LL);
}

// Auto-calibration on and its first run ended, fed with jumping samples; then the given
// parameters received. Returns the index of the next sample.
int idleAutoCalibrated(WrappedEllipticalDecider &d, const QByteArray &parameters, int z)
{
    // The first run has to be over before the parameters arrive; otherwise a busy learner could
    // not be told from one restarted by the quality rule.
    d.setAutoCalibrate(true);
    int i = 0;
    while (!d.learner().isIdle() && i < 5000)
        d.addSample(jumping(i++, z));
    if (!d.learner().isIdle() || !d.deserialize(parameters))
        return -1;
    // Callers go on with this index, so the time stamps continue without a gap. A failure gives
    // -1, which they catch by testing for a value above 0.
    return i;
}

} // namespace

class tst_WrappedEllipticalDecider : public QObject {
    Q_OBJECT
private slots:
    void construction_isIdleAndUncalibrated()
    {
        WrappedEllipticalDecider d;
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_NotReady);
        QCOMPARE(d.pulseCount(), 0);
        QCOMPARE(d.signalStrength(), 0.0f);
        QVERIFY(!d.autoCalibrate());
        QCOMPARE(d.algorithm(), Network::Algorithm::Elliptical);
        QCOMPARE(d.learningPercent(), 0.0f);
        QCOMPARE(d.error(), QString());
        QCOMPARE(d.angleRadians(), 3.1415927f);
        QCOMPARE(d.displayPointCount(), 0);
        QVERIFY(d.outline().isEmpty());
    }

    // A second filter gets the same samples in step with the decider, which lets the display be
    // checked to the bit. The strength signal is expected during warm-up, but no update and no
    // collected sample.
    void warmUp_first195SamplesOnlyFillDisplay()
    {
        WrappedEllipticalDecider d;
        d.setAutoCalibrate(true);
        QSignalSpy updated(&d, &WrappedDecider::deciderUpdated);
        QSignalSpy strength(&d, &WrappedEllipticalDecider::signalStrengthChanged);
        SyntheticEllipse field(600, 0.4);
        SampleKalmanFilter reference;
        std::vector<float3> filtered;
        for (int i = 0; i < WrappedEllipticalDecider::WarmUpSamples; ++i) {
            const XyzSampleTimestamped s = field.next();
            filtered.push_back(reference.filter(working(s), s.time.nanos));
            d.addSample(s);
        }
        QCOMPARE(updated.count(), 0);
        QCOMPARE(d.learner().collectedCount(), 0);
        QVERIFY(strength.count() > 0); // the strength runs from the first sample
        QCOMPARE(strength.last().at(0).toFloat(), d.signalStrength());
        QCOMPARE(d.displayPointCount(), 195);
        for (int i = 0; i < 195; ++i) {
            QVERIFY(sameBits(d.displayPoint(i), filtered[size_t(i)]));
            QCOMPARE(d.displayShade(i), 1.0f);
        }
        // Sample 196 is the first to pass the warm-up: one update, one collected sample.
        d.addSample(field.next());
        QCOMPARE(updated.count(), 1);
        QCOMPARE(d.learner().collectedCount(), 1);
        QCOMPARE(d.sampleCount(), 196);
    }

    void withoutCalibration_everySampleUpdatesAndShowsFilteredPoints()
    {
        WrappedEllipticalDecider d;
        QSignalSpy updated(&d, &WrappedDecider::deciderUpdated);
        SyntheticEllipse field(60, 0.4);
        SampleKalmanFilter reference;
        std::vector<float3> filtered;
        for (int i = 0; i < 700; ++i) {
            const XyzSampleTimestamped s = field.next();
            filtered.push_back(reference.filter(working(s), s.time.nanos));
            d.addSample(s);
        }
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_NotReady);
        // Warm-up samples give no update, so 700 samples give 505.
        QCOMPARE(updated.count(), 700 - 195);
        QCOMPARE(d.sampleCount(), 512);
        QCOMPARE(d.displayPointCount(), 512);
        QCOMPARE(d.displayShadeCount(), 512);
        for (int i = 0; i < 512; ++i) {
            // The display keeps the latest 512 points, oldest first: after 700 samples entry 0 is
            // sample 188 and entry 511 is sample 699.
            QVERIFY(sameBits(d.displayPoint(i), filtered[size_t(700 - 512 + i)]));
            QCOMPARE(d.displayShade(i), 1.0f);
        }
        QCOMPARE(d.pulseCount(), 0);
        float3 points[600];
        float shades[600];
        QCOMPARE(d.copyDisplay(points, shades, 600), 512);
        // A smaller limit cuts off the newest points: ten entries are samples 188 … 197, so
        // points[9] is sample 197.
        QCOMPARE(d.copyDisplay(points, shades, 10), 10);
        QVERIFY(sameBits(points[9], filtered[size_t(700 - 512 + 9)]));
    }

    // The status combines two facts. With the main decider's state 0 it is NotReady, or
    // LearningParameters while the learner is busy; with state 1 it is Running, or
    // RunningBackgroundLearning while the learner is busy. The steps below walk through these
    // combinations.
    void status_followsLearningAndCalibration()
    {
        WrappedEllipticalDecider d;
        SyntheticEllipse field(600, 0.4);
        for (int i = 0; i < 300; ++i)
            d.addSample(field.next());
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_NotReady);

        QSignalSpy autoSpy(&d, &WrappedEllipticalDecider::autoCalibrateChanged);
        QVERIFY(learnFromScratch(d, field));
        QCOMPARE(autoSpy.count(), 1);
        QCOMPARE(autoSpy.at(0).at(0).toBool(), true);
        QVERIFY(d.outline().size() >= 3);
        QCOMPARE(d.outline().size(), d.learner().outlineCount());
        QCOMPARE(d.mainDecider().parameters(), d.learner().buildParameters());

        // Parameters of poor quality (inner radius 0.5: inner bad squared 0.2) start a comparison.
        QVERIFY(d.deserialize(packet(loop(0.5f))));
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_Running);
        QTest::ignoreMessage(QtDebugMsg, "relearning because decider says quality is low");
        d.addSample(field.next());
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_RunningBackgroundLearning);
        QCOMPARE(d.learner().stage(), EllipseLearner::Stage::Collect);
        // The sample that triggers the run is also the first one it collects.
        QCOMPARE(d.learner().collectedCount(), 1);

        // Switching auto-calibration off stops the run at once, without a message.
        d.setAutoCalibrate(false);
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_Running);
        d.setAutoCalibrate(false);
        // One signal for on and one for off; the repeated off adds none.
        QCOMPARE(autoSpy.count(), 2);

        d.beginLearningParameters();
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_RunningBackgroundLearning);
        // Reset clears the main decider's state but leaves the learner running, so the status
        // moves from background learning to plain learning.
        d.reset();
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_LearningParameters);
        QCOMPARE(d.mainDecider().state(), 0);
    }

    // A run started while parameters are in force ends in a comparison of old and new, and the new
    // ones are taken over if it is favourable. Afterwards the main decider holds the same
    // parameters as the candidate.
    void comparisonRun_keepsBetterParametersAndLogs()
    {
        WrappedEllipticalDecider d;
        SyntheticEllipse field(600, 0.4);
        QVERIFY(learnFromScratch(d, field));
        // Received parameters far off the loop: the comparison must favour the new ones.
        EllipticalParameters off = d.mainDecider().parameters();
        off.centre = off.centre + float3 {0, 0, 30};
        // The small inner radius is what triggers relearning; the shifted centre makes the old
        // parameters fit the field badly.
        off.innerRadius = 0.5f;
        QVERIFY(d.deserialize(packet(off)));
        QTest::ignoreMessage(QtDebugMsg, "relearning because decider says quality is low");
        // The rest of this message varies, so a pattern matches just its beginning.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Favorable AutoCal calibration comparison: "));
        QTest::ignoreMessage(QtDebugMsg, "Local calibration updated");
        d.addSample(field.next());
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_RunningBackgroundLearning);
        for (int i = 0; i < 5000 && d.status() != WrappedDecider::DeciderStatus_Running; ++i)
            d.addSample(field.next());
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_Running);
        QVERIFY(d.mainDecider().parameters().innerRadius > 20.0f);
        QVERIFY(d.learner().comparison().favourable);
        QCOMPARE(d.mainDecider().parameters(), d.candidateDecider().parameters());
    }

    void relearning_firesOnStateOrInnerRadius_data()
    {
        QTest::addColumn<float>("innerRadius");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("fires");
        // The squared limit is (0.9 · inner radius)²: 0.81 · 0.6241 = 0.5055 does not fire and
        // 0.81 · 0.6084 = 0.4928 does, so the two rows enclose the threshold closely.
        QTest::newRow("inner radius 0.79: inner bad squared 0.5055") << 0.79f << 1 << false;
        QTest::newRow("inner radius 0.78: inner bad squared 0.4928") << 0.78f << 1 << true;
        QTest::newRow("not calibrated") << 10.0f << 0 << true;
    }
    void relearning_firesOnStateOrInnerRadius()
    {
        QFETCH(float, innerRadius);
        QFETCH(int, state);
        QFETCH(bool, fires);
        WrappedEllipticalDecider d;
        EllipticalParameters p = loop(innerRadius);
        p.sphereRadius = 60.0f;
        const int next = idleAutoCalibrated(d, packet(p, state), 0);
        QVERIFY(next > 0);
        // Announced just for the rows that fire, since a message that fails to appear would fail
        // the test.
        if (fires)
            QTest::ignoreMessage(QtDebugMsg, "relearning because decider says quality is low");
        d.addSample(jumping(next, 0));
        QCOMPARE(!d.learner().isIdle(), fires);
    }

    void relearning_firesWhenCounterPassesItsLimit_data()
    {
        QTest::addColumn<int>("z");
        QTest::addColumn<bool>("badCounter");
        QTest::addColumn<uint>("limit");
        // 50 counts are z = 5, outside the band of 0 ± 1, so the samples count as bad. In the next
        // row z is 0 and the filtered points stay on the line x + y = 40, at least 28.3 from the
        // centre and so above the inner limit of 18; there the other counter has to grow.
        QTest::newRow("bad count over 50: beyond the z band") << 50 << true << 50u;
        QTest::newRow("moving without revolution over 2000") << 0 << false << 2000u;
    }
    void relearning_firesWhenCounterPassesItsLimit()
    {
        QFETCH(int, z);
        QFETCH(bool, badCounter);
        QFETCH(uint, limit);
        WrappedEllipticalDecider d;
        EllipticalParameters p = loop(20.0f); // inner bad below 18, outer bad beyond 66
        p.sphereRadius = 60.0f;
        int i = idleAutoCalibrated(d, packet(p), z);
        QVERIFY(i > 0);
        // Held by reference, so the lambda below reads the live counter at each call.
        const EllipticalDecider &main = d.mainDecider();
        const auto counter = [&] { return badCounter ? main.badCount() : main.movingWithoutRevolution(); };
        // Each sample adds at most one; the rule looks at the counter before the sample.
        for (const int end = i + 3000; counter() <= limit && i < end; ++i) {
            QVERIFY2(d.learner().isIdle(), qPrintable(QString::number(counter())));
            d.addSample(jumping(i, z));
        }
        // The sample that lifts the counter to 51 or 2001 does not start a run itself, because the
        // rule looked at the old value. The next sample does.
        QCOMPARE(counter(), limit + 1);
        QVERIFY(d.learner().isIdle());
        // No revolution was completed, so the jumping samples did what this test relies on.
        QCOMPARE(d.pulseCount(), 0);
        QTest::ignoreMessage(QtDebugMsg, "relearning because decider says quality is low");
        d.addSample(jumping(i, z));
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_RunningBackgroundLearning);
    }

    void shade_marksPointsInsideOrBeyondTheBand_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("z");
        QTest::addColumn<float>("shade");
        // Inner radius 10: dead zone squared 50; z band 0 ± 1. Samples are counts (× 0.1).
        QTest::newRow("ordinary") << 100 << 5 << 1.0f;
        QTest::newRow("far out") << 300 << 0 << 2.0f;
        // 50 counts are 5 units, and 5² = 25 lies below the dead zone of 10² / 2 = 50.
        QTest::newRow("inside") << 50 << 0 << 0.25f;
        QTest::newRow("beyond the band") << 200 << 18 << 0.2f;
    }
    void shade_marksPointsInsideOrBeyondTheBand()
    {
        QFETCH(int, x);
        QFETCH(int, z);
        QFETCH(float, shade);
        WrappedEllipticalDecider d;
        QVERIFY(d.deserialize(packet(loop(10.0f))));
        // The warm-up takes 195 of these, so the last five are judged against the parameters. The
        // input is constant, so the filter passes it through unchanged and the expected point is
        // simply counts times 0.1.
        for (int i = 0; i < 200; ++i)
            d.addSample(raw(x, 0, z, T0 + i * 2500000LL));
        QCOMPARE(d.displayShade(d.displayShadeCount() - 1), shade);
        QCOMPARE(d.displayPoint(d.displayPointCount() - 1), (float3 {x * 0.1f, 0.0f, z * 0.1f}));
        // Warm-up points keep shade 1.
        QCOMPARE(d.displayShade(0), 1.0f);
    }

    void pulses_countAndCarryTheSampleTime()
    {
        WrappedEllipticalDecider d;
        QVERIFY(d.deserialize(packet(loop(20.0f))));
        QSignalSpy counted(&d, &WrappedDecider::pulseCountChanged);
        QSignalSpy pulsed(&d, &WrappedDecider::pulsed);
        std::vector<int64_t> times;
        // A circle of radius 25 at 2 turns per second, 400 samples per second, 10 turns.
        for (int i = 0; i < 2000 + 195; ++i) {
            const double a = 2 * 3.141592653589793 * i / 200.0;
            const int64_t t = T0 + i * 2500000LL;
            d.addSample(raw(int(std::lround(250 * std::cos(a))), int(std::lround(250 * std::sin(a))), 0, t));
            times.push_back(t);
        }
        // Nine is allowed as well as ten, because the start and end of the counted stretch need
        // not line up with the point where a turn is completed.
        QVERIFY2(d.pulseCount() >= 9 && d.pulseCount() <= 10, qPrintable(QString::number(d.pulseCount())));
        QCOMPARE(counted.count(), d.pulseCount());
        QCOMPARE(pulsed.count(), d.pulseCount());
        int64_t previous = 0;
        for (const QList<QVariant> &args : pulsed) {
            const int64_t t = args.at(0).value<TimeTypes::Epoch1970::NanosI64>().nanos;
            // The time must be exactly that of a sample that was fed in, not one interpolated
            // between two.
            QVERIFY(std::find(times.begin(), times.end(), t) != times.end());
            // For the first pulse previous is 0, so the check passes trivially; from the second on
            // it demands nearly a full turn between pulses, which rules out double counting.
            QVERIFY(t - previous >= 190 * 2500000LL); // one per turn of 200 samples
            previous = t;
        }
    }

    void setPulseCount_notifiesOnlyOnChange()
    {
        WrappedEllipticalDecider d;
        QSignalSpy spy(&d, &WrappedDecider::pulseCountChanged);
        d.setPulseCount(0);
        QCOMPARE(spy.count(), 0);
        d.setPulseCount(7);
        d.setPulseCount(7);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(d.pulseCount(), 7);
        // Qt's setProperty() returns true only for a declared property, so this also checks that
        // pulseCount can be written by name.
        QVERIFY(d.setProperty("pulseCount", 3));
        QCOMPARE(d.pulseCount(), 3);
    }

    // Pins the image byte for byte. Floats are little-endian, so 0000803f is 1.0. The parts add up
    // to 2 + 6 + 2 + 88 + 4 + 4 + 32 = 138 bytes.
    void serialize_ofFreshDecider_hasPacketLayout()
    {
        WrappedEllipticalDecider d;
        const QByteArray expected
            = QByteArray::fromHex("5850"
                                  "000000000000"
                                  "0000"
                                  // centre 0 0 0, normal 0 0 1, inner radius 1
                                  "000000000000000000000000"
                                  "00000000"
                                  "00000000"
                                  "0000803f"
                                  "0000803f"
                                  // sphere 0 0 0, radius 1
                                  "000000000000000000000000"
                                  "0000803f"
                                  // basis: identity, column-major
                                  "0000803f0000000000000000"
                                  "000000000000803f00000000"
                                  "00000000000000000000803f"
                                  // z middle 0, z inverse half-width 1
                                  "00000000"
                                  "0000803f"
                                  // state 0, fill
                                  "00000000"
                                  "ffffffff"
                                  "0000000000000000000000000000000000000000000000000000000000000000");
        QCOMPARE(expected.size(), 138);
        QCOMPARE(d.serialize().toHex(), expected.toHex());
    }

    void serialize_roundTripsLearnedParameters()
    {
        WrappedEllipticalDecider learned;
        SyntheticEllipse field(600, 0.4);
        QVERIFY(learnFromScratch(learned, field));
        const QByteArray image = learned.serialize();
        QCOMPARE(image.size(), 138);
        QCOMPARE(image.left(2), QByteArray("\x58\x50"));
        QCOMPARE(image.mid(8, 2), QByteArray(2, '\0'));
        // The explicit length is needed, since without it the QByteArray would end at the first
        // zero byte.
        QCOMPARE(image.mid(98, 4), QByteArray("\x01\x00\x00\x00", 4));
        QCOMPARE(image.mid(102, 4), QByteArray(4, '\xff'));
        QCOMPARE(image.mid(106), QByteArray(32, '\0'));

        WrappedEllipticalDecider copy;
        QVERIFY(copy.deserialize(image));
        QCOMPARE(copy.mainDecider().parameters(), learned.mainDecider().parameters());
        QCOMPARE(copy.mainDecider().state(), 1);
        QCOMPARE(copy.status(), WrappedDecider::DeciderStatus_Running);
        // Serializing the copy again must give the same bytes, so the floats pass through without
        // rounding.
        QCOMPARE(copy.serialize(), image);
        QCOMPARE(copy.center(), learned.center());
    }

    void deserialize_stateIsTakenAsReceived()
    {
        WrappedEllipticalDecider d;
        QVERIFY(d.deserialize(packet(loop(10.0f), 0)));
        // State 0 does not stop the parameters from being stored, as the inner radius below shows;
        // it just leaves the decider not ready.
        QCOMPARE(d.mainDecider().state(), 0);
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_NotReady);
        QCOMPARE(d.mainDecider().parameters().innerRadius, 10.0f);
        QVERIFY(d.deserialize(packet(loop(12.0f), 1)));
        QCOMPARE(d.status(), WrappedDecider::DeciderStatus_Running);
        // Half the squared inner radius: 12² / 2 = 72. The value must follow the second packet,
        // not keep the 50 that belongs to radius 10.
        QCOMPARE(d.mainDecider().deadZoneSquared(), 72.0f);
    }

    void deserialize_rejectsWithoutChange_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("accepted");
        const QByteArray good = packet(loop(15.0f));
        QByteArray fft = good;
        fft[8] = 1;
        QByteArray highByte = good;
        // Byte 9 is the high half of the 16-bit algorithm field, so this reads as 256. A check of
        // the low byte alone would take it for 0.
        highByte[9] = 1;
        QTest::newRow("algorithm 1") << fft << false;
        QTest::newRow("algorithm 256") << highByte << false;
        QTest::newRow("empty") << QByteArray() << false;
        // 106 bytes reach to the end of the four fill bytes after the state. The last 32 bytes may
        // be absent, but one byte less than 106 is refused.
        QTest::newRow("105 bytes") << good.left(105) << false;
        QTest::newRow("106 bytes") << good.left(106) << true;
        QTest::newRow("138 bytes") << good << true;
    }
    void deserialize_rejectsWithoutChange()
    {
        QFETCH(QByteArray, image);
        QFETCH(bool, accepted);
        WrappedEllipticalDecider d;
        // Starts from radius 5 so that the two outcomes differ: an accepted image gives 15, while
        // a refused one must leave the serialized bytes as they were.
        QVERIFY(d.deserialize(packet(loop(5.0f))));
        const QByteArray before = d.serialize();
        QCOMPARE(d.deserialize(image), accepted);
        if (accepted)
            QCOMPARE(d.mainDecider().parameters().innerRadius, 15.0f);
        else
            QCOMPARE(d.serialize(), before);
    }

    void center_andShiftCenter_moveTheFrame()
    {
        WrappedEllipticalDecider d;
        EllipticalParameters p = loop(10.0f);
        p.centre = {1, 2, 3};
        QVERIFY(d.deserialize(packet(p)));
        QCOMPARE(d.center(), QVector3D(1, 2, 3));
        // Worked per axis: 1 − 0.5 = 0.5, 2 + 1 = 3 and 3 − 2 = 1.
        d.shiftCenter(0.5f, -1.0f, 2.0f);
        // Identity frame: the projected points move by the shift, so the centre moves against it.
        QCOMPARE(d.center(), QVector3D(0.5f, 3.0f, 1.0f));
        QCOMPARE(d.mainDecider().parameters().innerRadius, 10.0f);
    }

    // Signals go out while addSample() holds the mutex, and a handler called directly runs in the
    // same thread. Such a handler must not lock the mutex again, or it would wait for itself.
    void mutex_isHeldDuringSignals()
    {
        WrappedEllipticalDecider d;
        bool lockedInHandler = false;
        connect(&d, &WrappedDecider::deciderUpdated, this, [&] { lockedInHandler = !d.mutex().tryLock(); });
        // Sample 196 sends the first update, so the handler runs once.
        for (int i = 0; i < 196; ++i)
            d.addSample(raw(100, 0, 0, T0 + i * 2500000LL));
        QVERIFY(lockedInHandler);
        // The lock must be free again once addSample() has returned; the successful tryLock() then
        // needs its own unlock.
        QVERIFY(d.mutex().tryLock());
        d.mutex().unlock();
    }
};

QTEST_GUILESS_MAIN(tst_WrappedEllipticalDecider)
#include "tst_WrappedEllipticalDecider.moc"
