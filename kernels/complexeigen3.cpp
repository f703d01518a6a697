#include "complexeigen3.h"

#include "complexarith.h"
#include "linalgconstants.h"
#include "nonfinite.h"
#include "realscalar.h"

#include <cmath>
#include <utility>

using namespace LinAlg;
using namespace ComplexArith;

namespace {
Complex complexNaN()
{
    return {numNaN, 0.0};
}

void fillNaN(Complex* values, int n)
{
    for (int k = 0; k < n; ++k)
        values[k] = complexNaN();
}

void swapRows(Complex* a, int p, int q, int firstColumn)
{
    for (int c = firstColumn; c < 3; ++c)
        std::swap(a[at(p, c)], a[at(q, c)]);
}

void swapColumns(Complex* a, int p, int q, int rowCount)
{
    for (int r = 0; r < rowCount; ++r)
        std::swap(a[at(r, p)], a[at(r, q)]);
}

// Whether row (or column) k has only zeros off the diagonal within indices from..to.
bool isolated(const Complex* a, int k, int from, int to, bool row)
{
    for (int j = from; j <= to; ++j) {
        if (j != k && !isZero(row ? a[at(k, j)] : a[at(j, k)]))
            return false;
    }
    return true;
}

// Permutes rows and columns alike so that eigenvalues readable off the diagonal move out of the
// active block ilo..ihi: isolated rows to the bottom, then isolated columns to the top.
// swapWith[k] records the row exchanged with row k.
void balanceByPermutation(Complex* a, int& ilo, int& ihi, int* swapWith)
{
    int k = 0;
    int l = 2;
    for (int m = 0; m < 3; ++m)
        swapWith[m] = m;
    bool found = true;
    while (found && l > 0) {
        found = false;
        for (int i = l; i >= 0; --i) {
            if (isolated(a, i, 0, l, true)) {
                swapWith[l] = i;
                if (i != l) {
                    swapRows(a, i, l, k);
                    swapColumns(a, i, l, l + 1);
                }
                --l;
                found = true;
                break;
            }
        }
    }
    if (l > 0) {
        found = true;
        while (found) {
            found = false;
            for (int j = k; j <= l; ++j) {
                if (isolated(a, j, k, l, false)) {
                    swapWith[k] = j;
                    if (j != k) {
                        swapRows(a, j, k, k);
                        swapColumns(a, j, k, l + 1);
                    }
                    ++k;
                    found = true;
                    break;
                }
            }
        }
    }
    ilo = k;
    ihi = l;
}

// Rows p, q of a over columns from..2 by [cs sn; −conj(sn) cs].
void rotateComplexRows(Complex* a, int p, int q, int from, const ComplexRotation& rot)
{
    for (int c = from; c < 3; ++c) {
        const Complex x = a[at(p, c)];
        const Complex y = a[at(q, c)];
        a[at(p, c)] = add(scaled(rot.cs, x), mul(rot.sn, y));
        a[at(q, c)] = sub(scaled(rot.cs, y), mul(conj(rot.sn), x));
    }
}

// Columns p, q of a over rows 0..lastRow by the conjugate transpose of the same rotation.
void rotateComplexColumns(Complex* a, int p, int q, int lastRow, const ComplexRotation& rot)
{
    for (int r = 0; r <= lastRow; ++r) {
        const Complex x = a[at(r, p)];
        const Complex y = a[at(r, q)];
        a[at(r, p)] = add(scaled(rot.cs, x), mul(conj(rot.sn), y));
        a[at(r, q)] = sub(scaled(rot.cs, y), mul(rot.sn, x));
    }
}

// ascale·z scaled from the identity's scale, a part that is exactly 0 staying 0.
Complex shiftScaled(Complex z, double ascale)
{
    return complexDivideByReal(scaled(ascale, z), identityScale);
}

// The eigenvalue of the trailing 2 × 2 of the block ending at ilast nearest to its last diagonal
// entry, in the scaled units of the iteration.
Complex wilkinsonShift(const Complex* a, int ilast, double ascale)
{
    const Complex a11 = shiftScaled(a[at(ilast - 1, ilast - 1)], ascale);
    const Complex a12 = shiftScaled(a[at(ilast - 1, ilast)], ascale);
    const Complex a21 = shiftScaled(a[at(ilast, ilast - 1)], ascale);
    const Complex a22 = shiftScaled(a[at(ilast, ilast)], ascale);
    const Complex t{0.5 * (a11.re + a22.re), 0.5 * (a11.im + a22.im)};
    Complex w = sub(add(mul(t, t), mul(a12, a21)), mul(a11, a22));
    complexSqrt(w);
    const Complex towards = sub(t, a22);
    return towards.re * w.re + towards.im * w.im <= 0.0 ? add(t, w) : sub(t, w);
}
}

int complexQZIteration(Complex* a, int ilo, int ihi, Complex* alpha, Complex* beta, Complex* v)
{
    for (int j = 0; j < 3; ++j) {
        beta[j] = {1.0, 0.0};
        if (j < ilo || j > ihi)
            alpha[j] = a[at(j, j)];
    }
    if (ihi < ilo)
        return 0;
    double parts[18];
    int partCount = 0;
    for (int c = ilo; c <= ihi; ++c) {
        for (int r = ilo; r <= ihi; ++r) {
            parts[partCount++] = a[at(r, c)].re;
            parts[partCount++] = a[at(r, c)].im;
        }
    }
    const double anorm = scaledNorm2(partCount, parts);
    const double atol = std::fmax(realMin, eps * anorm);
    const double ascale = 1.0 / std::fmax(realMin, anorm);
    const Complex negligible{};

    int ilast = ihi;
    int iiter = 0;
    Complex eshift{};
    const int maxIterations = 30 * (ihi - ilo + 1);
    for (int jiter = 0; jiter < maxIterations; ++jiter) {
        // Split off the last eigenvalue when its subdiagonal entry is negligible, else find the
        // start of the unreduced block that ends at ilast.
        bool deflate = false;
        int ifirst = ilo;
        if (ilast == ilo) {
            deflate = true;
        } else if (abs1(a[at(ilast, ilast - 1)]) <= atol) {
            a[at(ilast, ilast - 1)] = negligible;
            deflate = true;
        } else {
            for (int j = ilast - 1; j > ilo; --j) {
                if (abs1(a[at(j, j - 1)]) <= atol) {
                    a[at(j, j - 1)] = negligible;
                    ifirst = j;
                    break;
                }
            }
        }
        if (deflate) {
            alpha[ilast] = a[at(ilast, ilast)];
            if (--ilast < ilo)
                return 0;
            iiter = 0;
            eshift = {};
            continue;
        }

        ++iiter;
        Complex shift;
        if (iiter % 10 != 0) {
            shift = wilkinsonShift(a, ilast, ascale);
        } else {
            // Exceptional shift, against stagnation.
            eshift = add(eshift, shiftScaled(a[at(ilast, ilast - 1)], ascale));
            shift = eshift;
        }

        // Start the sweep below two consecutive small subdiagonal entries when there are such.
        const Complex shiftB = scaled(identityScale, shift);
        int istart = ifirst;
        Complex ctemp = sub(scaled(ascale, a[at(ifirst, ifirst)]), shiftB);
        for (int j = ilast - 1; j > ifirst; --j) {
            const Complex c = sub(scaled(ascale, a[at(j, j)]), shiftB);
            double t1 = abs1(c);
            double t2 = ascale * abs1(a[at(j + 1, j)]);
            const double tr = std::fmax(t1, t2);
            if (tr < 1.0 && tr != 0.0) {
                t1 /= tr;
                t2 /= tr;
            }
            if (abs1(a[at(j, j - 1)]) * t2 <= t1 * atol) {
                istart = j;
                ctemp = c;
                break;
            }
        }

        // The implicit single-shift sweep, chasing the bulge down to ilast.
        ComplexRotation rot = complexRotation(ctemp, scaled(ascale, a[at(istart + 1, istart)]));
        for (int j = istart; j < ilast; ++j) {
            if (j > istart) {
                rot = complexRotationWithResult(a[at(j, j - 1)], a[at(j + 1, j - 1)]);
                a[at(j, j - 1)] = rot.r;
                a[at(j + 1, j - 1)] = negligible;
            }
            rotateComplexRows(a, j, j + 1, j, rot);
            rotateComplexColumns(a, j, j + 1, std::min(j + 2, ilast), rot);
            rotateComplexColumns(v, j, j + 1, 2, rot);
        }
    }
    // Out of iterations.
    for (int j = 0; j <= ilast; ++j) {
        alpha[j] = complexNaN();
        beta[j] = complexNaN();
    }
    fillNaN(v, 9);
    return ilast + 1;
}

void triangularEigenvectors(const Complex* a, Complex* v)
{
    // Column sums of the strict upper triangle, and the norm they give, guard the solve against
    // overflow.
    double colSums[3] = {0.0, 0.0, 0.0};
    double anorm = abs1(a[at(0, 0)]);
    for (int j = 1; j < 3; ++j) {
        for (int i = 0; i < j; ++i)
            colSums[j] += abs1(a[at(i, j)]);
        anorm = std::fmax(anorm, colSums[j] + abs1(a[at(j, j)]));
    }
    const double ascale = 1.0 / std::fmax(anorm, realMin);

    for (int je = 2; je >= 0; --je) {
        // Coefficients of (acoeff·A − bcoeff·I)·x = 0, scaled to avoid underflow.
        const Complex ajj = a[at(je, je)];
        const double temp = 1.0 / std::fmax(std::fmax(abs1(ajj) * ascale, 1.0), realMin);
        const Complex salpha = scaled(ascale, scaled(temp, ajj));
        const double sbeta = temp;
        double acoeff = sbeta * ascale;
        Complex bcoeff = salpha;
        const bool lsa = std::fabs(sbeta) >= realMin && std::fabs(acoeff) < qrSmall;
        const bool lsb = abs1(salpha) >= realMin && abs1(bcoeff) < qrSmall;
        double scale = 1.0;
        if (lsa)
            scale = (qrSmall / std::fabs(sbeta)) * std::fmin(anorm, qrBig);
        if (lsb)
            scale = std::fmax(scale, (qrSmall / abs1(salpha)) * std::fmin(1.0, qrBig));
        if (lsa || lsb) {
            scale = std::fmin(scale, 1.0 / (realMin * std::fmax(std::fmax(1.0, std::fabs(acoeff)), abs1(bcoeff))));
            acoeff = lsa ? ascale * (scale * sbeta) : scale * acoeff;
            bcoeff = scaled(scale, lsb ? salpha : bcoeff);
        }
        const double acoefa = std::fabs(acoeff);
        const double bcoefa = abs1(bcoeff);
        const double dmin = std::fmax(std::fmax(eps * acoefa * anorm, eps * bcoefa), realMin);

        // Back substitution, column by column, upwards from row je − 1.
        Complex work[3] = {};
        for (int jr = 0; jr < je; ++jr)
            work[jr] = scaled(acoeff, a[at(jr, je)]);
        work[je] = {1.0, 0.0};
        for (int j = je - 1; j >= 0; --j) {
            Complex d = sub(scaled(acoeff, a[at(j, j)]), bcoeff);
            if (abs1(d) <= dmin)
                d = {dmin, 0.0};
            if (abs1(d) < 1.0 && abs1(work[j]) >= vectorBig * abs1(d)) {
                const double t = 1.0 / abs1(work[j]);
                for (int jr = 0; jr <= je; ++jr)
                    work[jr] = scaled(t, work[jr]);
            }
            work[j] = complexDivide(neg(work[j]), d);
            if (j > 0) {
                if (abs1(work[j]) > 1.0) {
                    const double t = 1.0 / abs1(work[j]);
                    if (acoefa * colSums[j] >= vectorBig * t) {
                        for (int jr = 0; jr <= je; ++jr)
                            work[jr] = scaled(t, work[jr]);
                    }
                }
                const Complex ca = scaled(acoeff, work[j]);
                for (int jr = 0; jr < j; ++jr)
                    work[jr] = add(work[jr], mul(ca, a[at(jr, j)]));
            }
        }

        // Back to the original basis through the Schur vectors 0..je, then scaled.
        Complex x[3] = {};
        for (int c = 0; c <= je; ++c) {
            for (int r = 0; r < 3; ++r)
                x[r] = add(x[r], mul(work[c], v[at(r, c)]));
        }
        double xmax = 0.0;
        for (int r = 0; r < 3; ++r)
            xmax = std::fmax(xmax, abs1(x[r]));
        const double f = xmax > realMin ? 1.0 / xmax : 0.0;
        for (int r = 0; r < 3; ++r)
            v[at(r, je)] = xmax > realMin ? scaled(f, x[r]) : Complex{};
    }
}

int complexEigenQZ(Complex* a, Complex* alpha, Complex* beta, Complex* v)
{
    double anrm = 0.0;
    for (int k = 0; k < 9; ++k) {
        const double m = scaledHypot(a[k].re, a[k].im);
        if (std::isnan(m)) {
            anrm = m;
            break;
        }
        anrm = std::fmax(anrm, m);
    }
    if (!std::isfinite(anrm)) {
        fillNaN(alpha, 3);
        fillNaN(beta, 3);
        fillNaN(v, 9);
        return 0;
    }
    // Bring the entries into a range where the iteration neither overflows nor loses accuracy.
    double anrmto = anrm;
    if (anrm > 0.0 && anrm < scaleLow)
        anrmto = scaleLow;
    else if (anrm > scaleHigh)
        anrmto = scaleHigh;
    const bool rescaled = anrmto != anrm;
    if (rescaled)
        scaleComplexMatrix(anrm, anrmto, a);

    int ilo = 0;
    int ihi = 2;
    int swapWith[3];
    balanceByPermutation(a, ilo, ihi, swapWith);

    for (int k = 0; k < 9; ++k)
        v[k] = {};
    v[at(0, 0)] = v[at(1, 1)] = v[at(2, 2)] = {1.0, 0.0};
    if (ilo == 0 && ihi == 2) {
        // Upper Hessenberg form: one rotation zeroes a(2, 0).
        const ComplexRotation rot = complexRotationWithResult(a[at(1, 0)], a[at(2, 0)]);
        a[at(1, 0)] = rot.r;
        a[at(2, 0)] = {};
        rotateComplexRows(a, 1, 2, 1, rot);
        rotateComplexColumns(a, 1, 2, 2, rot);
        rotateComplexColumns(v, 1, 2, 2, rot);
    }

    const int status = complexQZIteration(a, ilo, ihi, alpha, beta, v);
    if (status != 0)
        return status;
    triangularEigenvectors(a, v);
    // Undo the balancing permutations on the rows of v.
    for (int i = ilo - 1; i >= 0; --i)
        swapRows(v, i, swapWith[i], 0);
    for (int i = ihi + 1; i < 3; ++i)
        swapRows(v, i, swapWith[i], 0);
    for (int c = 0; c < 3; ++c) {
        double largest = 0.0;
        for (int r = 0; r < 3; ++r)
            largest = std::fmax(largest, abs1(v[at(r, c)]));
        if (largest >= scaleLow) {
            for (int r = 0; r < 3; ++r)
                v[at(r, c)] = complexDivideByReal(v[at(r, c)], largest);
        }
    }
    if (rescaled)
        scaleComplexValues(anrmto, anrm, alpha, 3);
    return 0;
}
