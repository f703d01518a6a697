// Ellipsoid fit of magnetometer samples: the normal equations of the quadric
// a·x² + b·y² + c·z² + 2d·xy + 2e·xz + 2f·yz + 2g·x + 2h·y + 2i·z = 1, the centre from its linear
// part, and the axes from the eigen decomposition of the centred quadric. Every sum runs in a fixed
// order (samples first to last, matrix products in index order), so results are reproducible bit
// for bit.
#include "ellipsoidfit.h"
#include "eigendecompose3.h"
#include "ellipsoidfit_internal.h"
#include "nonfinite.h"
#include "pivotedsolve3.h"

#include <algorithm>
#include <cmath>

namespace EllipsoidFit {

void squareElements(const NumArray* source, NumArray* target)
{
    const int64_t n = numArrayCount(source);
    resizeNumArray(target, {int32_t(n)}, sizeof(double));
    const double* s = numArrayData<double>(source);
    double* t = numArrayData<double>(target);
    for (int64_t i = 0; i < n; ++i)
        t[i] = s[i] * s[i];
}

void removeMaskedElements(NumArray* array, const NumArray* mask)
{
    const int64_t n = numArrayCount(array);
    const int64_t masked = std::min(n, numArrayCount(mask));
    const unsigned char* m = numArrayData<unsigned char>(mask);
    double* v = numArrayData<double>(array);
    int64_t kept = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (i < masked && m[i] == 1)
            continue;
        v[kept++] = v[i];
    }
    resizeNumArray(array, {int32_t(kept)}, sizeof(double));
}

namespace {

constexpr int kUnknowns = 9;

// The normal matrix Dmᵀ·Dm (column by column) and right-hand side Dmᵀ·1 of the design matrix Dm,
// whose row for a sample is x², y², z², 2xy, 2xz, 2yz, 2x, 2y, 2z. Dm is never held: each sample's
// row is formed and added at once, every sum in sample order, a product with a zero entry of
// column j skipped in column j of the normal matrix.
void accumulateNormalEquations(const double* px, const double* py, const double* pz, int64_t rows,
                               double nm[kUnknowns * kUnknowns], double w[kUnknowns])
{
    std::fill_n(nm, kUnknowns * kUnknowns, 0.0);
    std::fill_n(w, kUnknowns, 0.0);
    for (int64_t s = 0; s < rows; ++s) {
        const double x = px[s];
        const double y = py[s];
        const double z = pz[s];
        const double d[kUnknowns] = {x * x, y * y, z * z, (x + x) * y, (x + x) * z, (y + y) * z, x + x, y + y, z + z};
        for (int j = 0; j < kUnknowns; ++j) {
            const double dj = d[j];
            if (dj == 0.0)
                continue;
            double* column = nm + kUnknowns * j;
            for (int i = 0; i < kUnknowns; ++i)
                column[i] += dj * d[i];
        }
        for (int k = 0; k < kUnknowns; ++k)
            w[k] += d[k];
    }
}

// Solves a·v = w in place of w (a column by column, overwritten by its factors): elimination with
// partial pivoting, the first largest entry on ties; a zero pivot is left in place, a zero entry
// skipped in the update and in both substitutions.
void solveNormalEquations(double a[kUnknowns * kUnknowns], double w[kUnknowns])
{
    auto at = [&](int row, int col) -> double& { return a[row + kUnknowns * col]; };
    int pivots[kUnknowns];
    for (int k = 0; k < kUnknowns; ++k) {
        int pivot = k;
        double largest = std::fabs(at(k, k));
        for (int r = k + 1; r < kUnknowns; ++r) {
            if (std::fabs(at(r, k)) > largest) {
                largest = std::fabs(at(r, k));
                pivot = r;
            }
        }
        pivots[k] = pivot;
        if (at(pivot, k) != 0.0) {
            if (pivot != k) {
                for (int c = 0; c < kUnknowns; ++c)
                    std::swap(at(k, c), at(pivot, c));
            }
            for (int r = k + 1; r < kUnknowns; ++r)
                at(r, k) /= at(k, k);
        }
        for (int c = k + 1; c < kUnknowns; ++c) {
            const double t = at(k, c);
            if (t == 0.0)
                continue;
            for (int r = k + 1; r < kUnknowns; ++r)
                at(r, c) -= at(r, k) * t;
        }
    }
    for (int k = 0; k < kUnknowns; ++k) {
        if (pivots[k] != k)
            std::swap(w[k], w[pivots[k]]);
    }
    for (int k = 0; k < kUnknowns; ++k) {
        if (w[k] == 0.0)
            continue;
        for (int i = k + 1; i < kUnknowns; ++i)
            w[i] -= w[k] * at(i, k);
    }
    for (int k = kUnknowns - 1; k >= 0; --k) {
        if (w[k] == 0.0)
            continue;
        w[k] /= at(k, k);
        for (int i = 0; i < k; ++i)
            w[i] -= w[k] * at(i, k);
    }
}

// c = a·b of 4 × 4 matrices (column by column), each element the sum of its four products in index
// order; with transposeB, c = a·bᵀ.
void multiply4(const double* a, const double* b, bool transposeB, double* c)
{
    auto bAt = [&](int row, int col) { return transposeB ? b[col + 4 * row] : b[row + 4 * col]; };
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            c[row + 4 * col] = ((a[row] * bAt(0, col) + a[row + 4] * bAt(1, col)) + a[row + 8] * bAt(2, col))
                + a[row + 12] * bAt(3, col);
        }
    }
}

}

void fitEllipsoidPass(const NumArray* p, double centre[3], Complex radii[3], Complex eigenvectors[9],
                      double coefficients[9])
{
    // Nine coefficients need nine samples at least: fewer leave the normal matrix singular in
    // exact arithmetic, and rounding would turn it into an arbitrary, plausible-looking fit. They
    // are fitted as no samples at all.
    const int64_t count = p->dimensionCount > 0 && numArrayCount(p) > 0 ? p->sizes[0] : 0;
    const int64_t rows = count >= kUnknowns ? count : 0;
    const double* px = numArrayData<double>(p);
    double nm[kUnknowns * kUnknowns];
    double* v = coefficients;
    accumulateNormalEquations(px, px + rows, px + 2 * rows, rows, nm, v);
    solveNormalEquations(nm, v);

    // The quadric as a symmetric 4 × 4 matrix, and its centre from B·c = (g, h, i), B = −A₃.
    const double quadric[16] = {v[0], v[3], v[4], v[6], v[3], v[1], v[5], v[7],
                                v[4], v[5], v[2], v[8], v[6], v[7], v[8], -1.0};
    double b[9];
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row)
            b[row + 3 * col] = -quadric[row + 4 * col];
    }
    const double q[3] = {v[6], v[7], v[8]};
    solvePivoted3(b, q, centre);

    // Translated to its centre: R = (T·A)·Tᵀ, T the identity with (c, 1) as its fourth row.
    double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    t[3] = centre[0];
    t[7] = centre[1];
    t[11] = centre[2];
    double ta[16];
    double r[16];
    multiply4(t, quadric, false, ta);
    multiply4(ta, t, true, r);
    double m[9];
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row)
            m[row + 3 * col] = -(r[row + 4 * col] / r[15]);
    }

    Complex d[9];
    eigenDecompose3(m, eigenvectors, d);
    for (int k = 0; k < 3; ++k) {
        radii[k] = complexDivide({1.0, 0.0}, d[4 * k]);
        complexSqrt(radii[k]);
    }
}

std::vector<int32_t> inlierPositions(const double* distances, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += distances[i];
    const double mean = sum / double(n);
    std::vector<int32_t> kept;
    for (size_t i = 0; i < n; ++i) {
        if (inlierBand > std::fabs(mean - distances[i]))
            kept.push_back(int32_t(i));
    }
    return kept;
}

}

namespace {

using namespace EllipsoidFit;

// The rows × 3 sample matrix of the given rows of x, y, z (all rows when positions is null).
void sampleMatrix(const double* x, const double* y, const double* z, int64_t count,
                  const std::vector<int32_t>* positions, NumArray* p)
{
    const int32_t rows = int32_t(positions ? int64_t(positions->size()) : count);
    resizeNumArray(p, {rows, 3}, sizeof(double));
    double* column = numArrayData<double>(p);
    for (int32_t i = 0; i < rows; ++i) {
        const size_t s = positions ? size_t((*positions)[size_t(i)]) : size_t(i);
        column[i] = x[s];
        column[rows + i] = y[s];
        column[2 * rows + i] = z[s];
    }
}

// Samples whose magnitude is exactly 0.0 leave all three arrays.
void removeZeroSamples(NumArray* x, NumArray* y, NumArray* z)
{
    NumArray* squares[3] = {};
    NumArray* mask = nullptr;
    for (NumArray*& s : squares)
        initNumArray(&s, 1);
    initNumArray(&mask, 1);
    squareElements(x, squares[0]);
    squareElements(y, squares[1]);
    squareElements(z, squares[2]);
    const int64_t n = numArrayCount(x);
    resizeNumArray(mask, {int32_t(n)}, sizeof(unsigned char));
    unsigned char* m = numArrayData<unsigned char>(mask);
    const double* sx = numArrayData<double>(squares[0]);
    const double* sy = numArrayData<double>(squares[1]);
    const double* sz = numArrayData<double>(squares[2]);
    for (int64_t i = 0; i < n; ++i)
        m[i] = std::sqrt((sx[i] + sy[i]) + sz[i]) == 0.0 ? 1 : 0;
    for (NumArray* axis : {x, y, z})
        removeMaskedElements(axis, mask);
    for (NumArray*& s : squares)
        freeNumArray(&s);
    freeNumArray(&mask);
}

void writeOutputs(const double passCentre[3], const Complex passRadii[3], const Complex passVectors[9],
                  const double passCoefficients[9], double* centre, double* radii, double* eigenvectors,
                  double* coefficients)
{
    for (int k = 0; k < 3; ++k) {
        centre[k] = passCentre[k];
        radii[k] = passRadii[k].re;
    }
    for (int k = 0; k < 9; ++k) {
        eigenvectors[k] = passVectors[k].re;
        coefficients[k] = passCoefficients[k];
    }
}

}

void fitEllipsoidInitialize()
{
    initNonFiniteConstants();
}

void fitEllipsoid(NumArray* x, NumArray* y, NumArray* z, double* centre, double* radii, double* eigenvectors,
                  double* coefficients)
{
    double passCentre[3];
    Complex passRadii[3];
    Complex passVectors[9];
    double passCoefficients[9];
    NumArray* p = nullptr;
    initNumArray(&p, 2);

    const int64_t n = numArrayCount(x);
    if (numArrayCount(y) == n && numArrayCount(z) == n) {
        removeZeroSamples(x, y, z);
        const int64_t count = numArrayCount(x);
        const double* px = numArrayData<double>(x);
        const double* py = numArrayData<double>(y);
        const double* pz = numArrayData<double>(z);
        sampleMatrix(px, py, pz, count, nullptr, p);
        fitEllipsoidPass(p, passCentre, passRadii, passVectors, passCoefficients);

        std::vector<double> distances(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            const double dx = px[i] - passCentre[0];
            const double dy = py[i] - passCentre[1];
            const double dz = pz[i] - passCentre[2];
            distances[size_t(i)] = std::sqrt((dx * dx + dy * dy) + dz * dz);
        }
        const std::vector<int32_t> kept = inlierPositions(distances.data(), distances.size());
        sampleMatrix(px, py, pz, count, &kept, p);
    } else {
        // Samples of unequal length have no rows to fit: the fit of no samples stands.
        resizeNumArray(p, {0, 3}, sizeof(double));
    }
    fitEllipsoidPass(p, passCentre, passRadii, passVectors, passCoefficients);
    freeNumArray(&p);
    writeOutputs(passCentre, passRadii, passVectors, passCoefficients, centre, radii, eigenvectors, coefficients);
}
