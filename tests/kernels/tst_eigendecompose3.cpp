/*
 * Runs a 3 × 3 eigen decomposition on random, hand-built and extreme matrices and judges the
 * result. decompose() hands over a column-major matrix and copies the output into std::complex,
 * multisetError() compares eigenvalues without regard to order, and verifyProperties() checks the
 * vectors. Most bounds are relative to the matrix's largest entry, so the same limits serve from
 * 1e-300 to 1e300. The random cases are identified by draw number, so the generator must be
 * replayed from the same seed in the same order.
 */
#include "eigendecompose3.h"
#include "oraclefixture.h"
#include "oraclesignals.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

// Eigenvalues against numpy's (as multisets: the order is the decomposition's own), and the
// properties that need no oracle: A·V = V·D, unit columns, an orthonormal V and a real D for
// symmetric input.
namespace {
using Cplx = std::complex<double>;
using Matrix = std::array<double, 9>;
constexpr double inf = std::numeric_limits<double>::infinity();

// Both matrices are column-major: element (r, c) sits at r + 3c, so vec(1, 2) reads v[7]. The
// diagonal of d therefore lies at 0, 4 and 8, which is where value(k) looks.
struct Decomposition
{
    Cplx v[9];
    Cplx d[9];

    Cplx value(int k) const { return d[k * 4]; }
    Cplx vec(int r, int c) const { return v[r + 3 * c]; }
};

Decomposition decompose(const Matrix& a)
{
    Complex v[9];
    Complex d[9];
    // v and d start uninitialised and all nine entries of both are read below, so the kernel has
    // to write the zeros off the diagonal as well.
    eigenDecompose3(a.data(), v, d);
    Decomposition r;
    for (int k = 0; k < 9; ++k) {
        r.v[k] = {v[k].re, v[k].im};
        r.d[k] = {d[k].re, d[k].im};
    }
    return r;
}

// The largest |entry|: never overflows, whatever the scale.
double largest(const Matrix& a)
{
    double m = 0;
    for (double x : a)
        m = std::fmax(m, std::fabs(x));
    return m;
}

// Complex entries count by modulus, so a purely imaginary entry weighs as much as a real one of
// the same size.
double largest(const Cplx* x, int n)
{
    double m = 0;
    for (int k = 0; k < n; ++k)
        m = std::fmax(m, std::abs(x[k]));
    return m;
}

// Mirrored entries that are equal get the same rounded product, so a symmetric matrix stays
// exactly symmetric at any scale.
Matrix scaled(const Matrix& a, double s)
{
    Matrix b;
    for (int k = 0; k < 9; ++k)
        b[size_t(k)] = a[size_t(k)] * s;
    return b;
}

// Compared exactly, without tolerance: a difference in the last bit already counts as general, and
// verifyProperties() chooses its checks by this answer. The diagonal plays no part.
bool isSymmetric(const Matrix& a)
{
    return a[1] == a[3] && a[2] == a[6] && a[5] == a[7];
}

// The largest distance between the eigenvalues and the expected ones, paired in the best order.
double multisetError(const Decomposition& r, std::vector<Cplx> expected)
{
    // std::next_permutation reaches all orders only when it starts from the sorted one, and
    // std::complex has no operator<, so the sort and the loop below must use the same ordering:
    // real part first, then imaginary part.
    std::sort(expected.begin(), expected.end(), [](Cplx x, Cplx y) {
        return x.real() < y.real() || (x.real() == y.real() && x.imag() < y.imag());
    });
    double best = inf;
    // Takes the worst distance within a pairing, then the best pairing. For computed 3, 1, 2 and
    // expected 1, 2, 3 the first order gives 2, the order 3, 1, 2 gives 0, and 0 is returned. The
    // loop indexes three expected values without checking that they are there.
    do {
        double worst = 0;
        for (int k = 0; k < 3; ++k)
            worst = std::fmax(worst, std::abs(r.value(k) - expected[size_t(k)]));
        best = std::fmin(best, worst);
    } while (std::next_permutation(expected.begin(), expected.end(), [](Cplx x, Cplx y) {
        return x.real() < y.real() || (x.real() == y.real() && x.imag() < y.imag());
    }));
    return best;
}

// max |A·V − V·D| / (‖A‖·‖V‖), 0 when exact.
double residual(const Matrix& a, const Decomposition& r)
{
    // Column j of the difference is A·v − λ·v for the j-th pair. Only the diagonal of D enters, so
    // entries off it have to be checked separately by diagonalOnly().
    Cplx diff[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            Cplx av = 0;
            for (int k = 0; k < 3; ++k)
                av += a[size_t(i + 3 * k)] * r.vec(k, j);
            diff[i + 3 * j] = av - r.vec(i, j) * r.value(j);
        }
    }
    const double error = largest(diff, 9);
    // An exact result is answered before dividing; the zero matrix would otherwise give 0 / 0.
    return error == 0.0 ? 0.0 : error / (largest(a) * largest(r.v, 9));
}

double columnNorm(const Decomposition& r, int c)
{
    // std::norm is the squared modulus, so the three terms are summed before the root is taken.
    return std::sqrt(std::norm(r.vec(0, c)) + std::norm(r.vec(1, c)) + std::norm(r.vec(2, c)));
}

// max |VᴴV − I|.
double orthonormality(const Decomposition& r)
{
    double worst = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The first factor is conjugated, as a complex inner product requires: without it the
            // column (1, i, 0)/√2 would give 0 with itself instead of 1.
            Cplx dot = 0;
            for (int k = 0; k < 3; ++k)
                dot += std::conj(r.vec(k, i)) * r.vec(k, j);
            worst = std::fmax(worst, std::abs(dot - (i == j ? 1.0 : 0.0)));
        }
    }
    return worst;
}

bool diagonalOnly(const Decomposition& r)
{
    for (int k = 0; k < 9; ++k) {
        // Exact comparison, where −0.0 passes as zero.
        if (k % 4 != 0 && r.d[k] != 0.0)
            return false;
    }
    return true;
}

// The property checks shared by every matrix with independent eigenvectors.
void verifyProperties(const Matrix& a, const Decomposition& r, const QByteArray& what)
{
    // D comes first because the residual reads just its diagonal. A failing QVERIFY2 returns from
    // this helper alone, so a caller that loops has to ask QTest::currentTestFailed() itself.
    QVERIFY2(diagonalOnly(r), what);
    QVERIFY2(residual(a, r) <= 1e-12, what + " residual " + QByteArray::number(residual(a, r)));
    if (isSymmetric(a)) {
        QVERIFY2(orthonormality(r) <= 1e-13, what + " orthonormality " + QByteArray::number(orthonormality(r)));
        for (int k = 0; k < 3; ++k)
            QVERIFY2(r.value(k).imag() == 0.0, what);
    } else {
        // Eigenvectors of an unsymmetric matrix need not be perpendicular, so unit length is the
        // only demand made on them here. In the symmetric branch orthonormality() covers the
        // length too.
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::fabs(columnNorm(r, c) - 1.0) <= 1e-14, what + " column " + QByteArray::number(c));
    }
}

// Takes nine numbers in storage order and maps u to 2u − 1, so 0.25 becomes −0.5. Another order or
// count would shift every later draw away from its stored eigenvalues.
Matrix drawGeneral(SplitMix64& gen)
{
    Matrix a;
    for (double& x : a)
        x = 2.0 * gen.uniform() - 1.0;
    return a;
}

// Takes six numbers, down the columns of the upper triangle: (0,0), (0,1), (1,1), (0,2), (1,2),
// (2,2). One number fills both mirrored places, which makes them bit-equal as isSymmetric()
// demands.
Matrix drawSymmetric(SplitMix64& gen)
{
    Matrix a;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i <= j; ++i)
            a[size_t(i + 3 * j)] = a[size_t(j + 3 * i)] = 2.0 * gen.uniform() - 1.0;
    }
    return a;
}

// Eigenvalues lie three to a matrix in parallel real and imaginary arrays: the matrix with index 2
// starts at first = 6. The result is shorter than three when the real array ends early; the
// imaginary one must be at least as long.
std::vector<Cplx> values(const OracleFixture& f, const std::string& name, size_t first)
{
    const std::vector<double>& re = f.array(name + "_re");
    const std::vector<double>& im = f.array(name + "_im");
    std::vector<Cplx> result;
    for (size_t k = first; k < first + 3 && k < re.size(); ++k)
        result.emplace_back(re[k], im[k]);
    return result;
}

// The list runs down the columns: {0, 1, 0, …} is a first column with its 1 in row 1. More than
// nine numbers would run past the array; fewer leave zeros.
Matrix matrixOf(std::initializer_list<double> columnMajor)
{
    Matrix a{};
    std::copy(columnMajor.begin(), columnMajor.end(), a.begin());
    return a;
}

// Squares of entries near 1e150 still fit a double, but their cubes overflow; at 1e300 even the
// squares do, and at 1e-300 they vanish to zero.
const double scales[] = {1.0, 1e150, 1e-150, 1e300, 1e-300};
}

class TestEigenDecompose3 : public QObject
{
    Q_OBJECT

private slots:
    void randomDraws_data()
    {
        QTest::addColumn<bool>("symmetric");
        QTest::addColumn<double>("scale");
        for (bool symmetric : {false, true}) {
            for (double s : scales) {
                QTest::addRow("%s x %g", symmetric ? "symmetric" : "general", s) << symmetric << s;
            }
        }
    }

    // 500 well-conditioned draws of each kind: eigenvalues within 1e-10·‖A‖ of numpy's.
    void randomDraws()
    {
        QFETCH(bool, symmetric);
        QFETCH(double, scale);
        const OracleFixture f(symmetric ? "eigen3_symmetric.txt" : "eigen3_general.txt");
        QVERIFY(f.isValid());
        const std::vector<double>& kept = f.array("kept");
        // Also keeps an empty fixture from passing with nothing compared.
        QCOMPARE(kept.size(), size_t(500));
        SplitMix64 gen(uint64_t(f.number("seed")));
        size_t next = 0;
        const int draws = int(f.number("draws"));
        for (int draw = 0; draw < draws; ++draw) {
            // Drawn before the test for skipping: a skipped matrix must still use up its numbers,
            // or the generator falls out of step with the fixture.
            const Matrix a = scaled(symmetric ? drawSymmetric(gen) : drawGeneral(gen), scale);
            // kept holds ascending draw numbers. If it began 0, 2, draw 1 would be generated and
            // dropped, and draw 2 would take the expected values from position 3.
            if (next >= kept.size() || int(kept[next]) != draw)
                continue;
            std::vector<Cplx> expected;
            if (symmetric) {
                for (size_t k = 3 * next; k < 3 * next + 3; ++k)
                    expected.emplace_back(f.array("values")[k] * scale, 0.0);
            } else {
                for (const Cplx& z : values(f, "values", 3 * next))
                    expected.push_back(z * scale);
            }
            ++next;
            const Decomposition r = decompose(a);
            const QByteArray what = "draw " + QByteArray::number(draw);
            const double error = multisetError(r, expected);
            // At scale 1e-300 this bound is around 1e-310, subnormal but still well above zero.
            QVERIFY2(error <= 1e-10 * largest(a), what + " error " + QByteArray::number(error / largest(a)));
            verifyProperties(a, r, what);
            // Ends the test at the first bad matrix, since the failure inside verifyProperties()
            // does not leave this loop.
            if (QTest::currentTestFailed())
                return;
        }
        // Fails if kept is out of order or names a draw beyond the last one, because next then
        // stops short.
        QCOMPARE(next, kept.size());
    }

    void handBuilt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("scale");
        const OracleFixture f("eigen3_handbuilt.txt");
        QVERIFY(f.isValid());
        for (const std::string& name : f.words("names")) {
            for (double s : scales)
                QTest::addRow("%s x %g", name.c_str(), s) << QString::fromStdString(name) << s;
        }
    }

    // Jordan blocks, repeated eigenvalues, rotations and zero rows. Next to a Jordan block the
    // eigenvalues are only as good as the square or cube root of the rounding allows.
    void handBuilt()
    {
        QFETCH(QString, name);
        QFETCH(double, scale);
        const OracleFixture f("eigen3_handbuilt.txt");
        const std::string key = name.toStdString();
        const std::vector<double>& m = f.array(key + "_matrix");
        QCOMPARE(m.size(), size_t(9));
        Matrix a;
        std::copy(m.begin(), m.end(), a.begin());
        a = scaled(a, scale);
        std::vector<Cplx> expected = values(f, key, 0);
        for (Cplx& z : expected)
            z *= scale;
        const int tolerance = int(f.number(key + "_class"));
        // The rounding unit 2.2e-16 has a cube root near 6e-6 and a square root near 1.5e-8; the
        // bounds 1e-4 and 1e-6 leave room above these.
        const double bound = tolerance == 3 ? 1e-4 : tolerance == 2 ? 1e-6 : 1e-10;
        const Decomposition r = decompose(a);
        // Raised to the smallest normal double so that a zero matrix does not make error / norm 0
        // / 0.
        const double norm = std::fmax(largest(a), std::numeric_limits<double>::min());
        const double error = multisetError(r, expected);
        QVERIFY2(error <= bound * norm, QByteArray::number(error / norm));
        // The other classes are held to their eigenvalues alone, because a Jordan block has no
        // full set of independent eigenvectors.
        if (tolerance == 1)
            verifyProperties(a, r, "");
    }

    void identity()
    {
        const Decomposition r = decompose(matrixOf({1, 0, 0, 0, 1, 0, 0, 0, 1}));
        for (int k = 0; k < 9; ++k) {
            // QCOMPARE on std::complex uses ==, so this is exact and −1 on the diagonal of V would
            // fail, although it is an eigenvector too.
            QCOMPARE(r.v[k], Cplx(k % 4 == 0 ? 1.0 : 0.0));
            QCOMPARE(r.d[k], Cplx(k % 4 == 0 ? 1.0 : 0.0));
        }
    }

    // Not sorted: the diagonal's own order.
    void diagonalKeepsItsOrder()
    {
        const Decomposition r = decompose(matrixOf({3, 0, 0, 0, 1, 0, 0, 0, 2}));
        QCOMPARE(r.value(0), Cplx(3.0));
        QCOMPARE(r.value(1), Cplx(1.0));
        QCOMPARE(r.value(2), Cplx(2.0));
        for (int k = 0; k < 9; ++k)
            QCOMPARE(r.v[k], Cplx(k % 4 == 0 ? 1.0 : 0.0));
    }

    // One last bit off symmetry sends the matrix down the general path: the same eigenvalues to
    // within rounding, unit eigenvectors.
    void lastBitOffSymmetry_data()
    {
        QTest::addColumn<int>("draw");
        for (int draw : {0, 1, 7, 42})
            QTest::addRow("draw %d", draw) << draw;
    }

    void lastBitOffSymmetry()
    {
        QFETCH(int, draw);
        SplitMix64 gen(99);
        Matrix s{};
        // Runs to draw inclusive, so row 42 tests the 43rd matrix of the sequence.
        for (int k = 0; k <= draw; ++k)
            s = drawSymmetric(gen);
        Matrix a = s;
        // Position 6 is row 0, column 2; its mirror at 2 keeps the old value.
        a[6] = std::nextafter(a[6], inf);
        QVERIFY(!isSymmetric(a));
        const Decomposition sym = decompose(s);
        const Decomposition general = decompose(a);
        std::vector<Cplx> expected;
        for (int k = 0; k < 3; ++k)
            expected.push_back(sym.value(k));
        // The symmetric result serves as reference. Entries are about 1 at most, so the changed
        // bit moves an eigenvalue by some 1e-16.
        QVERIFY(multisetError(general, expected) <= 1e-13 * largest(a));
        verifyProperties(s, sym, "symmetric");
        verifyProperties(a, general, "general");
    }

    // A quarter turn about z: 1, i and −i in the order the iteration leaves them, each column a
    // unit eigenvector of its own eigenvalue.
    void quarterTurn()
    {
        const Matrix a = matrixOf({0, 1, 0, -1, 0, 0, 0, 0, 1});
        const Decomposition r = decompose(a);
        QVERIFY(multisetError(r, {1.0, Cplx(0, 1), Cplx(0, -1)}) <= 1e-15);
        for (int c = 0; c < 3; ++c) {
            QVERIFY(std::fabs(columnNorm(r, c) - 1.0) <= 1e-15);
            for (int i = 0; i < 3; ++i) {
                Cplx av = 0;
                for (int k = 0; k < 3; ++k)
                    av += a[size_t(i + 3 * k)] * r.vec(k, c);
                QVERIFY(std::abs(av - r.value(c) * r.vec(i, c)) <= 1e-15);
            }
        }
    }

    // A real Schur form with a complex pair in its lower 2 × 2 block becomes complex triangular
    // by a unitary rotation: T·U = U·D, the pair on the diagonal.
    void complexPairTriangularised()
    {
        // The lower block is 2, −5 over 1, 2: trace 4 and determinant 9 give 2 ± i√5.
        const Matrix t = matrixOf({1, 0, 0, 2, 2, 1, 3, -5, 2});
        Complex d[9];
        Complex u[9];
        for (int k = 0; k < 9; ++k) {
            d[k] = {t[size_t(k)], 0.0};
            u[k] = {k % 4 == 0 ? 1.0 : 0.0, 0.0};
        }
        // Works in place on both arrays. u went in as the identity, so it comes out as the
        // rotation alone.
        triangulariseSchurBlocks3(d, u);
        Decomposition r;
        for (int k = 0; k < 9; ++k) {
            r.v[k] = {u[k].re, u[k].im};
            r.d[k] = {d[k].re, d[k].im};
        }
        for (int k : {1, 2, 5})
            QCOMPARE(r.d[k], Cplx(0.0));
        QVERIFY(orthonormality(r) <= 1e-15);
        QVERIFY(multisetError(r, {1.0, Cplx(2, std::sqrt(5.0)), Cplx(2, -std::sqrt(5.0))}) <= 1e-15);
        // T·U − U·D with the full triangular D.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                Cplx tu = 0;
                Cplx ud = 0;
                for (int k = 0; k < 3; ++k) {
                    tu += t[size_t(i + 3 * k)] * r.vec(k, j);
                    // Sums over the whole column of D; residual() would ignore the entries above
                    // the diagonal, which may be nonzero here.
                    ud += r.vec(i, k) * r.d[k + 3 * j];
                }
                QVERIFY(std::abs(tu - ud) <= 1e-14);
            }
        }
    }

    void notFinite_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("symmetric");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Positions 0 and 8 are on the diagonal, so the symmetric matrix stays symmetric; 5 and 3
        // lie off it and go into the matrix that is unsymmetric already.
        QTest::newRow("Inf on the diagonal") << 0 << inf << true;
        QTest::newRow("-Inf off the diagonal") << 5 << -inf << false;
        QTest::newRow("NaN last") << 8 << nan << true;
        QTest::newRow("NaN off the diagonal") << 3 << nan << false;
    }

    // V all NaN, D zero with NaN on its diagonal, on either path.
    void notFinite()
    {
        QFETCH(int, position);
        QFETCH(double, value);
        QFETCH(bool, symmetric);
        Matrix a = symmetric ? matrixOf({2, 1, 0, 1, 3, 0, 0, 0, 4}) : matrixOf({2, 1, 0, 5, 3, 0, 0, 7, 4});
        a[size_t(position)] = value;
        const Decomposition r = decompose(a);
        for (int k = 0; k < 9; ++k) {
            QVERIFY(std::isnan(r.v[k].real()));
            QCOMPARE(r.v[k].imag(), 0.0);
            if (k % 4 == 0) {
                QVERIFY(std::isnan(r.d[k].real()));
                QCOMPARE(r.d[k].imag(), 0.0);
            } else {
                QCOMPARE(r.d[k], Cplx(0.0));
            }
        }
    }

    void powerOfTwoScaling_data()
    {
        QTest::addColumn<bool>("symmetric");
        QTest::addColumn<int>("exponent");
        for (bool symmetric : {false, true}) {
            const char* kind = symmetric ? "symmetric" : "general";
            // At 2^-1060 entries keep about 14 bits, as the smallest double is 2^-1074. At 2^1020
            // sums of a few entries fit below 2^1024, but a product of two large ones does not.
            QTest::addRow("%s, subnormal", kind) << symmetric << -1060;
            QTest::addRow("%s, below the scaling bound", kind) << symmetric << -500;
            QTest::addRow("%s, near the largest double", kind) << symmetric << 1020;
        }
    }

    // Entries from subnormal to near the largest double: the eigenvalues scale with the matrix,
    // without overflow or loss to underflow beyond the entries' own rounding.
    void powerOfTwoScaling()
    {
        QFETCH(bool, symmetric);
        QFETCH(int, exponent);
        SplitMix64 gen(5);
        for (int draw = 0; draw < 50; ++draw) {
            Matrix a = symmetric ? drawSymmetric(gen) : drawGeneral(gen);
            Matrix small;
            for (int k = 0; k < 9; ++k) {
                small[size_t(k)] = std::ldexp(a[size_t(k)], exponent);
                // Scaling back after the rounding makes a the exact multiple of small. Otherwise
                // the reference would hold bits that small lost when it became subnormal.
                a[size_t(k)] = std::ldexp(small[size_t(k)], -exponent);
            }
            const Decomposition ref = decompose(a);
            const Decomposition r = decompose(small);
            std::vector<Cplx> expected;
            for (int k = 0; k < 3; ++k)
                expected.emplace_back(std::ldexp(ref.value(k).real(), exponent), std::ldexp(ref.value(k).imag(), exponent));
            const double norm = largest(small);
            // For subnormal entries 1e-12 · norm rounds to zero, so this floor of 64 smallest
            // steps is the entire allowance.
            const double floor = exponent < -1000 ? 64 * std::numeric_limits<double>::denorm_min() : 0.0;
            QVERIFY2(multisetError(r, expected) <= 1e-12 * norm + floor, QByteArray::number(draw));
            for (int k = 0; k < 9; ++k)
                QVERIFY(std::isfinite(r.v[k].real()) && std::isfinite(r.d[k].real()));
        }
    }
};

QTEST_APPLESS_MAIN(TestEigenDecompose3)
#include "tst_eigendecompose3.moc"
