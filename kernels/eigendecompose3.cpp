#include "eigendecompose3.h"

#include "complexarith.h"
#include "complexeigen3.h"
#include "linalgconstants.h"
#include "nonfinite.h"
#include "realschur3.h"
#include "realscalar.h"

#include <cmath>

using namespace LinAlg;
using namespace ComplexArith;

namespace {
bool isExactlySymmetric(const double* a)
{
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < j; ++i) {
            if (!(a[at(i, j)] == a[at(j, i)]))
                return false;
        }
    }
    return true;
}

// Turns the 2 × 2 block of rows and columns m − 1, m of the real Schur form d into complex upper
// triangular form by a unitary rotation, applied alike to v.
void triangulariseBlock(Complex* d, Complex* v, int m)
{
    double b11 = d[at(m - 1, m - 1)].re;
    double b12 = d[at(m - 1, m)].re;
    double b21 = d[at(m, m - 1)].re;
    double b22 = d[at(m, m)].re;
    const Schur2x2 block = standardizeSchur2x2(b11, b12, b21, b22);
    const Complex mu = sub({block.rt1r, block.rt1i}, d[at(m, m)]);
    const double sub21 = d[at(m, m - 1)].re;
    const double r = scaledHypot(scaledHypot(mu.re, mu.im), sub21);
    const Complex cs = complexDivideByReal(mu, r);
    const Complex sn{sub21 / r, 0.0};
    // Rows m − 1 and m by [conj(cs) sn; −sn cs].
    for (int c = m - 1; c < 3; ++c) {
        const Complex x = d[at(m - 1, c)];
        const Complex y = d[at(m, c)];
        d[at(m - 1, c)] = add(mul(conj(cs), x), mul(sn, y));
        d[at(m, c)] = add(mul(neg(sn), x), mul(cs, y));
    }
    // Columns m − 1 and m by its conjugate transpose [cs −sn; sn conj(cs)].
    const auto rotateColumns = [&](Complex* x, int lastRow) {
        for (int row = 0; row <= lastRow; ++row) {
            const Complex p = x[at(row, m - 1)];
            const Complex q = x[at(row, m)];
            x[at(row, m - 1)] = add(mul(p, cs), mul(q, sn));
            x[at(row, m)] = add(mul(p, neg(sn)), mul(q, conj(cs)));
        }
    };
    rotateColumns(d, m);
    rotateColumns(v, 2);
    d[at(m, m - 1)] = {};
}

// The power of 2 that brings the largest |entry| near 1 when it lies outside [scaleLow, scaleHigh],
// else 0. The QR iteration deflates against absolute bounds near realMin, which would take every
// entry of a matrix around 1e-300 for negligible; a power of 2 scales exactly.
int rangeExponent(const double* a)
{
    double largest = 0.0;
    for (int k = 0; k < 9; ++k)
        largest = std::fmax(largest, std::fabs(a[k]));
    if (largest == 0.0 || (largest >= scaleLow && largest <= scaleHigh))
        return 0;
    return -std::ilogb(largest);
}
}

void triangulariseSchurBlocks3(Complex* t, Complex* u)
{
    for (int m = 2; m >= 1; --m) {
        if (!isZero(t[at(m, m - 1)]))
            triangulariseBlock(t, u, m);
    }
}

namespace {
void symmetricPath(const double* a, Complex* v, Complex* d)
{
    const int exponent = rangeExponent(a);
    double h[9];
    for (int k = 0; k < 9; ++k)
        h[k] = std::ldexp(a[k], exponent);
    double tau[2];
    double z[9];
    reduceToHessenberg3(h, tau);
    formHessenbergQ3(h, tau, z);
    // A block that does not converge leaves h and z as they stand; both are still used.
    hessenbergQR3(h, z);
    for (int k = 0; k < 9; ++k) {
        v[k] = {z[k], 0.0};
        d[k] = {h[k], 0.0};
    }
    triangulariseSchurBlocks3(d, v);
    for (int k = 0; k < 3; ++k)
        d[at(k, k)] = {std::ldexp(d[at(k, k)].re, -exponent), 0.0};
    d[at(1, 0)] = d[at(2, 1)] = d[at(0, 1)] = d[at(0, 2)] = d[at(1, 2)] = {};
}

void generalPath(const double* a, Complex* v, Complex* d)
{
    Complex ac[9];
    for (int k = 0; k < 9; ++k)
        ac[k] = {a[k], 0.0};
    Complex alpha[3];
    Complex beta[3];
    // A failed iteration has left NaN eigenvalues and vectors; they pass through.
    complexEigenQZ(ac, alpha, beta, v);
    for (int c = 0; c < 3; ++c) {
        double parts[6];
        for (int r = 0; r < 3; ++r) {
            parts[2 * r] = v[at(r, c)].re;
            parts[2 * r + 1] = v[at(r, c)].im;
        }
        const double norm = scaledNorm2(6, parts);
        for (int r = 0; r < 3; ++r)
            v[at(r, c)] = complexDivideByReal(v[at(r, c)], norm);
    }
    for (int k = 0; k < 9; ++k)
        d[k] = {};
    for (int k = 0; k < 3; ++k)
        d[at(k, k)] = complexDivide(alpha[k], beta[k]);
}
}

void eigenDecompose3(const double* a, Complex* v, Complex* d)
{
    for (int k = 0; k < 9; ++k) {
        if (!std::isfinite(a[k])) {
            const Complex nan{numNaN, 0.0};
            for (int j = 0; j < 9; ++j) {
                v[j] = nan;
                d[j] = {};
            }
            d[at(0, 0)] = d[at(1, 1)] = d[at(2, 2)] = nan;
            return;
        }
    }
    if (isExactlySymmetric(a))
        symmetricPath(a, v, d);
    else
        generalPath(a, v, d);
}
