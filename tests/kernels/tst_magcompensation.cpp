/*
 * Feeds made-up magnetometer samples to compensateMagnetometerDynamic and to the single stages in
 * MagCompensation, and checks the results against stored oracle numbers or values worked out by
 * hand. The expected path of a sample runs from its magnitude, through outlier replacement and a
 * 100-sample average, to segments cut where that average changes fast. Each segment is then fitted
 * with a sphere, whose centre is taken off the segment's samples. The helpers build samples on
 * known spheres, so a correct output is known in advance as sample minus centre. Segment
 * boundaries are 1-based positions, while the vectors are indexed from 0, hence the many "- 1" and
 * "+ 1" terms.
 */
#include "kernelarray.h"
#include "magcompensation.h"
#include "magcompensation_internal.h"
#include "oraclefixture.h"
#include "oraclesignals.h"

#include <QtTest>

#include <cmath>

// QFETCH and addColumn carry values through QVariant, so the vector types used as test columns
// must be declared as metatypes, at global scope and before their first use.
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<int64_t>)

namespace {

using Vectors = std::vector<std::array<double, 3>>;

// The three output axes of one call, index for index with the input samples.
struct Compensated
{
    std::vector<double> x, y, z;
};

Compensated compensate(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z)
{
    // The outputs start as default-constructed arrays and are read back only after the call, so
    // their lengths come from the kernel.
    Array ix(x), iy(y), iz(z), ox, oy, oz;
    compensateMagnetometerDynamic(ix.a, iy.a, iz.a, ox.a, oy.a, oz.a);
    return {ox.values(), oy.values(), oz.values()};
}

Compensated compensate(const Vectors& samples)
{
    // The kernel takes one array per axis, so the triples are split into three vectors of equal
    // length.
    std::vector<double> x, y, z;
    for (const auto& s : samples) {
        x.push_back(s[0]);
        y.push_back(s[1]);
        z.push_back(s[2]);
    }
    return compensate(x, y, z);
}

// Points of norm exactly 9 (scaled by 10: norm 90), spread so that any 17 in a row span the sphere.
const Vectors kSphere9 = {{9, 0, 0},  {-3, 6, 6},  {0, -9, 0}, {6, -3, 6}, {0, 0, 9},  {6, 6, -3},
                          {-9, 0, 0}, {3, -6, -6}, {0, 9, 0},  {-6, 3, -6}, {0, 0, -9}, {-6, -6, 3},
                          {3, 6, -6}, {-6, 3, 6},  {6, -6, 3}, {-3, -6, 6}, {6, 3, 6}};

// Cycles through the 17 base points, scaling each by radius / 9 and then shifting it by the
// centre. With radius 90, {-3, 6, 6} becomes {-30, 60, 60}, whose norm is 90. Sample 17 is the
// first point again, so long runs revisit the same positions on the sphere.
Vectors sphereSamples(int n, double radius, std::array<double, 3> centre = {0, 0, 0})
{
    Vectors samples;
    for (int i = 0; i < n; ++i) {
        const auto& p = kSphere9[size_t(i) % kSphere9.size()];
        samples.push_back({centre[0] + p[0] * radius / 9.0, centre[1] + p[1] * radius / 9.0,
                           centre[2] + p[2] * radius / 9.0});
    }
    return samples;
}

// The positions 1 … n.
std::vector<int64_t> samplePositionsAsInt(int64_t n)
{
    std::vector<int64_t> p;
    for (int64_t i = 1; i <= n; ++i)
        p.push_back(i);
    return p;
}

// The smoothed magnitude's segment boundaries, through the kernel's own stages.
std::vector<int64_t> boundariesOf(const Vectors& samples)
{
    using namespace MagCompensation;
    std::vector<double> m;
    for (const auto& s : samples)
        m.push_back(std::sqrt((s[0] * s[0] + s[1] * s[1]) + s[2] * s[2]));
    // Works in place and has to come before the averaging, since a spike left in would spread over
    // the 100 averages whose window holds it.
    replaceOutliersWithMean(m.data(), m.size());
    std::vector<double> smoothed(m.size());
    movingAverage100(m.data(), m.size(), smoothed.data());
    return segmentBoundaries(smoothed.data(), smoothed.size());
}

// The generator of tools/kernel-oracles/magcompensation_oracle.py: per segment (length, centre,
// radius) samples on the sphere in random directions plus noise, a spike on x every spikePeriod.
Vectors sphereTrack(const std::vector<double>& g)
{
    // Layout of g: the seed, the number of segments, five numbers for each segment, then the spike
    // period and the spike height. With two segments the period is g[12] and the height g[13].
    SplitMix64 gen{uint64_t(g[0])};
    const int segments = int(g[1]);
    const int spikePeriod = int(g[2 + 5 * segments]);
    const double spike = g[3 + 5 * segments];
    Vectors samples;
    // Counts samples across segments and is not reset, so the spike rhythm runs on over a segment
    // change.
    int k = 0;
    for (int s = 0; s < segments; ++s) {
        // Five numbers per segment: seg[0] is the length, seg[1] to seg[3] the centre and seg[4]
        // the radius.
        const double* seg = &g[2 + 5 * size_t(s)];
        for (int i = 0; i < int(seg[0]); ++i, ++k) {
            // The order of draws is part of the fixture: first the direction, then the noise for
            // x, y and z. Every draw advances the same generator, so swapping two of them or
            // adding one changes all later samples, and the stored results no longer match.
            const std::array<double, 3> u = unitDirection(gen);
            std::array<double, 3> p;
            p[0] = seg[1] + seg[4] * u[0] + (gen.uniform() - 0.5) * 0.5;
            p[1] = seg[2] + seg[4] * u[1] + (gen.uniform() - 0.5) * 0.5;
            p[2] = seg[3] + seg[4] * u[2] + (gen.uniform() - 0.5) * 0.5;
            // A period of 0 means no spikes, and testing it first also keeps the modulo from
            // dividing by zero. With a period of 50 the spikes fall on samples 49, 99, 149 and so
            // on.
            if (spikePeriod && k % spikePeriod == spikePeriod - 1)
                p[0] = p[0] + spike;
            samples.push_back(p);
        }
    }
    return samples;
}

// Gives the scale for the relative tolerance in matchesOracle; an empty input gives 0.
double largestMagnitude(const Vectors& samples)
{
    double largest = 0;
    for (const auto& s : samples)
        largest = std::max(largest, std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]));
    return largest;
}

}

// Qt Test calls each private slot, and a slot with a partner ending in _data runs once for each
// row that partner adds.
class TestMagCompensation : public QObject
{
    Q_OBJECT
private slots:
    void matchesOracle_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("two jumps, spikes") << "magcompensation_jumps.txt";
        QTest::newRow("150 samples") << "magcompensation_short.txt";
    }
    void matchesOracle()
    {
        QFETCH(QString, fixture);
        const OracleFixture f(fixture.toStdString());
        QVERIFY(f.isValid());
        const Vectors samples = sphereTrack(f.numbers("generated"));
        // Segmentation is compared before the outputs, so a wrong boundary shows up as such and
        // not as a puzzling deviation in the fit. The fixture stores its numbers as doubles, which
        // are converted to integers here.
        QCOMPARE(boundariesOf(samples), [&] {
            std::vector<int64_t> b;
            for (double v : f.numbers("bounds"))
                b.push_back(int64_t(v));
            return b;
        }());
        const Compensated out = compensate(samples);
        // The tolerance grows with the data: a largest magnitude of 100 allows a deviation of
        // 1e-7.
        const double tolerance = 1e-9 * largestMagnitude(samples);
        const std::vector<double>* got[3] = {&out.x, &out.y, &out.z};
        const char* axes[3] = {"x", "y", "z"};
        double worst = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const std::vector<double>& expected = f.array(axes[axis]);
            // QCOMPARE leaves the test on a mismatch, so the loop below indexes both vectors only
            // when their lengths agree.
            QCOMPARE(got[axis]->size(), samples.size());
            QCOMPARE(expected.size(), samples.size());
            for (size_t i = 0; i < expected.size(); ++i)
                worst = std::max(worst, std::fabs((*got[axis])[i] - expected[i]));
        }
        // Logged ahead of the check, so the figure is printed on success and on failure alike.
        qInfo("largest deviation %.3g (%.3g of the largest magnitude)", worst, worst / largestMagnitude(samples));
        QVERIFY(worst <= tolerance);
    }

    void emptyAndUnequalInputsGiveEmptyOutputs_data()
    {
        QTest::addColumn<int>("nx");
        QTest::addColumn<int>("ny");
        QTest::addColumn<int>("nz");
        // One row has no samples at all; the others make y too short, z too long, or x alone
        // empty, so a mismatch on any one axis is tried.
        QTest::newRow("empty") << 0 << 0 << 0;
        QTest::newRow("short y") << 40 << 39 << 40;
        QTest::newRow("long z") << 40 << 40 << 41;
        QTest::newRow("empty x") << 0 << 30 << 30;
    }
    void emptyAndUnequalInputsGiveEmptyOutputs()
    {
        QFETCH(int, nx);
        QFETCH(int, ny);
        QFETCH(int, nz);
        Array x(std::vector<double>(size_t(nx), 50.0)), y(std::vector<double>(size_t(ny), 1.0)),
            z(std::vector<double>(size_t(nz), 2.0));
        // The outputs are filled beforehand, with different lengths, so that a size of 0
        // afterwards shows that the kernel emptied them and not that they had never been written.
        Array ox({1, 2, 3}), oy({4}), oz({5, 6});
        compensateMagnetometerDynamic(x.a, y.a, z.a, ox.a, oy.a, oz.a);
        QCOMPARE(ox.size(0), 0);
        QCOMPARE(oy.size(0), 0);
        QCOMPARE(oz.size(0), 0);
    }

    // A constant magnitude of 90: a short first segment ends at 17, the rest fits the centre, and the
    // last position forms a segment of its own whose fit is undefined: it takes the centre before it
    // rather than reading zero.
    void steadySphereKeepsItsSamples()
    {
        const Vectors samples = sphereSamples(600, 90.0);
        std::vector<double> m(600, 90.0), s(600);
        MagCompensation::movingAverage100(m.data(), m.size(), s.data());
        // The average divides by 100 from the first sample on, so it climbs by 0.9 a position: 17
        // * 0.9 = 15.3 and 18 * 0.9 = 16.2. Against a fill value of 1 the differences are 14.3 and
        // 15.2, so the limit of 15 is first passed at position 18 and the boundary is the position
        // before it, 17.
        QVERIFY(std::fabs(s[16] - 15.3) < 1e-12);
        QVERIFY(std::fabs(s[17] - 16.2) < 1e-12);
        QCOMPARE(boundariesOf(samples), (std::vector<int64_t>{1, 17, 600, 625}));

        const Compensated out = compensate(samples);
        for (size_t i = 0; i < samples.size(); ++i) {
            // The limit of 90e-9 is 1e-9 of the radius. The sphere is centred on the origin, so
            // compensation must hand the samples back unchanged.
            QVERIFY2(std::fabs(out.x[i] - samples[i][0]) < 90e-9 && std::fabs(out.y[i] - samples[i][1]) < 90e-9
                         && std::fabs(out.z[i] - samples[i][2]) < 90e-9,
                     qPrintable(QString("position %1").arg(i + 1)));
        }
    }

    // After a steady sphere about c, a stretch whose samples all lie 200 from their mean: that
    // segment selects none and has no centre; it, and the last position, take c.
    void segmentWithoutCentreTakesTheEarlierOne()
    {
        const std::array<double, 3> c = {1.5, -1, 0.5};
        Vectors samples = sphereSamples(300, 9.0, c);
        // Opposite points cancel, so the mean stays near zero and each sample keeps one coordinate
        // about 200 away from it, well past the selection limit of 100.
        const Vectors pairs = {{200, 0, 0}, {-200, 0, 0}, {0, 200, 0}, {0, -200, 0}, {0, 0, 200}, {0, 0, -200}};
        for (int i = 0; i < 300; ++i)
            samples.push_back(pairs[size_t(i) % pairs.size()]);
        // The four bounds are 1, the start of the second stretch, the last position 600, and 625,
        // which is 25 past the end. The average needs a few samples to climb, so the first samples
        // of 200 still belong to the first segment; they lie too far from its mean to be selected,
        // and its fit remains c.
        const std::vector<int64_t> bounds = boundariesOf(samples);
        QCOMPARE(bounds.size(), size_t(4));
        const size_t start = size_t(bounds[1]);
        QVERIFY2(start > 300 && start < 340, qPrintable(QString::number(start)));

        const Compensated out = compensate(samples);
        // Runs up to and including the last position, because the segment that starts there must
        // inherit c as well.
        for (size_t p = start; p <= samples.size(); ++p) {
            const auto& s = samples[p - 1];
            QVERIFY2(std::fabs(out.x[p - 1] - (s[0] - c[0])) < 1e-6 && std::fabs(out.y[p - 1] - (s[1] - c[1])) < 1e-6
                         && std::fabs(out.z[p - 1] - (s[2] - c[2])) < 1e-6,
                     qPrintable(QString("position %1").arg(p)));
        }
    }

    // Every sample is 200 from its segment mean on one axis, so no sample is ever selected.
    void sphereBeyondTheLimitGivesZeros()
    {
        // Every magnitude is 200, so the outlier step finds nothing to replace and the zeros come
        // from the later stages.
        const Vectors pairs = {{200, 0, 0}, {-200, 0, 0}, {0, 200, 0}, {0, -200, 0}, {0, 0, 200}, {0, 0, -200}};
        Vectors samples;
        for (int i = 0; i < 600; ++i)
            samples.push_back(pairs[size_t(i) % pairs.size()]);
        const Compensated out = compensate(samples);
        // Compared exactly, because a missing centre is to give a plain 0 and not a small rounded
        // difference.
        for (size_t i = 0; i < samples.size(); ++i)
            QVERIFY(out.x[i] == 0.0 && out.y[i] == 0.0 && out.z[i] == 0.0);
    }

    // Which positions hold a compensated value: none where no segment of the call found a centre
    // (the zeros there stand in for nothing), every one where some segment did, and not one whose
    // own input is not a number.
    void fittedPositions_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::vector<int64_t>>("unfitted");
        // The kinds choose the input built in fittedPositions: 0 and 3 are steady spheres, 1 is
        // only samples that cannot be selected, 2 is a sphere followed by such samples, and 4 is
        // empty. In kind 2 the later segment inherits a centre, so its positions count as fitted.
        QTest::newRow("steady sphere of 90") << 0 << std::vector<int64_t>{};
        QTest::newRow("every sample 200 from the mean") << 1 << samplePositionsAsInt(600);
        QTest::newRow("a sphere, then samples 200 from the mean") << 2 << std::vector<int64_t>{};
        QTest::newRow("a sample that is not a number") << 3 << std::vector<int64_t>{42};
        QTest::newRow("no samples") << 4 << std::vector<int64_t>{};
    }
    void fittedPositions()
    {
        QFETCH(int, kind);
        QFETCH(std::vector<int64_t>, unfitted);
        const Vectors pairs = {{200, 0, 0}, {-200, 0, 0}, {0, 200, 0}, {0, -200, 0}, {0, 0, 200}, {0, 0, -200}};
        Vectors samples = kind == 0 || kind == 3 ? sphereSamples(600, 90.0)
                : kind == 2                      ? sphereSamples(300, 9.0)
                                                 : Vectors();
        for (int i = 0; i < (kind == 1 ? 600 : kind == 2 ? 300 : 0); ++i)
            samples.push_back(pairs[size_t(i) % pairs.size()]);
        // Index 41 is position 42, the one position the row expects to be unfitted.
        if (kind == 3)
            samples[41][1] = std::nan("");
        std::vector<double> x, y, z;
        for (const auto& v : samples) {
            x.push_back(v[0]);
            y.push_back(v[1]);
            z.push_back(v[2]);
        }
        Array ix(x), iy(y), iz(z), ox, oy, oz, fitted;
        compensateMagnetometerDynamic(ix.a, iy.a, iz.a, ox.a, oy.a, oz.a, fitted.a);
        // One flag per sample is required, so the empty row must give a count of 0.
        QCOMPARE(numArrayCount(fitted.a), int64_t(samples.size()));
        const unsigned char* flags = numArrayData<unsigned char>(fitted.a);
        std::vector<int64_t> got;
        for (size_t i = 0; i < samples.size(); ++i) {
            // A zero flag marks an unfitted position; it is stored 1-based to match the expected
            // lists.
            if (!flags[i])
                got.push_back(int64_t(i + 1));
        }
        QCOMPARE(got, unfitted);
        // The outputs are those of the call without flags.
        const Compensated plain = compensate(x, y, z);
        QCOMPARE(ox.values(), plain.x);
        QCOMPARE(oz.values(), plain.z);
    }

    // The magnitude steps from 9 to 90 at position 301: the average ramps by 0.81 a sample, so the
    // lagged difference first exceeds 15 at 319 and the new segment starts at 318.
    void sustainedJumpStartsSegmentAtLastSteadyPosition()
    {
        Vectors samples = sphereSamples(300, 9.0);
        const Vectors high = sphereSamples(300, 90.0);
        samples.insert(samples.end(), high.begin(), high.end());
        // Up to position 318 the average has risen by 18 * 0.81 = 14.58, and at 319 by 19 * 0.81 =
        // 15.39. No magnitude is replaced beforehand: the mean is 49.5 and both 9 and 90 lie only
        // 40.5 from it.
        QCOMPARE(boundariesOf(samples), (std::vector<int64_t>{1, 318, 600, 625}));
    }

    // With the spheres off centre, the boundary position belongs to the later segment, whose
    // samples all lie on the second sphere: its centre is taken off there, not the earlier fit.
    void laterSegmentOwnsTheBoundary()
    {
        const std::array<double, 3> centre = {4, -3, 2};
        Vectors samples = sphereSamples(300, 9.0, {1, 0.5, -1});
        const Vectors high = sphereSamples(300, 90.0, centre);
        samples.insert(samples.end(), high.begin(), high.end());
        const std::vector<int64_t> bounds = boundariesOf(samples);
        QCOMPARE(bounds.size(), size_t(4));
        const size_t start = size_t(bounds[1]); // 1-based, inside the second sphere's samples
        // The lower limit matters to the last check: with start above 301, position start - 1 is
        // at least 301 and so already a sample of the second sphere.
        QVERIFY2(start > 301 && start < 340, qPrintable(QString::number(start)));

        const Compensated out = compensate(samples);
        // Largest error over the three axes at a 1-based position, if the centre taken off there
        // had been c.
        auto offBy = [&](size_t position, const std::array<double, 3>& c) {
            const auto& s = samples[position - 1];
            return std::max({std::fabs(out.x[position - 1] - (s[0] - c[0])),
                             std::fabs(out.y[position - 1] - (s[1] - c[1])),
                             std::fabs(out.z[position - 1] - (s[2] - c[2]))});
        };
        // Stops short of 600, where the last segment begins.
        for (size_t p = start; p < 600; ++p)
            QVERIFY2(offBy(p, centre) < 90e-9, qPrintable(QString("position %1").arg(p)));
        // The sample just before the boundary lies on the second sphere but belongs to the first
        // segment, so a different centre is taken off it. If the boundary moved one position
        // earlier, this check would fail.
        QVERIFY(offBy(start - 1, centre) > 1e-3);
    }

    void outlierReplacementIsStrict_data()
    {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<std::vector<double>>("expected");
        // The mean is 300 / 3 = 100, so 0 and 200 are exactly 100 away, and only a distance above
        // 100 counts as an outlier.
        QTest::newRow("exactly 100 away stays") << std::vector<double>{0, 200, 100}
                                                << std::vector<double>{0, 200, 100};
        // The mean is again 100, with -1 and 201 each 101 away. Both must become 100, which fixes
        // that the mean is taken once from the original values: recomputed after the first
        // replacement it would be about 133.7, and 201 would stay.
        QTest::newRow("101 away replaced") << std::vector<double>{-1, 201, 100}
                                           << std::vector<double>{100, 100, 100};
        // Every comparison with a NaN mean is false, so even 500 stays as it is.
        QTest::newRow("NaN mean replaces nothing") << std::vector<double>{0, NAN, 500}
                                                   << std::vector<double>{0, NAN, 500};
    }
    void outlierReplacementIsStrict()
    {
        QFETCH(std::vector<double>, values);
        QFETCH(std::vector<double>, expected);
        MagCompensation::replaceOutliersWithMean(values.data(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            QVERIFY(values[i] == expected[i] || (std::isnan(values[i]) && std::isnan(expected[i])));
    }

    // Four points of a sphere of radius 10 about the origin and a fifth whose x lies `fifth` away
    // from the segment's x mean of fifth / 4: exactly 100 away, it is left out of the fit.
    void selectionIsStrict_data()
    {
        QTest::addColumn<double>("fifthX");
        QTest::addColumn<bool>("selected");
        // The x values sum to 125, which gives a mean of 25 over five samples and a distance of
        // 100. With 124 the mean is 24.8 and the distance 99.2, so the point takes part in the
        // fit.
        QTest::newRow("exactly 100 from the mean") << 125.0 << false;
        QTest::newRow("99.2 from the mean") << 124.0 << true;
    }
    void selectionIsStrict()
    {
        QFETCH(double, fifthX);
        QFETCH(bool, selected);
        const Vectors samples = {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {-10, 0, 0}, {fifthX, 0, 0}};
        // The average only reaches (4 * 10 + 125) / 100 = 1.65, far from a change, so all five
        // samples share one segment and one mean. The end bound is 5 + 25 = 30.
        QCOMPARE(boundariesOf(samples), (std::vector<int64_t>{1, 30}));
        const Compensated out = compensate(samples);
        // Without the fifth point the other four fix a sphere about the origin, and the samples
        // come back unchanged. Once it is selected it pulls the centre away, and at least one of
        // these three coordinates moves.
        const bool unchanged = std::fabs(out.x[0] - 10) < 1e-9 && std::fabs(out.y[1] - 10) < 1e-9
            && std::fabs(out.z[2] - 10) < 1e-9;
        QCOMPARE(unchanged, !selected);
    }

    void changeFlagsAreStrict_data()
    {
        QTest::addColumn<std::vector<double>>("smoothed");
        QTest::addColumn<std::vector<int64_t>>("bounds");
        std::vector<double> at15(40, 1.0), above15(40, 1.0), short20(10, 20.0);
        std::fill(at15.begin() + 30, at15.end(), 16.0);
        std::fill(above15.begin() + 30, above15.end(), 16.5);
        // The bounds agree with a difference over 25 positions and a fill of 1 at either end.
        // Positions 31 to 40 give 16 - 1 = 15 and positions 56 to 65 give 1 - 16 = -15; neither
        // exceeds 15, so only the outer bounds 1 and 40 + 25 = 65 remain.
        QTest::newRow("|d| exactly 15") << at15 << std::vector<int64_t>{1, 65};
        // Here the differences are 15.5 at 31 to 40 and -15.5 at 56 to 65, with zeros between
        // them. Each flagged run adds the position before its start, which gives 30 and 55.
        QTest::newRow("|d| 15.5") << above15 << std::vector<int64_t>{1, 30, 55, 65};
        // Below 25 samples both sides are fill values at n + 1 … 25: zero, so no flag there.
        QTest::newRow("fill values on both sides") << short20 << std::vector<int64_t>{1, 25, 35};
        // With no values there are only the 25 fill positions, so the result is one segment from 1
        // to 25.
        QTest::newRow("empty") << std::vector<double>{} << std::vector<int64_t>{1, 25};
    }
    void changeFlagsAreStrict()
    {
        QFETCH(std::vector<double>, smoothed);
        QFETCH(std::vector<int64_t>, bounds);
        QCOMPARE(MagCompensation::segmentBoundaries(smoothed.data(), smoothed.size()), bounds);
    }

    // Below 25 samples every position is still covered: segments 1 … 17 and 17 … 20 each lie on
    // the sphere, and the segment after n is empty.
    void fewerThan25Samples()
    {
        // Positions 17 to 20 supply four points that do not lie in one plane, just enough to
        // determine a sphere.
        const Vectors samples = sphereSamples(20, 90.0, {5, 5, 5});
        const Compensated out = compensate(samples);
        QCOMPARE(out.x.size(), size_t(20));
        for (size_t i = 0; i < 20; ++i)
            QVERIFY(std::fabs(out.x[i] - (samples[i][0] - 5)) < 90e-9);
    }

    // The two orders of summation agree but for rounding, on either side of 200 samples.
    void movingAverageOrdersAgree()
    {
        const std::vector<double> v = walkWithPulses(3931, 200, 17, 3, 40.0, 2.0);
        std::vector<double> full(200), shorter(199);
        // An average looks only at its own and earlier samples, so the first 199 results must not
        // depend on whether a 200th sample follows. That makes the two lengths comparable although
        // they are summed in different orders.
        MagCompensation::movingAverage100(v.data(), 200, full.data());
        MagCompensation::movingAverage100(v.data(), 199, shorter.data());
        double largest = 0;
        for (double x : v)
            largest = std::max(largest, std::fabs(x));
        for (size_t i = 0; i < 199; ++i)
            QVERIFY(std::fabs(full[i] - shorter[i]) <= 1e-12 * largest);
        // Sums the 100 newest samples, v[199] down to v[100], as an independent value for the last
        // position.
        double direct = 0;
        for (size_t k = 0; k < 100; ++k)
            direct += v[199 - k];
        QVERIFY(std::fabs(full[199] - 0.01 * direct) <= 1e-12 * largest);
    }

    void fitSphereFindsCentre_data()
    {
        QTest::addColumn<std::vector<double>>("centre");
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("count");
        // Four points are the fewest that can fix a sphere; these are the first four of the base
        // points.
        QTest::newRow("four points") << std::vector<double>{1, 2, 3} << 9.0 << 4;
        // The centre is about 326 from the origin and the radius only 9, so the fit has to find a
        // small sphere among large coordinates without losing digits.
        QTest::newRow("small sphere far out") << std::vector<double>{-120, 40, 300} << 9.0 << 17;
        QTest::newRow("large sphere") << std::vector<double>{0.5, -0.25, 7} << 450.0 << 51;
    }
    void fitSphereFindsCentre()
    {
        QFETCH(std::vector<double>, centre);
        QFETCH(double, radius);
        QFETCH(int, count);
        const Vectors samples = sphereSamples(count, radius, {centre[0], centre[1], centre[2]});
        // fitSphere takes its points axis by axis: all x, then all y, then all z. With 4 points y
        // starts at p[4] and z at p[8].
        std::vector<double> p(3 * size_t(count));
        for (size_t i = 0; i < samples.size(); ++i) {
            for (size_t axis = 0; axis < 3; ++axis)
                p[i + axis * samples.size()] = samples[i][axis];
        }
        double fitted[3];
        MagCompensation::fitSphere(p.data(), samples.size(), fitted);
        for (int axis = 0; axis < 3; ++axis)
            QVERIFY2(std::fabs(fitted[axis] - centre[size_t(axis)]) < 1e-9 * radius,
                     qPrintable(QString::number(fitted[axis], 'g', 17)));
    }

    void fitSphereOfNothingOrOnePointIsUndefined()
    {
        double centre[3];
        // A count of 0 comes with a null pointer, so nothing may be read through it; all three
        // coordinates must still be written, as NaN.
        MagCompensation::fitSphere(nullptr, 0, centre);
        QVERIFY(std::isnan(centre[0]) && std::isnan(centre[1]) && std::isnan(centre[2]));
        // Endlessly many spheres pass through a single point, so there is no centre to report.
        const double one[3] = {3, 4, 5};
        MagCompensation::fitSphere(one, 1, centre);
        QVERIFY(std::isnan(centre[0]) && std::isnan(centre[1]) && std::isnan(centre[2]));
    }

    void badSamplesStayContained_data()
    {
        QTest::addColumn<double>("bad");
        QTest::newRow("NaN") << double(NAN);
        QTest::newRow("+Inf") << double(INFINITY);
        QTest::newRow("-Inf") << -double(INFINITY);
    }
    void badSamplesStayContained()
    {
        QFETCH(double, bad);
        // Every input value is bad, so no segment can find a usable centre, yet the output must
        // keep its length and hold no NaN.
        const std::vector<double> all(300, bad);
        const Compensated allBad = compensate(all, all, all);
        QCOMPARE(allBad.x.size(), size_t(300));
        for (double v : allBad.x)
            QVERIFY(!std::isnan(v));
        Vectors samples = sphereSamples(300, 90.0);
        samples[150][1] = bad;
        const Compensated one = compensate(samples);
        // Only one y value is bad, but it enters the magnitude and the fit that all three axes
        // share, so x and z are checked too.
        for (const auto* axis : {&one.x, &one.y, &one.z}) {
            for (double v : *axis)
                QVERIFY(!std::isnan(v));
        }
    }
};

// Supplies a main without a GUI application. The moc file has to be included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMagCompensation)
#include "tst_magcompensation.moc"
