#include "EllipseLearner.h"

#include <QtTest>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double TwoPi = 6.283185307179586;
using Samples = std::vector<float3>;

// 512 points of a circle in the plane z = 0, visited in a jumping order (37/512 of a turn per
// sample) so that consecutive samples are far apart: 37 turns in all.
Samples circle(float radius, float3 centre, int stride = 37)
{
    Samples s;
    for (int i = 0; i < EllipseLearner::SampleCount; ++i) {
        const double a
            = TwoPi * double((i * stride) % EllipseLearner::SampleCount) / EllipseLearner::SampleCount;
        s.push_back(
            {centre.x + float(radius * std::cos(a)), centre.y + float(radius * std::sin(a)), centre.z});
    }
    return s;
}

// Feeds samples until the learner finishes; returns the number fed then, or −1 when it did
// not finish.
int learn(EllipseLearner &l, const Samples &samples)
{
    int n = 0;
    for (const float3 &s : samples) {
        ++n;
        if (l.feed(s) == EllipseLearner::Finished)
            return n;
    }
    return -1;
}

bool sameBits(const EllipticalParameters &a, const EllipticalParameters &b)
{
    return a == b;
}

struct DeciderSnapshot {
    float3 projected;
    float angle;
    uint32_t bad;
    uint32_t moving;
    DeciderResult last;
    float3 anchor;
    bool operator==(const DeciderSnapshot &o) const
    {
        return std::memcmp(&projected, &o.projected, sizeof projected) == 0 && angle == o.angle
            && bad == o.bad && moving == o.moving && last == o.last && anchor == o.anchor;
    }
};
DeciderSnapshot snapshot(const EllipticalDecider &d)
{
    return {d.projectedPoint(), d.angle(), d.badCount(), d.movingWithoutRevolution(), d.lastResult(),
        d.motionAnchor()};
}

} // namespace

class tst_EllipseLearner : public QObject {
    Q_OBJECT
private slots:
    void construction_isIdleRejected()
    {
        EllipseLearner l;
        QCOMPARE(l.stage(), EllipseLearner::Stage::Rejected);
        QCOMPARE(l.feed({1, 2, 3}), EllipseLearner::Finished);
        QCOMPARE(l.collectedCount(), 0);
    }

    void nearSamples_fillOnlySixteenPlaces()
    {
        EllipseLearner l;
        l.restart(nullptr, nullptr);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(l.feed({10.0f + 0.01f * i, 0, 0}), EllipseLearner::NeedSample);
        QCOMPARE(l.collectedCount(), 17); // the first, then 16 near ones
        l.feed({20, 0, 0}); // far from the last stored: stored
        QCOMPARE(l.collectedCount(), 18);
        l.feed({20, 5.7f, 0}); // near, and the budget is spent
        QCOMPARE(l.collectedCount(), 18);
        l.feed({20, 5.75f, 0}); // √33 ≈ 5.745 away: stored
        QCOMPARE(l.collectedCount(), 19);
        QCOMPARE(l.stage(), EllipseLearner::Stage::Collect);
    }

    void smallBoundingSphere_isRejectedWithLog()
    {
        EllipseLearner l;
        l.restart(nullptr, nullptr);
        QTest::ignoreMessage(QtDebugMsg, "Calibration rejected (invalid bounding sphere radius:4.9)");
        // 205/512 of a turn per sample keeps consecutive points of the small circle far apart.
        QCOMPARE(learn(l, circle(4.9f, {0, 0, 0}, 205)), EllipseLearner::SampleCount);
        QCOMPARE(l.stage(), EllipseLearner::Stage::Rejected);
        QVERIFY(std::fabs(l.sphereRadius() - 4.9f) < 1e-5f);
    }

    void boundingSphere_smallestCandidateHoldsEverySample()
    {
        // 504 samples crowded on a 60° arc of a circle of radius 50 and 8 spread over the rest:
        // the box gives a radius of 69.9 and the mean one of 96.3; one pass of Ritter's method
        // from sample 0 (at −30°, farthest: the one at 140°) gives 52.62.
        Samples s;
        for (int i = 0; i < 504; ++i) {
            const double a = (-30.0 + 60.0 * ((i * 101) % 504) / 503.0) / 360.0 * TwoPi;
            s.push_back({float(50 * std::cos(a)), float(50 * std::sin(a)), 0.0f});
        }
        for (int k = 0; k < 8; ++k) {
            const double a = (80.0 + 30.0 * k) / 360.0 * TwoPi;
            s.push_back({float(50 * std::cos(a)), float(50 * std::sin(a)), 0.0f});
        }
        EllipseLearner l;
        l.restart(nullptr, nullptr);
        QCOMPARE(learn(l, s), EllipseLearner::SampleCount);
        QVERIFY2(
            std::fabs(l.sphereRadius() - 52.6188f) < 0.01f, qPrintable(QString::number(l.sphereRadius())));
        QVERIFY(std::fabs(l.sphereCentre().x - 0.1958f) < 0.01f);
        QVERIFY(std::fabs(l.sphereCentre().y - 2.6240f) < 0.01f);
        for (const float3 &p : s)
            QVERIFY((p - l.sphereCentre()).length() <= l.sphereRadius() * 1.00001f);
    }

    void circleOfRadius50_givesItsPlaneCentreAndRadius()
    {
        EllipseLearner l;
        l.restart(nullptr, nullptr);
        QCOMPARE(learn(l, circle(50.0f, {100, 0, 0})), EllipseLearner::SampleCount);
        QCOMPARE(l.stage(), EllipseLearner::Stage::Accepted);
        const EllipticalParameters p = l.buildParameters();
        QCOMPARE(p.normal, (float3 {0, 0, 1}));
        QVERIFY(std::fabs(p.centre.x - 100.0f) < 0.05f);
        QVERIFY(std::fabs(p.centre.y) < 0.05f);
        QCOMPARE(p.centre.z, 0.0f);
        QVERIFY2(std::fabs(p.innerRadius - 50.0f) < 0.05f, qPrintable(QString::number(p.innerRadius)));
        QVERIFY(std::fabs(p.sphereRadius - 50.0f) < 0.05f);
        QCOMPARE(p.zMiddle, 0.0f);
        QCOMPARE(p.zInverseHalfWidth, 1.0f);
        // The frame: w = −normal, u = normalise((1,1,1) × w), v = w × u.
        const float r = std::sqrt(0.5f);
        QVERIFY(std::fabs(p.basis.at(0, 0) + r) < 1e-6f && std::fabs(p.basis.at(0, 1) - r) < 1e-6f);
        QCOMPARE(p.basis.row(2), (float3 {0, 0, -1}));
        // The outline: counter-clockwise, shrunk to (R − 4) / R of the hull around the sphere centre.
        QVERIFY(l.outlineCount() > 100);
        for (int i = 0; i < l.outlineCount(); ++i)
            QVERIFY(std::fabs(float2(l.outline()[i]).length() - 46.0f) < 0.1f);
    }

    void collinearPoints_giveNoOutlineAndInnerRadiusZero()
    {
        EllipseLearner l;
        l.restart(nullptr, nullptr);
        Samples s;
        for (int i = 0; i < EllipseLearner::SampleCount; ++i)
            s.push_back({float((i * 7) % 512) - 256.0f, 0, 0});
        QCOMPARE(learn(l, s), EllipseLearner::SampleCount);
        QCOMPARE(l.stage(), EllipseLearner::Stage::Accepted);
        QCOMPARE(l.outlineCount(), 0);
        QCOMPARE(l.innerRadius(), 0.0f);
        QCOMPARE(l.buildParameters().innerRadius, 0.0f);
    }

    void degenerateCandidates_neverBecomeTheNormal()
    {
        // Nearly collinear points: every plane candidate has a cross product far below 0.01 in
        // length. Normalised, any of them would fit the test points well; none may be taken.
        EllipseLearner l;
        l.restart(nullptr, nullptr);
        Samples s;
        for (int i = 0; i < EllipseLearner::SampleCount; ++i) {
            const float jitter = (i % 3 - 1) * 0.00002f;
            s.push_back({float((i * 37) % 512) * 0.2f - 51.2f, jitter, (i % 5 - 2) * 0.00002f});
        }
        QCOMPARE(learn(l, s), EllipseLearner::SampleCount);
        QCOMPARE(l.stage(), EllipseLearner::Stage::Accepted);
        QCOMPARE(l.planeNormal(), (float3 {0, 0, 1}));
    }

    void sameLearningSet_givesSameParameters()
    {
        const Samples a = circle(50.0f, {100, 0, 0});
        Samples b = circle(30.0f, {-20, 40, 10}, 101);
        for (size_t i = 0; i < b.size(); ++i)
            b[i].z += float(i % 9) * 0.3f; // out of plane, so that the random candidates matter
        EllipseLearner l;
        l.restart(nullptr, nullptr);
        QCOMPARE(learn(l, b), EllipseLearner::SampleCount);
        const EllipticalParameters first = l.buildParameters();
        l.restart(nullptr, nullptr);
        learn(l, a);
        l.restart(nullptr, nullptr);
        learn(l, b);
        QCOMPARE(l.stage(), EllipseLearner::Stage::Accepted);
        QVERIFY(sameBits(l.buildParameters(), first));
        QVERIFY(first.zInverseHalfWidth != 1.0f);
    }

    void comparison_tallysOldParametersOnTheLearningSet()
    {
        const Samples s = circle(50.0f, {100, 0, 0});
        EllipseLearner plain;
        plain.restart(nullptr, nullptr);
        QCOMPARE(learn(plain, s), EllipseLearner::SampleCount);
        // Old parameters that fit worse: 5 units off the plane, a smaller inner radius.
        EllipticalParameters worse = plain.buildParameters();
        worse.centre.z = 5.0f;
        worse.innerRadius = 20.0f;
        EllipticalDecider main;
        main.apply(worse);
        main.process({150, 0, 0});
        main.process({100, 50, 0});
        const DeciderSnapshot before = snapshot(main);

        EllipticalDecider candidate;
        EllipseLearner l;
        l.restart(&main, &candidate);
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression("^Favorable AutoCal calibration comparison: "
                               "\\[hadCycles:true badPointsOld:512 badPointsNew:0 "
                               "zErrorOld:2560 zErrorNew:0 innerRadOld:20 "
                               "innerRadNew:\\S+\\]$"));
        QCOMPARE(learn(l, s), EllipseLearner::SampleCount);
        QCOMPARE(l.stage(), EllipseLearner::Stage::Accepted);
        const EllipseLearner::Comparison &c = l.comparison();
        // 37 turns in the learning set: both tallies see (nearly) all of them.
        QVERIFY2(c.pulsesOld >= 36 && c.pulsesOld <= 37, qPrintable(QString::number(c.pulsesOld)));
        QVERIFY2(c.pulsesNew >= 36 && c.pulsesNew <= 37, qPrintable(QString::number(c.pulsesNew)));
        QCOMPARE(c.zErrorOld, 2560.0f);
        QCOMPARE(c.zErrorNew, 0.0f);
        // The decider in use is only read.
        QVERIFY(snapshot(main) == before);
        QVERIFY(sameBits(main.parameters(), worse));
        // The candidate was reset and now holds the new parameters.
        QVERIFY(sameBits(candidate.parameters(), plain.buildParameters()));
    }

    void comparison_equalParametersAreUnfavourable()
    {
        const Samples s = circle(50.0f, {100, 0, 0});
        EllipseLearner plain;
        plain.restart(nullptr, nullptr);
        QCOMPARE(learn(plain, s), EllipseLearner::SampleCount);
        EllipticalDecider main;
        main.apply(plain.buildParameters());
        EllipticalDecider candidate;
        EllipseLearner l;
        l.restart(&main, &candidate);
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression("^Unfavorable AutoCal calibration comparison: "
                               "\\[hadCycles:true badPointsOld:0 badPointsNew:0 "
                               "zErrorOld:0 zErrorNew:0 innerRadOld:\\S+ "
                               "innerRadNew:\\S+\\]$"));
        QCOMPARE(learn(l, s), EllipseLearner::SampleCount);
        // Only "no more bad points" holds: one of three.
        QCOMPARE(l.stage(), EllipseLearner::Stage::Rejected);
        QVERIFY(!l.comparison().favourable);
        QCOMPARE(l.comparison().innerRadiusOld, l.comparison().innerRadiusNew);
    }

    void comparison_needsTwoOfThreeWins_data()
    {
        QTest::addColumn<float>("oldCentreZ");
        QTest::addColumn<float>("oldInnerRadius");
        QTest::addColumn<bool>("favourable");
        // The new parameters: inner radius about 50, no z error, no bad points. Old parameters
        // in the same plane have no z error either; an old inner radius of 60 makes every
        // sample (at radius 50) bad for the old ones, as does being 5 units off the plane.
        QTest::newRow("inner radius and bad points") << 0.0f << 20.0f << true;
        QTest::newRow("z error and bad points") << 5.0f << 60.0f << true;
        QTest::newRow("bad points only") << 0.0f << 60.0f << false;
    }
    void comparison_needsTwoOfThreeWins()
    {
        QFETCH(float, oldCentreZ);
        QFETCH(float, oldInnerRadius);
        QFETCH(bool, favourable);
        const Samples s = circle(50.0f, {100, 0, 0});
        EllipseLearner plain;
        plain.restart(nullptr, nullptr);
        QCOMPARE(learn(plain, s), EllipseLearner::SampleCount);
        EllipticalParameters old = plain.buildParameters();
        old.centre.z = oldCentreZ;
        old.innerRadius = oldInnerRadius;
        EllipticalDecider main;
        main.apply(old);
        EllipticalDecider candidate;
        EllipseLearner l;
        l.restart(&main, &candidate);
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression(QStringLiteral("^%1 AutoCal calibration comparison: \\[hadCycles:true ")
                                   .arg(favourable ? "Favorable" : "Unfavorable")));
        QCOMPARE(learn(l, s), EllipseLearner::SampleCount);
        QCOMPARE(l.comparison().favourable, favourable);
        QCOMPARE(l.stage(), favourable ? EllipseLearner::Stage::Accepted : EllipseLearner::Stage::Rejected);
        QCOMPARE(l.comparison().badNew, 0);
        QCOMPARE(l.comparison().badOld, oldCentreZ != 0.0f || oldInnerRadius > 50.0f ? 512 : 0);
    }

    void comparison_withoutCyclesIsUnfavourable()
    {
        // Samples sweeping back and forth around the circle without ever passing the learned
        // frame's half-turn line (the direction −u, here (1, −1, 0)/√2, at −45°).
        Samples s;
        const double start = -40.0 / 360.0 * TwoPi, end = 310.0 / 360.0 * TwoPi, step = 7.0 / 360.0 * TwoPi;
        double a = start;
        double dir = 1;
        while (int(s.size()) < EllipseLearner::SampleCount) {
            s.push_back({100.0f + float(50 * std::cos(a)), float(50 * std::sin(a)), 0.0f});
            if (a + dir * step > end || a + dir * step < start)
                dir = -dir;
            a += dir * step;
        }
        EllipseLearner plain;
        plain.restart(nullptr, nullptr);
        QCOMPARE(learn(plain, circle(50.0f, {100, 0, 0})), EllipseLearner::SampleCount);
        EllipticalParameters worse = plain.buildParameters();
        worse.centre.z = 5.0f;
        worse.innerRadius = 1.0f;
        EllipticalDecider main;
        main.apply(worse);
        EllipticalDecider candidate;
        EllipseLearner l;
        l.restart(&main, &candidate);
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression("^Unfavorable AutoCal calibration comparison: \\[hadCycles:false "));
        QCOMPARE(learn(l, s), EllipseLearner::SampleCount);
        QCOMPARE(l.comparison().pulsesNew, 0);
        QVERIFY(l.comparison().zErrorOld > l.comparison().zErrorNew);
        QVERIFY(l.comparison().innerRadiusNew > l.comparison().innerRadiusOld);
        QCOMPARE(l.stage(), EllipseLearner::Stage::Rejected);
    }

    void stopFlag_pausesAndResumes()
    {
        const Samples s = circle(50.0f, {100, 0, 0});
        EllipseLearner reference;
        reference.restart(nullptr, nullptr);
        QCOMPARE(learn(reference, s), EllipseLearner::SampleCount);

        EllipseLearner l;
        l.restart(nullptr, nullptr);
        std::atomic<bool> stop {false};
        for (int i = 0; i < EllipseLearner::SampleCount - 1; ++i)
            l.feed(s[i], &stop);
        stop = true;
        QCOMPARE(l.feed(s.back(), &stop), EllipseLearner::Continue);
        QVERIFY(!l.isIdle());
        stop = false;
        QCOMPARE(l.feed({0, 0, 0}, &stop), EllipseLearner::Finished);
        QCOMPARE(l.stage(), EllipseLearner::Stage::Accepted);
        QVERIFY(sameBits(l.buildParameters(), reference.buildParameters()));
    }

    void stop_endsRunWithoutMessage()
    {
        EllipseLearner l;
        l.restart(nullptr, nullptr);
        l.feed({1, 2, 3});
        l.stop();
        QCOMPARE(l.stage(), EllipseLearner::Stage::Rejected);
        l.restart(nullptr, nullptr);
        QCOMPARE(l.stage(), EllipseLearner::Stage::Collect);
        QCOMPARE(l.collectedCount(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_EllipseLearner)
#include "tst_EllipseLearner.moc"
