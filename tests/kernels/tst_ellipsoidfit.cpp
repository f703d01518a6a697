/*
 * Fits ellipsoids to synthetic point clouds and compares centre, radii, axes and coefficients with
 * stored reference results or with the shape the points came from. Most tests go through fit(),
 * which puts a cloud into kernel arrays, runs the fit and gathers the outputs along with the
 * length left, since the kernel shortens its input. Others call the first pass, the inlier
 * selection or the mask removal directly. Radii arrive in no promised order and axes with either
 * sign, so comparisons match radii by value and ignore the sign of an axis.
 */
#include "ellipsoidfit.h"
#include "ellipsoidfit_internal.h"
#include "kernelarray.h"
#include "oraclefixture.h"
#include "oraclesignals.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

// addColumn and QFETCH carry values in QVariant, which needs these types declared. The macro
// specialises a Qt template and so stands outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<int32_t>)

namespace {

// The members start at zero, so a centre, radius or axis the kernel failed to write shows up as
// 0.0 and fails the checks for NaN.
struct Fit
{
    std::array<double, 3> centre{};
    std::array<double, 3> radii{};
    std::array<double, 9> axes{}; // column k belongs to radii[k]
    std::array<double, 9> coefficients{};
    size_t samplesLeft = 0;       // the caller's array length after the call

    // Column-major: axis(1, 2) reads axes[7], the y component of the axis that goes with radii[2].
    double axis(int row, int k) const { return axes[size_t(row + 3 * k)]; }
};

// Samples are removed from the Arrays made here while the cloud stays const, so a test can fit the
// same cloud again.
Fit fit(const Cloud& c)
{
    Array x(c.x), y(c.y), z(c.z);
    Fit f;
    fitEllipsoidInitialize();
    fitEllipsoid(x.a, y.a, z.a, f.centre.data(), f.radii.data(), f.axes.data(), f.coefficients.data());
    // Has to be read after the call. Only x is measured; zeroSamplesAreRemoved() looks at y and z
    // as well.
    f.samplesLeft = x.values().size();
    return f;
}

bool allNaN(const double* v, int n)
{
    return std::all_of(v, v + n, [](double x) { return std::isnan(x); });
}

// The result of nothing to fit: coefficients 0.0, everything else NaN.
bool isEmptyFit(const Fit& f)
{
    // Comparison by == lets −0.0 pass as a zero coefficient.
    return std::all_of(f.coefficients.begin(), f.coefficients.end(), [](double c) { return c == 0.0; })
        && allNaN(f.centre.data(), 3) && allNaN(f.radii.data(), 3) && allNaN(f.axes.data(), 9);
}

// Compares bytes and not values: 0.0 and −0.0 differ, while NaNs with equal bits match.
// samplesLeft is left out, so fits of arrays of different original length can be compared.
bool bitIdentical(const Fit& a, const Fit& b)
{
    return std::memcmp(a.centre.data(), b.centre.data(), sizeof a.centre) == 0
        && std::memcmp(a.radii.data(), b.radii.data(), sizeof a.radii) == 0
        && std::memcmp(a.axes.data(), b.axes.data(), sizeof a.axes) == 0
        && std::memcmp(a.coefficients.data(), b.coefficients.data(), sizeof a.coefficients) == 0;
}

// max |VᵀV − I| of the axes.
double orthonormality(const Fit& f)
{
    double worst = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Dot product of columns i and j: 1 is expected on the diagonal, 0 elsewhere.
            double dot = 0;
            for (int k = 0; k < 3; ++k)
                dot += f.axis(k, i) * f.axis(k, j);
            worst = std::max(worst, std::fabs(dot - (i == j ? 1.0 : 0.0)));
        }
    }
    return worst;
}

// The largest difference between the axis k and the unit vector u, up to sign.
double axisError(const Fit& f, int k, const std::array<double, 3>& u)
{
    // An eigenvector's sign is arbitrary, but it flips as a whole, so both signs are tried on the
    // entire vector. (0, 0, −1) against (0, 0, 1) gives plus = 2, minus = 0 and the result 0.
    // Taking absolute values per component would wrongly accept (0.6, −0.8, 0) for (0.6, 0.8, 0),
    // which scores 1.2 here.
    double plus = 0, minus = 0;
    for (int row = 0; row < 3; ++row) {
        plus = std::max(plus, std::fabs(f.axis(row, k) - u[size_t(row)]));
        minus = std::max(minus, std::fabs(f.axis(row, k) + u[size_t(row)]));
    }
    return std::min(plus, minus);
}

// The shape the oracle script generated its cloud from (its "generated" line).
CloudShape shapeOf(const std::vector<double>& g)
{
    // g needs at least 21 numbers in fixed order: seed, count, three for the centre, three radii,
    // nine for the rotation, noise, spike period, spike height, zero period. The indices are not
    // checked, so the fixture line and this function must change together.
    CloudShape s;
    s.seed = uint64_t(g[0]);
    s.count = int(g[1]);
    std::copy(g.begin() + 2, g.begin() + 5, s.centre.begin());
    std::copy(g.begin() + 5, g.begin() + 8, s.radii.begin());
    std::copy(g.begin() + 8, g.begin() + 17, s.rotation.begin());
    s.noise = g[17];
    s.spikePeriod = int(g[18]);
    s.spike = g[19];
    s.zeroPeriod = int(g[20]);
    return s;
}

// Noise-free samples on a sphere of radius 50 about (10, −20, 5).
CloudShape sphere(int count = 2000)
{
    // The seed is fixed, so repeated calls describe the same sphere; tests rely on this when they
    // call sphere() again for the expected centre. Fields not set here keep CloudShape's defaults.
    CloudShape s;
    s.seed = 3811;
    s.count = count;
    s.centre = {10, -20, 5};
    s.radii = {50, 50, 50};
    return s;
}

// Grows the three coordinates together, which keeps them equal in length as the fit requires.
void append(Cloud& c, double x, double y, double z)
{
    c.x.push_back(x);
    c.y.push_back(y);
    c.z.push_back(z);
}

}

class TestEllipsoidFit : public QObject
{
    Q_OBJECT
    enum BadInput { NoSamples, EightSamples, NaNSample, InfSample, ShortY, LongZ, LineThroughOrigin };

private slots:
    void matchesOracle_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("2000 axis-aligned") << "ellipsoid_aligned2000.txt";
        QTest::newRow("2000 rotated, offset 200") << "ellipsoid_rotated2000.txt";
        QTest::newRow("23000 axis-aligned, spikes, zeros") << "ellipsoid_aligned23000.txt";
        QTest::newRow("23000 rotated, spikes, zeros") << "ellipsoid_rotated23000.txt";
    }
    void matchesOracle()
    {
        QFETCH(QString, fixture);
        const OracleFixture o(fixture.toStdString());
        QVERIFY(o.isValid());
        const CloudShape shape = shapeOf(o.numbers("generated"));
        // The cloud is not stored: it is generated anew from the shape, so the generator must
        // reproduce the reference's points.
        const Fit f = fit(ellipsoidCloud(shape));
        QCOMPARE(f.samplesLeft, size_t(shape.count) - size_t(o.number("removed")));

        const std::vector<double>& coefficients = o.array("coefficients");
        const std::vector<double>& centre = o.array("centre");
        std::vector<double> radii = o.array("radii");
        const std::vector<double>& axes = o.array("axes");
        QCOMPARE(coefficients.size(), size_t(9));
        QCOMPARE(radii.size(), size_t(3));

        double largestCoefficient = 0, coefficientError = 0;
        for (size_t k = 0; k < 9; ++k) {
            largestCoefficient = std::max(largestCoefficient, std::fabs(coefficients[k]));
            // Measured against the largest coefficient and not each against itself, as a
            // coefficient near zero would blow up a relative error.
            coefficientError = std::max(coefficientError, std::fabs(f.coefficients[k] - coefficients[k]));
        }
        const double largestRadius = *std::max_element(radii.begin(), radii.end());
        double centreError = 0;
        for (size_t k = 0; k < 3; ++k)
            centreError = std::max(centreError, std::fabs(f.centre[k] - centre[k]));

        // Radii as sets; each of the kernel's axes against the oracle's axis of the nearest radius
        // where that radius stands more than 1 % apart from the others.
        std::array<double, 3> sorted = f.radii;
        // Sorting is done on copies, because f.radii[k] must keep its place beside column k of the
        // axes for the matching below.
        std::sort(sorted.begin(), sorted.end());
        std::vector<double> expectedSorted = radii;
        std::sort(expectedSorted.begin(), expectedSorted.end());
        double radiusError = 0;
        for (size_t k = 0; k < 3; ++k)
            radiusError = std::max(radiusError, std::fabs(sorted[k] - expectedSorted[k]) / expectedSorted[k]);
        double worstAxis = 0;
        for (int k = 0; k < 3; ++k) {
            // Finds the reference radius nearest to the kernel's. With reference radii 50, 30, 40
            // and a kernel radius of 40, match stays 0 on the tie at distance 10, then moves to 2.
            size_t match = 0;
            for (size_t j = 1; j < 3; ++j) {
                if (std::fabs(radii[j] - f.radii[size_t(k)]) < std::fabs(radii[match] - f.radii[size_t(k)]))
                    match = j;
            }
            // When two radii nearly agree, any direction in their common plane is almost an axis,
            // so the comparison would mean nothing. Radii 50 and 50.4 differ by less than 0.5 and
            // are skipped.
            bool distinct = true;
            for (size_t j = 0; j < 3; ++j)
                distinct = distinct && (j == match || std::fabs(radii[j] - radii[match]) > 0.01 * radii[match]);
            if (!distinct)
                continue;
            // Column match of the reference axes: match = 2 takes elements 6, 7 and 8.
            worstAxis = std::max(worstAxis, axisError(f, k, {axes[3 * match], axes[3 * match + 1], axes[3 * match + 2]}));
        }
        // Printed ahead of the checks, so the figures appear even when one of them fails.
        qInfo("coefficients %.3g of the largest, centre %.3g of the largest radius, radii %.3g relative, axes %.3g",
              coefficientError / largestCoefficient, centreError / largestRadius, radiusError, worstAxis);
        QVERIFY(coefficientError <= 1e-9 * largestCoefficient);
        QVERIFY(centreError <= 1e-9 * largestRadius);
        QVERIFY(radiusError <= 1e-9);
        // The looser bound allows for axes being more sensitive than radii: their error grows as
        // two radii approach each other.
        QVERIFY(worstAxis <= 1e-8);
    }

    void sphereGivesItsCentreAndRadius()
    {
        const Fit f = fit(ellipsoidCloud(sphere()));
        for (int k = 0; k < 3; ++k) {
            // 50e-9 is 1e-9 of the radius 50.
            QVERIFY2(std::fabs(f.centre[size_t(k)] - sphere().centre[size_t(k)]) <= 50e-9,
                     qPrintable(QString::number(f.centre[size_t(k)], 'g', 17)));
            QVERIFY2(std::fabs(f.radii[size_t(k)] - 50.0) <= 50e-9, qPrintable(QString::number(f.radii[size_t(k)], 'g', 17)));
        }
        // All directions of a sphere are equivalent, so the axes can only be required to be
        // perpendicular and of unit length.
        QVERIFY(orthonormality(f) < 1e-12);
    }

    // Semi-axes 30, 40 and 50 along x, y and z: each radius comes with its own axis, whatever
    // order the eigen decomposition leaves them in.
    void axisAlignedEllipsoidPairsRadiiWithAxes()
    {
        CloudShape shape = sphere();
        shape.radii = {30, 40, 50};
        const Fit f = fit(ellipsoidCloud(shape));
        const std::array<double, 3> units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        std::array<bool, 3> seen{};
        for (int k = 0; k < 3; ++k) {
            const double r = f.radii[size_t(k)];
            // Turns a radius into its coordinate index: 30, 40 and 50 give 0, 1 and 2, and small
            // errors round away.
            const int axis = int(std::lround(r / 10.0)) - 3;
            // The range test stands first because the same expression then indexes shape.radii,
            // and the lines below index seen and units.
            QVERIFY2(axis >= 0 && axis < 3 && std::fabs(r - shape.radii[size_t(axis)]) <= 50e-9,
                     qPrintable(QString::number(r, 'g', 17)));
            seen[size_t(axis)] = true;
            QVERIFY(axisError(f, k, units[axis]) < 1e-9);
        }
        // Three radii have to cover three coordinates, so one reported twice fails here.
        QVERIFY(seen[0] && seen[1] && seen[2]);
    }

    // x²/30² + y²/40² − z²/50² = 1 about (5, −10, 20), |z| ≤ 10: a negative eigenvalue along z,
    // whose radius is exactly 0.0.
    void hyperboloidGivesZeroRadius()
    {
        Cloud c;
        for (int k = 0; k < 2000; ++k) {
            const double angle = k * 2.399963229728653;
            // k % 97 runs from 0 to 96, so z goes from −10 to 10 in even steps and is measured
            // from the centre.
            const double z = -10.0 + 20.0 * (k % 97) / 96.0;
            // Widens the ellipse with height so that the points satisfy the equation: at z = 10,
            // s² = 1.04, and 1.04 − 100/2500 = 1.
            const double s = std::sqrt(1.0 + z * z / 2500.0);
            append(c, 5.0 + 30.0 * s * std::cos(angle), -10.0 + 40.0 * s * std::sin(angle), 20.0 + z);
        }
        const Fit f = fit(c);
        const auto zero = std::find(f.radii.begin(), f.radii.end(), 0.0);
        // Must hold before the iterator is turned into the column number of the axis.
        QVERIFY(zero != f.radii.end());
        QCOMPARE(std::count(f.radii.begin(), f.radii.end(), 0.0), 1);
        QVERIFY(axisError(f, int(zero - f.radii.begin()), {0, 0, 1}) < 1e-9);
        // Matches the minus sign in front of z² in the surface's equation.
        QVERIFY(f.coefficients[2] < 0.0);
    }

    // In the plane z = 0 every z term of the quadric is zero and its centre undefined.
    void planeGivesZeroZTermsAndNoEllipsoid()
    {
        Cloud c = ellipsoidCloud(sphere());
        std::fill(c.z.begin(), c.z.end(), 0.0);
        const Fit f = fit(c);
        // These are the positions of the terms that contain z.
        for (int k : {2, 4, 5, 8})
            QCOMPARE(f.coefficients[size_t(k)], 0.0);
        // Asks only that nothing is finite, so both NaN and infinity are accepted for the
        // undefined results.
        QVERIFY(std::none_of(f.centre.begin(), f.centre.end(), [](double v) { return std::isfinite(v); }));
        QVERIFY(std::none_of(f.radii.begin(), f.radii.end(), [](double v) { return std::isfinite(v); }));
        QVERIFY(std::none_of(f.axes.begin(), f.axes.end(), [](double v) { return std::isfinite(v); }));
    }

    // (0, 0, 0) samples leave the caller's arrays, and the fit is the one without them.
    void zeroSamplesAreRemoved()
    {
        const Cloud clean = ellipsoidCloud(sphere(500));
        Cloud withZeros;
        for (size_t i = 0; i < clean.x.size(); ++i) {
            // Puts a zero sample in front of samples 7, 107, 207, 307 and 407, so gaps open in the
            // middle of the arrays and no real sample is lost.
            if (i % 100 == 7)
                append(withZeros, 0.0, 0.0, 0.0);
            append(withZeros, clean.x[i], clean.y[i], clean.z[i]);
        }
        // −0.0 equals 0.0, so this sample must go too, here at the very end.
        append(withZeros, 0.0, -0.0, 0.0);
        const Fit f = fit(withZeros);
        QCOMPARE(f.samplesLeft, clean.x.size());
        QVERIFY(bitIdentical(f, fit(clean)));

        Array x(withZeros.x), y(withZeros.y), z(withZeros.z);
        double centre[3], radii[3], axes[9], coefficients[9];
        // Called directly because fit() reports only the length. The arrays themselves show
        // whether the three coordinates were cut at the same places and kept their order.
        fitEllipsoid(x.a, y.a, z.a, centre, radii, axes, coefficients);
        QCOMPARE(x.values(), clean.x);
        QCOMPARE(y.values(), clean.y);
        QCOMPARE(z.values(), clean.z);
    }

    void allZerosLeaveNothingToFit()
    {
        Cloud c;
        for (int i = 0; i < 100; ++i)
            append(c, 0.0, 0.0, 0.0);
        const Fit f = fit(c);
        // The caller's arrays are emptied even though no fit follows.
        QCOMPARE(f.samplesLeft, size_t(0));
        QVERIFY(isEmptyFit(f));
    }

    // Five samples far off the sphere pull the first centre away; they lie outside the band and
    // the second fit, of the sphere alone, is exact again.
    void farOutliersAreLeftOutOfTheSecondFit()
    {
        Cloud c = ellipsoidCloud(sphere());
        const std::array<double, 3> far[5] = {{400, 0, 0}, {10, 300, 5}, {-300, -20, 5}, {10, -20, 350}, {200, 200, 200}};
        for (size_t k = 0; k < 5; ++k) {
            // Replaces samples 100, 450, 800, 1150 and 1500, so the count stays at 2000. The first
            // replacement lies about 390 from the centre, against 50 for the sphere.
            const size_t i = 100 + 350 * k;
            c.x[i] = far[k][0];
            c.y[i] = far[k][1];
            c.z[i] = far[k][2];
        }
        // The first fit of all samples, for comparison.
        Array p(std::vector<double>(), {int32_t(c.x.size()), 3});
        // The pass takes one n × 3 column-major matrix: all x, then all y, then all z.
        std::vector<double> columns = c.x;
        columns.insert(columns.end(), c.y.begin(), c.y.end());
        columns.insert(columns.end(), c.z.begin(), c.z.end());
        std::copy(columns.begin(), columns.end(), numArrayData<double>(p.a));
        double first[3], coefficients[9];
        Complex radii[3], axes[9];
        EllipsoidFit::fitEllipsoidPass(p.a, first, radii, axes, coefficients);
        // Without a clearly displaced first centre, the exact result below would say nothing about
        // the second fit.
        QVERIFY(std::fabs(first[0] - 10.0) > 0.1);

        const Fit f = fit(c);
        for (int k = 0; k < 3; ++k) {
            QVERIFY(std::fabs(f.centre[size_t(k)] - sphere().centre[size_t(k)]) <= 50e-9);
            QVERIFY(std::fabs(f.radii[size_t(k)] - 50.0) <= 50e-9);
        }
    }

    void bandIsStrict_data()
    {
        QTest::addColumn<std::vector<double>>("distances");
        QTest::addColumn<std::vector<int32_t>>("kept");
        // Mean 10 in each row.
        QTest::newRow("exactly 4.0 off") << std::vector<double>{10, 10, 10, 10, 14, 6}
                                          << std::vector<int32_t>{0, 1, 2, 3};
        QTest::newRow("3.999 off") << std::vector<double>{10, 10, 10, 10, 13.999, 6.001}
                                   << std::vector<int32_t>{0, 1, 2, 3, 4, 5};
        // One NaN makes the mean NaN, and no comparison with NaN holds, so even the two distances
        // of 10 are dropped.
        QTest::newRow("NaN distance keeps nothing") << std::vector<double>{10, NAN, 10} << std::vector<int32_t>{};
        QTest::newRow("no distances") << std::vector<double>{} << std::vector<int32_t>{};
    }
    void bandIsStrict()
    {
        QFETCH(std::vector<double>, distances);
        QFETCH(std::vector<int32_t>, kept);
        // Positions count from zero in ascending order. For the empty row data() may be null, with
        // a length of 0.
        QCOMPARE(EllipsoidFit::inlierPositions(distances.data(), distances.size()), kept);
    }

    void maskedElementsAreRemoved_data()
    {
        // The mask travels as doubles so that one declared vector type serves all three columns;
        // the test narrows it to bytes. 1 removes an element and 0 keeps it.
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<std::vector<double>>("mask");
        QTest::addColumn<std::vector<double>>("expected");
        QTest::newRow("some") << std::vector<double>{1, 2, 3, 4} << std::vector<double>{0, 1, 0, 1}
                              << std::vector<double>{1, 3};
        QTest::newRow("all") << std::vector<double>{1, 2} << std::vector<double>{1, 1} << std::vector<double>{};
        QTest::newRow("short mask keeps the rest") << std::vector<double>{1, 2, 3, 4} << std::vector<double>{1}
                                                   << std::vector<double>{2, 3, 4};
        // Mask entries beyond the last value have nothing to remove and are ignored.
        QTest::newRow("long mask") << std::vector<double>{1, 2} << std::vector<double>{0, 1, 1, 1}
                                   << std::vector<double>{1};
    }
    void maskedElementsAreRemoved()
    {
        QFETCH(std::vector<double>, values);
        QFETCH(std::vector<double>, mask);
        QFETCH(std::vector<double>, expected);
        Array a(values);
        NumArray* m = nullptr;
        createNumArray(&m, 1);
        // The resize gives the mask its storage and one-byte element size, so it must precede the
        // writing through numArrayData().
        resizeNumArray(m, {int32_t(mask.size())}, sizeof(unsigned char));
        std::transform(mask.begin(), mask.end(), numArrayData<unsigned char>(m),
                       [](double v) { return static_cast<unsigned char>(v); });
        EllipsoidFit::removeMaskedElements(a.a, m);
        // The removal leaves the mask to its caller. It is freed before QCOMPARE, which returns at
        // once on failure and would leak it.
        freeNumArray(&m);
        QCOMPARE(a.values(), expected);
    }

    // Input with nothing to fit gives coefficients 0.0 and NaN elsewhere, never a crash.
    void nothingToFit_data()
    {
        // The enum goes through the table as an int, which Qt knows already.
        QTest::addColumn<int>("input");
        QTest::newRow("no samples") << int(NoSamples);
        QTest::newRow("8 samples") << int(EightSamples);
        QTest::newRow("one NaN sample") << int(NaNSample);
        QTest::newRow("one +Inf sample") << int(InfSample);
        QTest::newRow("short y") << int(ShortY);
        QTest::newRow("long z") << int(LongZ);
        QTest::newRow("on a line through the origin") << int(LineThroughOrigin);
    }
    void nothingToFit()
    {
        QFETCH(int, input);
        // Eight samples give eight equations for nine coefficients, too few to determine them.
        // This case is complete here and needs no branch in the switch.
        Cloud c = ellipsoidCloud(sphere(input == EightSamples ? 8 : 300));
        switch (input) {
        case NoSamples:
            c = Cloud();
            break;
        case NaNSample:
            c.y[150] = NAN;
            break;
        case InfSample:
            c.x[0] = INFINITY;
            break;
        case ShortY:
            c.y.pop_back();
            break;
        case LongZ:
            c.z.push_back(1.0);
            break;
        case LineThroughOrigin:
            for (size_t i = 0; i < c.x.size(); ++i) {
                // Starts at 1 and not 0: a sample at the origin would be removed, and the length
                // check below would fail.
                c.x[i] = double(i + 1);
                c.y[i] = -2.0 * double(i + 1);
                c.z[i] = 0.5 * double(i + 1);
            }
            break;
        }
        // Taken from x, the array fit() measures, so it is 300 even when y is one short or z one
        // long.
        const size_t length = c.x.size();
        const Fit f = fit(c);
        QVERIFY(isEmptyFit(f));
        QCOMPARE(f.samplesLeft, length); // unequal arrays stay as they are
    }

    // Samples on a line off the origin: a singular normal matrix; at least one radius is not a
    // usable length, and the outputs are written.
    void lineGivesNoEllipsoid()
    {
        Cloud c;
        for (int i = 0; i < 100; ++i)
            append(c, 0.5 * i, 2.0 + i, 3.0 - 1.5 * i);
        const Fit f = fit(c);
        // Written as a negation so that NaN, infinity, zero and negative radii all count as
        // unusable.
        QVERIFY(std::any_of(f.radii.begin(), f.radii.end(), [](double r) { return !(std::isfinite(r) && r > 0.0); }));
    }
};

QTEST_GUILESS_MAIN(TestEllipsoidFit)
#include "tst_ellipsoidfit.moc"
