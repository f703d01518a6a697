/*
 * Tests the scalar and small-matrix routines behind an eigenvalue computation: norms, complex root
 * and division, reflectors, rotations, scaling and the standard form of 2x2 blocks. Special values
 * come from tables and are compared exactly, down to the sign of a zero. Ordinary values come from
 * seeded random draws and are held against the standard library, with a tolerance in units of the
 * result's last place. Reflectors, rotations and 2x2 blocks are instead checked by what defines
 * them: the results are applied to the original input, which is first divided by its size so that
 * one fixed tolerance fits huge and tiny rows alike.
 */
#include "complexscalar.h"
#include "oraclesignals.h"
#include "realscalar.h"

#include <QtTest>

#include <cmath>
#include <complex>
#include <limits>

// The scalar routines under the eigen decomposition: special values by their own rules (never a
// library's), ordinary values against the standard library within a few ulps.
namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double denormMin = std::numeric_limits<double>::denorm_min();

// Equal as the table means it: NaN matches NaN, and a zero matches only a zero of its sign.
bool same(double x, double y)
{
    // Plain == is false for two NaNs and true for 0.0 against −0.0, so both cases need a test of
    // their own.
    if (std::isnan(x) || std::isnan(y))
        return std::isnan(x) && std::isnan(y);
    return x == y && std::signbit(x) == std::signbit(y);
}

// 17 significant digits identify a double uniquely. The sign of the imaginary part is taken from
// its sign bit, so −0.0 shows as " - 0i" in a failure message.
QByteArray text(Complex z)
{
    return QByteArray::number(z.re, 'g', 17) + (std::signbit(z.im) ? " - " : " + ")
           + QByteArray::number(std::fabs(z.im), 'g', 17) + "i";
}

// The distance from |x| to the next larger double: 2^-52 for 1.0, and the smallest subnormal for
// 0.
double ulp(double x)
{
    x = std::fabs(x);
    return std::nextafter(x, inf) - x;
}

// A double with a random sign, mantissa and a decimal exponent within ±range.
double ordinary(SplitMix64& gen, int range)
{
    const double mantissa = 1.0 + 9.0 * gen.uniform();
    // The remainder runs from 0 to 2·range, so a range of 300 gives exponents from −300 to 300.
    const int exponent = int(gen.next() % uint64_t(2 * range + 1)) - range;
    const double sign = gen.next() & 1 ? -1.0 : 1.0;
    return sign * mantissa * std::pow(10.0, exponent);
}

// [cs sn; −conj(sn) cs]·(f, g).
std::pair<std::complex<double>, std::complex<double>> applied(const ComplexRotation& rot, Complex f, Complex g)
{
    // Uses std::complex throughout, so the check does not lean on the Complex routines under test.
    const std::complex<double> sn(rot.sn.re, rot.sn.im);
    const std::complex<double> cf(f.re, f.im);
    const std::complex<double> cg(g.re, g.im);
    return {rot.cs * cf + sn * cg, -std::conj(sn) * cf + rot.cs * cg};
}
}

// Lets the tables below hold Complex columns; the macro has to stand at global scope, hence after
// the unnamed namespace.
Q_DECLARE_METATYPE(Complex)

class TestLinalgScalars : public QObject
{
    Q_OBJECT

private slots:
    void scaledHypotSpecial_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("expected");
        QTest::newRow("3, 4") << 3.0 << 4.0 << 5.0;
        QTest::newRow("-3, -4") << -3.0 << -4.0 << 5.0;
        // Squaring 1e300 would overflow, though the result fits. The same holds in the next row,
        // whose 1.41e308 is still below the largest double.
        QTest::newRow("huge equal") << 1e300 << 1e300 << 1e300 * 1.4142135623730951;
        QTest::newRow("largest equal") << 1e308 << -1e308 << 1e308 * 1.4142135623730951;
        QTest::newRow("huge and one") << 1.5e308 << 1.0 << 1.5e308;
        // The squares of such small numbers underflow to 0, so the exact 5 requires scaling before
        // squaring.
        QTest::newRow("subnormal") << 3 * denormMin << 4 * denormMin << 5 * denormMin;
        QTest::newRow("zeros") << -0.0 << 0.0 << 0.0;
        // A NaN wins over an infinity here, unlike std::hypot, which returns Inf for this pair.
        // The standard library can therefore not serve as the reference for these rows.
        QTest::newRow("Inf, NaN") << inf << notANumber << notANumber;
        QTest::newRow("NaN, Inf") << notANumber << -inf << notANumber;
        QTest::newRow("NaN, 1") << notANumber << 1.0 << notANumber;
        QTest::newRow("1, NaN") << 1.0 << notANumber << notANumber;
        QTest::newRow("Inf, 1") << inf << 1.0 << inf;
        QTest::newRow("1, -Inf") << 1.0 << -inf << inf;
        QTest::newRow("Inf, Inf") << inf << -inf << inf;
    }

    void scaledHypotSpecial()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(double, expected);
        const double h = scaledHypot(a, b);
        QVERIFY2(same(h, expected), QByteArray::number(h, 'g', 17));
    }

    void scaledNorm2Cases_data()
    {
        QTest::addColumn<QVector<double>>("x");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("start");
        QTest::addColumn<double>("expected");
        // With n = 0 the 7 in the vector must not enter the result.
        QTest::newRow("none") << QVector<double>{7.0} << 0 << 0 << 0.0;
        QTest::newRow("one") << QVector<double>{-7.0} << 1 << 0 << 7.0;
        QTest::newRow("3, 4") << QVector<double>{3.0, -4.0} << 2 << 0 << 5.0;
        // The start is a 0-based offset and n counts from there, so the 100 is skipped and 3 and 4
        // give 5.
        QTest::newRow("from the second") << QVector<double>{100.0, 3.0, 4.0} << 2 << 1 << 5.0;
        QTest::newRow("zeros") << QVector<double>{0.0, -0.0, 0.0} << 3 << 0 << 0.0;
        // Four equal values give √4 · 1e300 = 2e300, while the sum of their plain squares would
        // overflow.
        QTest::newRow("huge") << QVector<double>{1e300, 1e300, 1e300, 1e300} << 4 << 0 << 2e300;
        QTest::newRow("subnormal") << QVector<double>{0.0, 3 * denormMin, 4 * denormMin} << 3 << 0 << 5 * denormMin;
        QTest::newRow("NaN") << QVector<double>{1.0, notANumber, 2.0} << 3 << 0 << notANumber;
    }

    void scaledNorm2Cases()
    {
        QFETCH(QVector<double>, x);
        QFETCH(int, n);
        QFETCH(int, start);
        QFETCH(double, expected);
        const double norm = scaledNorm2(n, x.constData(), start);
        QVERIFY2(same(norm, expected), QByteArray::number(norm, 'g', 17));
    }

    void complexSqrtSpecial_data()
    {
        QTest::addColumn<Complex>("z");
        QTest::addColumn<Complex>("expected");
        // Both signs of a zero imaginary part give +2i for −4. std::sqrt would return −2i for −4 −
        // 0i, so the expected values are written out.
        QTest::newRow("-4 + 0i") << Complex{-4, 0} << Complex{0, 2};
        QTest::newRow("-4 - 0i") << Complex{-4, -0.0} << Complex{0, 2};
        QTest::newRow("4 - 0i") << Complex{4, -0.0} << Complex{2, 0};
        QTest::newRow("2i") << Complex{0, 2} << Complex{1, 1};
        QTest::newRow("-2i") << Complex{0, -2} << Complex{1, -1};
        QTest::newRow("-0 - 2i") << Complex{-0.0, -2} << Complex{1, -1};
        QTest::newRow("0") << Complex{0, 0} << Complex{0, 0};
        // A NaN real part with a zero imaginary part keeps that zero; with a nonzero imaginary
        // part, as two rows below, both parts become NaN.
        QTest::newRow("NaN + 0i") << Complex{notANumber, 0} << Complex{notANumber, 0};
        QTest::newRow("Inf + NaN i") << Complex{inf, notANumber} << Complex{notANumber, notANumber};
        QTest::newRow("NaN + 1i") << Complex{notANumber, 1} << Complex{notANumber, notANumber};
        QTest::newRow("-Inf + NaN i") << Complex{-inf, notANumber} << Complex{notANumber, notANumber};
        // An infinite imaginary part gives an infinite real part too, and the imaginary part keeps
        // its sign. A NaN real part takes precedence, as the next row shows.
        QTest::newRow("1 + Inf i") << Complex{1, inf} << Complex{inf, inf};
        QTest::newRow("NaN - Inf i") << Complex{notANumber, -inf} << Complex{notANumber, notANumber};
        QTest::newRow("-Inf - Inf i") << Complex{-inf, -inf} << Complex{inf, -inf};
        // For an infinite real part the finite imaginary part decides little: +Inf gives a zero
        // imaginary part, positive for either sign, and −Inf gives an infinite imaginary part with
        // the sign of the input.
        QTest::newRow("Inf + 1i") << Complex{inf, 1} << Complex{inf, 0};
        QTest::newRow("Inf - 1i") << Complex{inf, -1} << Complex{inf, 0};
        QTest::newRow("-Inf + 1i") << Complex{-inf, 1} << Complex{0, inf};
        QTest::newRow("-Inf - 1i") << Complex{-inf, -1} << Complex{0, -inf};
        QTest::newRow("-Inf + 0i") << Complex{-inf, 0} << Complex{0, inf};
    }

    void complexSqrtSpecial()
    {
        QFETCH(Complex, z);
        QFETCH(Complex, expected);
        // complexSqrt replaces its argument, so it works on a copy and z stays as the table gave
        // it.
        Complex r = z;
        complexSqrt(r);
        QVERIFY2(same(r.re, expected.re) && same(r.im, expected.im), text(r));
    }

    // Ordinary values: within 8 ulps of the modulus of the result, against the standard library.
    void complexSqrtOrdinary()
    {
        // The fixed seed repeats the same values on each run, and the braces below evaluate their
        // two draws from left to right, so a failing value can be reproduced.
        SplitMix64 gen(3711);
        for (int k = 0; k < 20000; ++k) {
            const Complex z{ordinary(gen, 300), ordinary(gen, 300)};
            Complex r = z;
            complexSqrt(r);
            const std::complex<double> ref = std::sqrt(std::complex<double>(z.re, z.im));
            // The tolerance follows the modulus and not each part: a part far smaller than the
            // other may be off by more of its own ulps.
            const double tol = 8 * ulp(std::abs(ref));
            QVERIFY2(std::fabs(r.re - ref.real()) <= tol && std::fabs(r.im - ref.imag()) <= tol, text(z));
        }
    }

    // Values past a quarter of the largest double are halved first: the root of z is twice that of
    // z/4, an ordinary value.
    void complexSqrtHuge_data()
    {
        QTest::addColumn<Complex>("z");
        // Each row has at least one part above a quarter of the largest double, about 4.5e307, a
        // range the random test with its exponents up to 300 does not reach.
        QTest::newRow("both parts") << Complex{1.5e308, 1.5e308};
        QTest::newRow("negative real part") << Complex{-1.5e308, 1.5e308};
        QTest::newRow("negative imaginary part") << Complex{-1.7e308, -1.0};
        QTest::newRow("huge imaginary part") << Complex{1.0, -1.7e308};
        QTest::newRow("positive real part") << Complex{1.7e308, 1e300};
    }

    void complexSqrtHuge()
    {
        QFETCH(Complex, z);
        Complex r = z;
        complexSqrt(r);
        // Quartering and doubling only change the exponent for these values, so the reference
        // gains no rounding of its own.
        const std::complex<double> ref = 2.0 * std::sqrt(std::complex<double>(z.re / 4, z.im / 4));
        const double tol = 8 * ulp(std::abs(ref));
        QVERIFY2(std::fabs(r.re - ref.real()) <= tol && std::fabs(r.im - ref.imag()) <= tol, text(r));
    }

    void scaledHypotOrdinary()
    {
        SplitMix64 gen(3712);
        for (int k = 0; k < 20000; ++k) {
            const double a = ordinary(gen, 300);
            const double b = ordinary(gen, 300);
            // Finite draws follow the same definition in both functions, so std::hypot can serve
            // as the reference here.
            const double ref = std::hypot(a, b);
            QVERIFY2(std::fabs(scaledHypot(a, b) - ref) <= 8 * ulp(ref), QByteArray::number(a) + ", " + QByteArray::number(b));
        }
    }

    void complexDivideSpecial_data()
    {
        QTest::addColumn<Complex>("a");
        QTest::addColumn<Complex>("b");
        QTest::addColumn<Complex>("expected");
        QTest::newRow("by a real") << Complex{3, 0} << Complex{2, 0} << Complex{1.5, 0};
        QTest::newRow("imaginary by a real") << Complex{0, 3} << Complex{2, 0} << Complex{0, 1.5};
        QTest::newRow("by a real, both parts") << Complex{3, -1} << Complex{2, 0} << Complex{1.5, -0.5};
        // 1 / 2i = −0.5i, and the real part must be +0, since the comparison tells the zeros
        // apart.
        QTest::newRow("zero real part of b") << Complex{1, 0} << Complex{0, 2} << Complex{0, -0.5};
        QTest::newRow("imaginary by imaginary") << Complex{0, 1} << Complex{0, 2} << Complex{0.5, 0};
        QTest::newRow("by imaginary, both parts") << Complex{1, 2} << Complex{0, 2} << Complex{1, -0.5};
        // Neither part of the divisor is larger here, the boundary between the two rows further
        // down where one part dominates: 1 / (1 + i) = (1 − i) / 2.
        QTest::newRow("equal magnitudes") << Complex{1, 0} << Complex{1, 1} << Complex{0.5, -0.5};
        QTest::newRow("equal magnitudes, negative") << Complex{1, 2} << Complex{-1, -1} << Complex{-1.5, -0.5};
        // (2 + 4i)(2 − i) / 5 = (8 + 6i) / 5 = 1.6 + 1.2i.
        QTest::newRow("real part larger") << Complex{2, 4} << Complex{2, 1} << Complex{1.6, 1.2};
        QTest::newRow("imaginary part larger") << Complex{5, 10} << Complex{1, 2} << Complex{5, 0};
        // With both numbers real, only the real part follows the real division 0 / 0 to NaN; the
        // imaginary part stays 0 and does not turn NaN as well.
        QTest::newRow("0 / 0") << Complex{0, 0} << Complex{0, 0} << Complex{notANumber, 0};
        QTest::newRow("1 / 0") << Complex{1, 0} << Complex{0, 0} << Complex{inf, 0};
        QTest::newRow("1 + i / 0") << Complex{1, 1} << Complex{0, 0} << Complex{inf, inf};
        QTest::newRow("by Inf") << Complex{1, 0} << Complex{inf, 0} << Complex{0, 0};
        QTest::newRow("NaN real") << Complex{notANumber, 0} << Complex{2, 0} << Complex{notANumber, 0};
        // The textbook formula divides by the squared modulus, here 2e616, which overflows
        // although the quotient is plainly 1.
        QTest::newRow("huge by huge") << Complex{1e308, 1e308} << Complex{1e308, 1e308} << Complex{1, 0};
        // The squared divisor would underflow to 0, yet the result of 1e308 still fits in a
        // double.
        QTest::newRow("reciprocal of a tiny imaginary") << Complex{1, 0} << Complex{0, 1e-308}
                                                        << Complex{0, -1e308};
    }

    void complexDivideSpecial()
    {
        QFETCH(Complex, a);
        QFETCH(Complex, b);
        QFETCH(Complex, expected);
        const Complex q = complexDivide(a, b);
        QVERIFY2(same(q.re, expected.re) && same(q.im, expected.im), text(q));
    }

    // Division by a real keeps exact zeros, even where the divisor is 0.
    void complexDivideByRealKeepsZeros()
    {
        // 0 / 0 would be NaN, but a zero part passes through unchanged, while 3 / 0 becomes Inf.
        // The second case shows that the zero also keeps its sign.
        Complex q = complexDivideByReal({0.0, 3.0}, 0.0);
        QVERIFY(same(q.re, 0.0) && same(q.im, inf));
        q = complexDivideByReal({0.0, -0.0}, 0.0);
        QVERIFY(same(q.re, 0.0) && same(q.im, -0.0));
        q = complexDivideByReal({-3.0, 1.0}, 2.0);
        QVERIFY(same(q.re, -1.5) && same(q.im, 0.5));
    }

    void complexDivideOrdinary()
    {
        SplitMix64 gen(3713);
        for (int k = 0; k < 20000; ++k) {
            // Exponents up to 100 keep the products and the squared modulus within range, so the
            // library's quotient is a sound reference whichever formula it uses.
            const Complex a{ordinary(gen, 100), ordinary(gen, 100)};
            const Complex b{ordinary(gen, 100), ordinary(gen, 100)};
            const Complex q = complexDivide(a, b);
            const std::complex<double> ref = std::complex<double>(a.re, a.im) / std::complex<double>(b.re, b.im);
            const double tol = 8 * ulp(std::abs(ref));
            QVERIFY2(std::fabs(q.re - ref.real()) <= tol && std::fabs(q.im - ref.imag()) <= tol, text(a) + " / " + text(b));
        }
    }

    void generateReflectorAnnihilates_data()
    {
        QTest::addColumn<double>("alpha");
        QTest::addColumn<double>("x1");
        QTest::addColumn<double>("x2");
        QTest::newRow("positive alpha") << 3.0 << 1.0 << -2.0;
        QTest::newRow("negative alpha") << -3.0 << 1.0 << 2.0;
        // A zero alpha is the lower end for τ. Since β·(1 − τ) = α, τ equals 1 + |α| / norm, which
        // is 1 here and about 1.80 for the first row.
        QTest::newRow("zero alpha") << 0.0 << 4.0 << 3.0;
        QTest::newRow("huge") << 1e300 << -2e300 << 5e299;
        QTest::newRow("tiny, rescaled") << 1e-300 << 2e-300 << -3e-301;
        QTest::newRow("tiny x, rescaled") << 0.0 << 1e-299 << 0.0;
    }

    // H·(α, x) = (β, 0) with H = I − τ·v·vᵀ, v = (1, x'); |β| is the norm and its sign opposes α.
    void generateReflectorAnnihilates()
    {
        QFETCH(double, alpha);
        QFETCH(double, x1);
        QFETCH(double, x2);
        // The call overwrites both: a receives β and x the tail of v. The length 3 counts alpha
        // along with the two entries of x.
        double a = alpha;
        double x[2] = {x1, x2};
        const double tau = generateReflector(3, a, x);
        const double norm = std::hypot(alpha, std::hypot(x1, x2));
        // Dividing by the largest magnitude brings the input to order 1, so the fixed bounds of
        // 1e-14 mean the same for rows near 1e300 and 1e-300.
        const double scale = std::fmax(std::fabs(alpha), std::fmax(std::fabs(x1), std::fabs(x2)));
        QVERIFY(tau >= 1.0 && tau <= 2.0);
        // β takes the sign opposite to α, so forming α − β involves no cancellation. The sign bit
        // makes this hold for a zero alpha too, whose β is −5.
        QCOMPARE(std::signbit(a), !std::signbit(alpha));
        QVERIFY2(std::fabs(std::fabs(a) - norm) <= 1e-15 * norm, QByteArray::number(a));
        // Apply H to the original vector with the returned v.
        const double v[3] = {1.0, x[0], x[1]};
        const double in[3] = {alpha / scale, x1 / scale, x2 / scale};
        const double dot = v[0] * in[0] + v[1] * in[1] + v[2] * in[2];
        QVERIFY(std::fabs(in[0] - tau * dot - a / scale) <= 1e-14);
        QVERIFY(std::fabs(in[1] - tau * dot * v[1]) <= 1e-14);
        QVERIFY(std::fabs(in[2] - tau * dot * v[2]) <= 1e-14);
    }

    void generateReflectorLeavesZero()
    {
        // With nothing to eliminate, τ = 0 makes H the identity and alpha keeps its value. Lengths
        // 0 and 1 have no tail at all and come out the same way, whatever x holds.
        double a = -2.5;
        double x[2] = {0.0, -0.0};
        QCOMPARE(generateReflector(3, a, x), 0.0);
        QCOMPARE(a, -2.5);
        QCOMPARE(generateReflector(0, a, x), 0.0);
        QCOMPARE(generateReflector(1, a, x), 0.0);
    }

    void complexRotationZeroes_data()
    {
        QTest::addColumn<Complex>("f");
        QTest::addColumn<Complex>("g");
        QTest::newRow("ordinary") << Complex{3, -1} << Complex{2, 5};
        QTest::newRow("real") << Complex{4, 0} << Complex{3, 0};
        QTest::newRow("huge, scaled down") << Complex{1e300, 2e299} << Complex{-3e300, 1e300};
        QTest::newRow("tiny, scaled up") << Complex{1e-300, 0} << Complex{0, -2e-300};
        QTest::newRow("subnormal") << Complex{3 * denormMin, 0} << Complex{4 * denormMin, 0};
        // |f|² is about 1e-340 and underflows to 0, so f needs scaling of its own, apart from g.
        QTest::newRow("f tiny against g") << Complex{1e-170, 1e-171} << Complex{1, 1};
        // |f| / |g| is about 4e-401, too small for a double, so the cosine can only come out as 0.
        // The check below therefore allows cs = 0.
        QTest::newRow("f tiny against large g") << Complex{1e-300, 0} << Complex{2e100, -1e100};
        QTest::newRow("f zero") << Complex{0, 0} << Complex{-3, 4};
        QTest::newRow("g zero") << Complex{2, -7} << Complex{0, 0};
        QTest::newRow("tiny f, g zero") << Complex{1e-300, 0} << Complex{0, 0};
    }

    // The rotation is unitary and maps (f, g) to (r, 0), in any range of magnitudes.
    void complexRotationZeroes()
    {
        QFETCH(Complex, f);
        QFETCH(Complex, g);
        const ComplexRotation rot = complexRotationWithResult(f, g);
        const double sn2 = rot.sn.re * rot.sn.re + rot.sn.im * rot.sn.im;
        // The matrix is unitary exactly when cs² + |sn|² = 1; the bound is just under two ulps of
        // 1.
        QVERIFY(std::fabs(rot.cs * rot.cs + sn2 - 1.0) <= 4e-16);
        QVERIFY(rot.cs >= 0.0);
        // Both inputs and r are divided by the larger modulus. In the subnormal row that is 4 ·
        // denormMin, so f becomes 0.75, g becomes 1 and r should be 1.25.
        const double scale = std::fmax(std::hypot(f.re, f.im), std::hypot(g.re, g.im));
        const auto [first, second] = applied(rot, {f.re / scale, f.im / scale}, {g.re / scale, g.im / scale});
        QVERIFY2(std::abs(second) <= 1e-15, QByteArray::number(std::abs(second)));
        QVERIFY(std::abs(first - std::complex<double>(rot.r.re / scale, rot.r.im / scale)) <= 1e-15);
        // The variant without r has to choose the same rotation, or callers that mix the two would
        // get inconsistent results.
        const ComplexRotation plain = complexRotation(f, g);
        QCOMPARE(plain.cs, rot.cs);
        QVERIFY(same(plain.sn.re, rot.sn.re) && same(plain.sn.im, rot.sn.im));
    }

    void complexRotationSpecialCases()
    {
        // f = 0: a swap, r = |g|.
        ComplexRotation rot = complexRotationWithResult({0, 0}, {-3, 4});
        QCOMPARE(rot.cs, 0.0);
        QCOMPARE(rot.r.re, 5.0);
        QCOMPARE(rot.r.im, 0.0);
        // sn = conj(g) / |g|: for g = −3 + 4i that is (−3 − 4i) / 5, which turns g into the real
        // value 5.
        QCOMPARE(rot.sn.re, -0.6);
        QCOMPARE(rot.sn.im, -0.8);
        // g = 0: the identity, r = f.
        rot = complexRotationWithResult({2, -7}, {0, 0});
        QCOMPARE(rot.cs, 1.0);
        QCOMPARE(rot.sn.re, 0.0);
        QCOMPARE(rot.sn.im, 0.0);
        QCOMPARE(rot.r.re, 2.0);
        QCOMPARE(rot.r.im, -7.0);
    }

    void scaleComplexMatrixSteps_data()
    {
        QTest::addColumn<double>("cfrom");
        QTest::addColumn<double>("cto");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        // The matrix is multiplied by cto / cfrom. That factor of 1e600 does not fit in a double
        // although 2e-300 and 2e300 do, so it has to be applied in several steps.
        QTest::newRow("up by 1e600") << 1e-300 << 1e300 << 2e-300 << 2e300;
        QTest::newRow("down by 1e600") << 1e300 << 1e-300 << -3e300 << -3e-300;
        // Even 1 / cfrom overflows here, as cfrom is about 2.5e-323. The ratio of value to cfrom
        // is a plain 2.
        QTest::newRow("subnormal up") << 5 * denormMin << 1.0 << 10 * denormMin << 2.0;
        QTest::newRow("ordinary") << 4.0 << 6.0 << 2.0 << 3.0;
        QTest::newRow("to zero") << 4.0 << 0.0 << 2.0 << 0.0;
    }

    void scaleComplexMatrixSteps()
    {
        QFETCH(double, cfrom);
        QFETCH(double, cto);
        QFETCH(double, value);
        QFETCH(double, expected);
        Complex m[9];
        // Odd entries also carry an imaginary part, so the test sees both parts scaled, while the
        // zero imaginary parts of the even entries must stay small enough to pass the same bound.
        for (int k = 0; k < 9; ++k)
            m[k] = {value, k % 2 ? -value : 0.0};
        scaleComplexMatrix(cfrom, cto, m);
        for (int k = 0; k < 9; ++k) {
            // For the row scaling to zero the tolerance is 0 as well, so the result must be
            // exactly 0.
            QVERIFY2(std::fabs(m[k].re - expected) <= 4e-16 * std::fabs(expected), QByteArray::number(m[k].re, 'g', 17));
            QVERIFY(std::fabs(m[k].im - (k % 2 ? -expected : 0.0)) <= 4e-16 * std::fabs(expected));
        }
    }

    void rotateRowsAndColumns()
    {
        // Column-major [1 2 3; 4 5 6; 7 8 9].
        double m[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
        // Rows 0 and 2 over the last two columns by cs = 0.6, sn = 0.8.
        rotateRows3(2, m, 3, 5, 0.6, 0.8);
        // Offsets 3 and 5 are the second column's entries in rows 0 and 2. The upper row becomes
        // cs·upper + sn·lower, the lower cs·lower − sn·upper: 2 and 8 turn into 7.6 and 3.2. The
        // first column and the middle row stay as they were.
        const double rows[9] = {1, 4, 7, 0.6 * 2 + 0.8 * 8, 5, 0.6 * 8 - 0.8 * 2, 0.6 * 3 + 0.8 * 9, 6, 0.6 * 9 - 0.8 * 3};
        for (int k = 0; k < 9; ++k)
            QCOMPARE(m[k], rows[k]);
        // Columns 1 and 2 over the first row only.
        rotateColumns3(1, m, 3, 6, 0.0, 1.0);
        // Offsets 3 and 6 are the tops of columns 1 and 2. With cs = 0 and sn = 1 the first takes
        // the second's value, and the second the negated first. The count of 1 leaves the row
        // below alone, so m[4] is still 5.
        QCOMPARE(m[3], rows[6]);
        QCOMPARE(m[6], -rows[3]);
        QCOMPARE(m[4], 5.0);
    }

    void standardizeSchur2x2Forms_data()
    {
        // A block lists a, b, c, d by rows, as [a b; c d].
        QTest::addColumn<QVector<double>>("block");
        QTest::addColumn<bool>("complexPair");
        QTest::newRow("already triangular") << QVector<double>{1, 2, 0, 3} << false;
        QTest::newRow("lower triangular, swapped") << QVector<double>{1, 0, 2, 3} << false;
        QTest::newRow("already standard") << QVector<double>{2, 3, -1, 2} << true;
        QTest::newRow("real distinct") << QVector<double>{4, 1, 2, 3} << false;
        // Off-diagonal entries of opposite sign do not by themselves mean a complex pair: trace 9
        // and determinant 14 give the real eigenvalues 7 and 2.
        QTest::newRow("real, opposite signs") << QVector<double>{1, -2, 3, 8} << false;
        // Trace 4 and determinant 13 give 2 ± 3i. The diagonal 1 and 3 is unequal, so a rotation
        // has to level it to 2 and 2.
        QTest::newRow("complex pair") << QVector<double>{1, -5, 2, 3} << true;
        QTest::newRow("symmetric, equal diagonal") << QVector<double>{2, 1, 1, 2} << false;
        // The eigenvalues 1 ± 1e-17 both round to 1, yet the block must still count as real and
        // lose its lower entry.
        QTest::newRow("nearly equal real") << QVector<double>{1, 1e-17, 1e-17, 1} << false;
        QTest::newRow("huge complex pair") << QVector<double>{1e300, -3e300, 2e300, -1e300} << true;
    }

    // The standard form, the rotation that gives it, and eigenvalues that keep trace and
    // determinant.
    void standardizeSchur2x2Forms()
    {
        QFETCH(QVector<double>, block);
        QFETCH(bool, complexPair);
        // The call replaces these four with the standardized block; the original stays in block
        // for the checks below.
        double a = block[0], b = block[1], c = block[2], d = block[3];
        const Schur2x2 r = standardizeSchur2x2(a, b, c, d);
        const double scale = std::fmax(std::fmax(std::fabs(block[0]), std::fabs(block[1])),
                                       std::fmax(std::fabs(block[2]), std::fabs(block[3])));
        QVERIFY(std::fabs(r.cs * r.cs + r.sn * r.sn - 1.0) <= 4e-16);
        if (complexPair) {
            // A standardized complex pair has equal diagonal entries and off-diagonal entries of
            // opposite sign. The eigenvalue with the positive imaginary part comes first, its
            // conjugate second.
            QCOMPARE(a, d);
            QVERIFY(b * c < 0 || (b / scale) * (c / scale) < 0);
            QVERIFY(r.rt1i > 0);
            QCOMPARE(r.rt2i, -r.rt1i);
        } else {
            // A zero lower entry makes the block triangular, so the diagonal holds the eigenvalues
            // themselves.
            QCOMPARE(c, 0.0);
            QCOMPARE(r.rt1i, 0.0);
            QCOMPARE(r.rt2i, 0.0);
        }
        QCOMPARE(r.rt1r, a);
        QCOMPARE(r.rt2r, d);
        // Rᵀ·new·R gives back the original block, R = [cs sn; −sn cs].
        const double n[4] = {a / scale, b / scale, c / scale, d / scale};
        // First Rᵀ times the new block, then that product times R. A wrong sign of sn would still
        // pass the unit-length check above but fail here.
        const double t00 = r.cs * n[0] - r.sn * n[2], t01 = r.cs * n[1] - r.sn * n[3];
        const double t10 = r.sn * n[0] + r.cs * n[2], t11 = r.sn * n[1] + r.cs * n[3];
        const double back[4] = {t00 * r.cs - t01 * r.sn, t00 * r.sn + t01 * r.cs, t10 * r.cs - t11 * r.sn,
                                t10 * r.sn + t11 * r.cs};
        for (int k = 0; k < 4; ++k)
            QVERIFY2(std::fabs(back[k] - block[k] / scale) <= 1e-15, QByteArray::number(k));
        // Trace and determinant of the eigenvalues.
        QVERIFY(std::fabs((r.rt1r + r.rt2r) / scale - (block[0] + block[3]) / scale) <= 1e-15);
        // Each factor is scaled before multiplying, as the products of the huge row would
        // overflow. There the scale is 3e300 and the determinant comes to −1/9 + 2/3 = 5/9.
        const double det = (block[0] / scale) * (block[3] / scale) - (block[1] / scale) * (block[2] / scale);
        // The real part of the eigenvalues' product: for 2 ± 3i it is 2·2 − 3·(−3) = 13. The
        // imaginary parts cancel for a conjugate pair and are 0 for real eigenvalues.
        const double prod = (r.rt1r / scale) * (r.rt2r / scale) - (r.rt1i / scale) * (r.rt2i / scale);
        QVERIFY(std::fabs(prod - det) <= 1e-15);
    }
};

QTEST_APPLESS_MAIN(TestLinalgScalars)
#include "tst_linalgscalars.moc"
