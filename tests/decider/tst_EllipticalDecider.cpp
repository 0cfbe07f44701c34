/*
 * Checks how single 3D samples are projected into a calibrated frame, judged as moved, still or
 * bad, and turned into revolutions. The tests build parameters by hand, hand them to apply(), feed
 * points through process() and read back both its result and the state it leaves behind. The angle
 * tracker is first tested alone with bare angles, then through whole circles, where the expected
 * sample indices follow from the step size. Each test makes its own decider, so no state passes
 * between them. Parameters must be applied before feeding, because an uncalibrated decider only
 * passes the raw sample through.
 */
#include "EllipticalDecider.h"
#include "RevolutionTracker.h"

#include <QtTest>
#include <cmath>
#include <vector>

namespace {

constexpr float Pi = 3.14159265f;

// A loop in the plane z = 0 around the origin with the identity frame.
EllipticalParameters circleParameters(float innerRadius = 20.0f, float sphereRadius = 30.0f)
{
    // Centre, sphere centre, normal and basis keep their defaults, so sample coordinates equal
    // frame coordinates. With a middle of 0 and an inverse half-width of 1, the z band runs from
    // −1 to +1.
    EllipticalParameters p;
    p.innerRadius = innerRadius;
    p.sphereRadius = sphereRadius;
    p.zMiddle = 0.0f;
    p.zInverseHalfWidth = 1.0f;
    return p;
}

float3 onCircle(float radius, float angle, float z = 0.0f)
{
    return {radius * std::cos(angle), radius * std::sin(angle), z};
}

// Feeds `turns` turns of a circle in `steps` per turn; returns the sample indices that gave
// a revolution.
std::vector<int> turnCircle(
    EllipticalDecider &d, float radius, int turns, int steps, float startAngle, int direction)
{
    std::vector<int> at;
    // The loop includes its upper bound, so the last sample lies at the start angle again: 5 turns
    // of 36 steps feed 181 samples.
    for (int i = 0; i <= turns * steps; ++i) {
        // Each angle is computed from the index instead of being summed up, so rounding errors do
        // not build up over the turns. It may run past ±π, as only the resulting position is fed.
        const float a = startAngle + direction * 2.0f * Pi * float(i) / float(steps);
        if (d.process(onCircle(radius, a)) == DeciderResult::Revolution)
            at.push_back(i);
    }
    return at;
}

} // namespace

class tst_EllipticalDecider : public QObject {
    Q_OBJECT
private slots:
    // The rows pin down the counting rule: a crossing is a sign change between consecutive angles
    // that both lie beyond π/2 in magnitude. A crossing in the locked direction counts as a
    // revolution; one against it only reverses the lock. A new tracker is locked to increasing
    // angles, which is what directionNegative() being true means.
    void tracker_data()
    {
        QTest::addColumn<QVector<float>>("angles");
        QTest::addColumn<QVector<int>>("revolutions"); // indices of updates that return true
        QTest::addColumn<bool>("directionNegative");
        QTest::newRow("increasing across pi") << QVector<float> {3.0f, -3.0f} << QVector<int> {1} << true;
        QTest::newRow("decreasing across pi only reverses the lock")
            << QVector<float> {-3.0f, 3.0f} << QVector<int> {} << false;
        // Update 1 reverses the lock. The zeros stand for the rest of each turn and keep 3 from
        // jumping straight back to −3, which would reverse the lock again. The later steps from −3
        // to 3, at updates 4 and 7, then count.
        QTest::newRow("decreasing, then counted each time") << QVector<float> {-3.0f, 3.0f, 0.0f, -3.0f, 3.0f,
            0.0f, -3.0f, 3.0f} << QVector<int> {4, 7} << false;
        // Update 1 counts, update 2 goes back and reverses the lock, and update 3 only reverses it
        // again. Jitter around the line therefore cannot produce a series of pulses.
        QTest::newRow("back and forth across pi counts once")
            << QVector<float> {3.0f, -3.0f, 3.0f, -3.0f} << QVector<int> {1} << true;
        // The signs change three times here, but 0.5 and 1.5 are both below π/2 ≈ 1.5708, so none
        // of the changes is a crossing.
        QTest::newRow("sign change near zero is not a crossing")
            << QVector<float> {0.5f, -0.5f, 1.5f, -1.5f} << QVector<int> {} << true;
        // 1.5707964 is π/2 as a float, so this row shows that the limit itself does not count as
        // beyond it.
        QTest::newRow("one side within half pi")
            << QVector<float> {1.5707964f, -3.0f} << QVector<int> {} << true;
        QTest::newRow("just beyond half pi on both sides")
            << QVector<float> {1.5708f, -1.5708f} << QVector<int> {1} << true;
        QTest::newRow("negative zero counts as negative")
            << QVector<float> {-2.0f, -0.0f, 2.0f} << QVector<int> {} << true;
    }
    void tracker()
    {
        QFETCH(QVector<float>, angles);
        QFETCH(QVector<int>, revolutions);
        QFETCH(bool, directionNegative);
        RevolutionTracker t;
        QVector<int> got;
        for (int i = 0; i < angles.size(); ++i)
            if (t.update(angles[i]))
                got.append(i);
        QCOMPARE(got, revolutions);
        QCOMPARE(t.directionNegative(), directionNegative);
        // The angle is stored on an update whether or not it completes a revolution; the next
        // comparison depends on it.
        QCOMPARE(t.previousAngle(), angles.last());
    }

    void circle_increasing_onePulsePerTurnAtPiCrossing()
    {
        EllipticalDecider d;
        d.apply(circleParameters());
        // Start at angle 0.1 rad, 36 steps per turn: the crossing of +π lies between steps 17 and 18.
        const std::vector<int> at = turnCircle(d, 25.0f, 5, 36, 0.1f, +1);
        QCOMPARE(at, (std::vector<int> {18, 54, 90, 126, 162}));
        // Five full turns end at the starting angle of 0.1, and angle() reports the position angle
        // plus π, about 3.24.
        QVERIFY(std::fabs(d.angle() - (0.1f + Pi)) < 1e-4f);
    }

    void circle_decreasing_firstCrossingOnlyReversesLock()
    {
        EllipticalDecider d;
        d.apply(circleParameters());
        const std::vector<int> at = turnCircle(d, 25.0f, 5, 36, 0.1f, -1);
        // Step 19 is the first past −π (0.1 − 19 · 0.1745 ≈ −3.22) and only reverses the lock.
        // Pulses follow from 19 + 36 = 55 on, so five turns give four.
        QCOMPARE(at, (std::vector<int> {55, 91, 127, 163}));
        QVERIFY(!d.tracker().directionNegative());
    }

    void deadZone_returnsMovedAndKeepsAngle()
    {
        EllipticalDecider d;
        d.apply(circleParameters(20.0f)); // dead zone radius 14.14
        d.process(onCircle(25.0f, 1.0f));
        const float angle = d.angle();
        const uint32_t moving = d.movingWithoutRevolution();
        // At 14.0 the point is just inside the dead zone of 20 / √2 ≈ 14.14. The angle is
        // unreliable that near the centre, so it and the counters stay as they were, while the
        // projected point is still updated.
        QCOMPARE(d.process(onCircle(14.0f, -2.0f)), DeciderResult::Moved);
        QVERIFY(d.isInside());
        QVERIFY(!d.isBad());
        QCOMPARE(d.angle(), angle);
        QCOMPARE(d.movingWithoutRevolution(), moving);
        QCOMPARE(d.badCount(), 0u);
        QVERIFY(std::fabs(d.projectedPoint().y - 14.0f * std::sin(-2.0f)) < 1e-4f);
        d.process(onCircle(14.2f, -2.0f));
        QVERIFY(!d.isInside());
        QVERIFY(d.angle() != angle);
    }

    // The squared dead zone is half the squared inner radius, but at least 9. A radius of 2 gives
    // 2 and is raised to 9, 3√2 ≈ 4.2426 meets the floor exactly, and 10 gives 50.
    void thresholds_data()
    {
        QTest::addColumn<float>("innerRadius");
        QTest::addColumn<float>("deadZoneSquared");
        QTest::newRow("floor") << 2.0f << 9.0f;
        QTest::newRow("at the floor") << 4.2426405f << 9.0f;
        QTest::newRow("above") << 10.0f << 50.0f;
        QTest::newRow("NaN gives the floor") << std::nanf("") << 9.0f;
    }
    void thresholds()
    {
        QFETCH(float, innerRadius);
        QFETCH(float, deadZoneSquared);
        EllipticalDecider d;
        d.apply(circleParameters(innerRadius, 40.0f));
        QVERIFY(std::fabs(d.deadZoneSquared() - deadZoneSquared) < 1e-4f);
        // The outer limit is 1.1 times the sphere radius, 44 for 40, and the inner one 0.9 times
        // the inner radius, hence the factor 0.81 on the square.
        QVERIFY(std::fabs(d.outerBadSquared() - 44.0f * 44.0f) < 1e-2f);
        // With a NaN radius the expected value is NaN too, and a comparison with NaN is false, so
        // the check could never pass.
        if (!std::isnan(innerRadius))
            QVERIFY(std::fabs(d.innerBadSquared() - 0.81f * innerRadius * innerRadius) < 1e-3f);
    }

    void classification_data()
    {
        QTest::addColumn<float3>("sample");
        QTest::addColumn<bool>("bad");
        // Parameters: inner radius 20 (inner bad below 18), sphere at u = 5 with radius 30 (outer
        // bad beyond 33 from it), z band 0 ± 1.
        QTest::newRow("ordinary") << float3 {25, 0, 0} << false;
        // The band has a tolerance of 5 %: the limit is 1.05 half-widths from the middle, and a
        // value on it still passes.
        QTest::newRow("z at 1.05 is not bad") << float3 {25, 0, 1.05f} << false;
        QTest::newRow("z at -1.05 is not bad") << float3 {25, 0, -1.05f} << false;
        QTest::newRow("z at 1.06 is bad") << float3 {25, 0, 1.06f} << true;
        QTest::newRow("z at -1.06 is bad") << float3 {25, 0, -1.06f} << true;
        // 17.5 is below the inner limit of 18 but outside the dead zone of 14.14, where a sample
        // would not be judged bad at all.
        QTest::newRow("inside the inner radius") << float3 {0, 17.5f, 0} << true;
        // The outer limit is measured from the sphere centre, not the origin: −29 is 34 away from
        // u = 5 and fails, while 37 in the next row is only 32 away and passes.
        QTest::newRow("beyond the outer radius") << float3 {-29, 0, 0} << true;
        QTest::newRow("within the outer radius on the sphere side") << float3 {37, 0, 0} << false;
    }
    void classification()
    {
        QFETCH(float3, sample);
        QFETCH(bool, bad);
        EllipticalParameters p = circleParameters(20.0f, 30.0f);
        p.sphere = {5, 0, 0};
        EllipticalDecider d;
        d.apply(p);
        // An ordinary sample first, far enough away that the next one moves.
        d.process({0, -25, 0});
        QVERIFY(!d.isBad());
        d.process(sample);
        QCOMPARE(d.isBad(), bad);
        QCOMPARE(d.badCount(), bad ? 1u : 0u);
    }

    void stillSample_doesNotCountAsMoving()
    {
        EllipticalDecider d;
        d.apply(circleParameters());
        QCOMPARE(d.process({25, 0, 0}), DeciderResult::Moved);
        QCOMPARE(d.process({25, 4.3f, 0}), DeciderResult::Still);
        QCOMPARE(d.motionAnchor(), (float3 {25, 0, 0}));
        // Movement is measured from the anchor, which stays put during Still results, not from the
        // previous sample. This point is only 0.04 from the last one but 4.34 from the anchor, so
        // slow drift is eventually seen as motion.
        QCOMPARE(d.process({25, 4.34f, 0}), DeciderResult::Moved);
        QCOMPARE(d.motionAnchor(), (float3 {25, 4.34f, 0}));
        QCOMPARE(d.movingWithoutRevolution(), 2u);
    }

    void uncalibrated_returnsMovedWithRawSample()
    {
        EllipticalDecider d;
        QCOMPARE(d.state(), 0);
        // The repeated first sample would be Still for a calibrated decider; here it gives Moved
        // again, as no motion test applies before calibration.
        for (const float3 s : {float3 {1, 2, 3}, float3 {1, 2, 3}, float3 {-50, 60, 70}}) {
            QCOMPARE(d.process(s), DeciderResult::Moved);
            QCOMPARE(d.projectedPoint(), s);
        }
        QCOMPARE(d.angle(), 3.1415927f);
        QCOMPARE(d.movingWithoutRevolution(), 0u);
    }

    void apply_clearsCountersKeepsTracker_reset_uncalibrates()
    {
        EllipticalDecider d;
        EllipticalParameters p = circleParameters();
        p.zMiddle = 3.0f;
        p.zInverseHalfWidth = 0.5f;
        d.apply(p);
        turnCircle(d, 16.0f, 1, 8, 0.0f, 1); // r 16: outside the dead zone, inside inner bad 18
        QVERIFY(d.badCount() > 0);
        const float angle = d.angle();
        d.apply(p);
        QCOMPARE(d.badCount(), 0u);
        QCOMPARE(d.movingWithoutRevolution(), 0u);
        // New parameters clear the counters but keep the tracked angle, so recalibrating in the
        // middle of a turn does not lose the position within it.
        QCOMPARE(d.angle(), angle);
        QCOMPARE(d.state(), 1);

        d.reset();
        QCOMPARE(d.state(), 0);
        QCOMPARE(d.lastResult(), DeciderResult::Moved);
        QCOMPARE(d.parameters().innerRadius, 1.0f);
        QCOMPARE(d.parameters().normal, (float3 {0, 0, 1}));
        QCOMPARE(d.deadZoneSquared(), 9.0f);
        // The limits after a reset are not derived from the inner radius of 1, which would give
        // 0.81. Zero inside and the largest float outside mean that no ordinary distance counts as
        // bad.
        QCOMPARE(d.innerBadSquared(), 0.0f);
        QCOMPARE(d.outerBadSquared(), 3.4028235e38f);
        QCOMPARE(d.angle(), 3.1415927f);
        QVERIFY(d.tracker().directionNegative());
        QCOMPARE(d.motionAnchor(), (float3 {0, 0, 0}));
        // The z band survives a reset.
        QCOMPARE(d.parameters().zMiddle, 3.0f);
        QCOMPARE(d.parameters().zInverseHalfWidth, 0.5f);
    }

    void shiftCentre_movesProjectedPointsAlongFrame()
    {
        // A frame rotated about every axis.
        const float3 u {0.36f, 0.48f, -0.8f}, v {-0.8f, 0.6f, 0.0f};
        // u and v are perpendicular unit vectors, so their cross product completes an orthonormal,
        // right-handed frame.
        const float3 w = u.cross(v);
        EllipticalParameters p = circleParameters();
        p.centre = {10, -20, 30};
        p.basis = Matrix3x3::fromRows(u, v, w);
        EllipticalDecider d;
        d.apply(p);
        const float3 s {40, 10, -5};
        d.process(s);
        const float3 before = d.projectedPoint();
        const float dead = d.deadZoneSquared();
        d.shiftCentre(1.5f, -2.0f, 0.25f);
        // The same raw sample is fed again, so any difference in the projected point comes from
        // the shift. With the rotated frame, a shift applied along the raw sample axes instead of
        // u, v and w would fail the checks below.
        d.process(s);
        const float3 after = d.projectedPoint();
        QVERIFY(std::fabs(after.x - (before.x + 1.5f)) < 1e-4f);
        QVERIFY(std::fabs(after.y - (before.y - 2.0f)) < 1e-4f);
        QVERIFY(std::fabs(after.z - (before.z + 0.25f)) < 1e-4f);
        // Shifting changes only the position: the radii, and the dead zone derived from them, stay
        // the same.
        QCOMPARE(d.deadZoneSquared(), dead);
        QCOMPARE(d.parameters().innerRadius, 20.0f);
    }

    void parameters_roundTripThroughBytes()
    {
        EllipticalParameters p = circleParameters(12.5f, 33.0f);
        p.centre = {1, 2, 3};
        p.normal = {0.6f, 0.0f, 0.8f};
        p.sphere = {-1, -2, -3};
        // Rows u, v, w with distinct entries, so that any reordering of the nine floats shows.
        p.basis = Matrix3x3::fromRows({11, 12, 13}, {14, 15, 16}, {17, 18, 19});
        p.zMiddle = 0.125f;
        p.zInverseHalfWidth = 4.0f;
        uint8_t bytes[EllipticalParameters::Size];
        p.writeTo(bytes);
        // Every field at its offset, little-endian; the basis column-major (u.x v.x w.x u.y ...).
        const QByteArray expected = QByteArray::fromHex("0000803f0000004000004040" // 0 centre
                                                        "9a99193f00000000cdcc4c3f" // 12 normal
                                                        "00004841" // 24 inner radius
                                                        "000080bf000000c0000040c0" // 28 sphere u v w
                                                        "00000442" // 40 sphere radius
                                                        "000030410000604100008841" // 44 u.x v.x w.x
                                                        "000040410000704100009041" // 56 u.y v.y w.y
                                                        "000050410000804100009841" // 68 u.z v.z w.z
                                                        "0000003e" // 80 z middle
                                                        "00008040"); // 84 z inverse half-width
        // Comparing with fixed bytes catches what a round trip alone would miss, such as two
        // fields swapped in both writing and reading. The hex form makes a mismatch readable; 1.0,
        // for instance, is 0x3f800000 and appears as 0000803f.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(bytes), sizeof bytes).toHex(), expected.toHex());
        QVERIFY(EllipticalParameters::readFrom(bytes) == p);
        QCOMPARE(EllipticalParameters::readFrom(bytes).basis.row(1), (float3 {14, 15, 16}));
    }
};

QTEST_GUILESS_MAIN(tst_EllipticalDecider)
#include "tst_EllipticalDecider.moc"
