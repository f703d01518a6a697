#include "realschur3.h"

#include "linalgconstants.h"
#include "realscalar.h"

#include <cmath>

using namespace LinAlg;

void reduceToHessenberg3(double* a, double* tau)
{
    // One reflector, on rows 1 and 2 of column 0; the one for column 1 has order 1 and is I.
    double alpha = a[at(1, 0)];
    tau[0] = generateReflector(2, alpha, &a[at(2, 0)]);
    tau[1] = 0.0;
    const double v = a[at(2, 0)];
    const double t = tau[0];
    // From the right: columns 1 and 2 of every row.
    for (int r = 0; r < 3; ++r) {
        const double w = a[at(r, 1)] + a[at(r, 2)] * v;
        a[at(r, 1)] += w * -t;
        a[at(r, 2)] += w * (-t * v);
    }
    // From the left: rows 1 and 2 of columns 1 and 2.
    for (int c = 1; c < 3; ++c) {
        const double w = a[at(1, c)] + v * a[at(2, c)];
        const double s = -t * w;
        a[at(1, c)] += s;
        a[at(2, c)] += v * s;
    }
    a[at(1, 0)] = alpha;
}

void formHessenbergQ3(const double* a, const double* tau, double* q)
{
    const double v = a[at(2, 0)];
    const double t = tau[0];
    const double qv = -t * v;
    q[at(0, 0)] = 1.0;
    q[at(1, 0)] = 0.0;
    q[at(2, 0)] = 0.0;
    q[at(0, 1)] = 0.0;
    q[at(1, 1)] = 1.0 - t;
    q[at(2, 1)] = v * -t;
    q[at(0, 2)] = 0.0;
    q[at(1, 2)] = qv;
    q[at(2, 2)] = 1.0 + v * qv;
}

namespace {
// Whether the subdiagonal entry h(k, k − 1) is negligible against its neighbours.
bool negligibleSubdiagonal(const double* h, int k)
{
    const double sub = std::fabs(h[at(k, k - 1)]);
    if (sub <= qrSmall)
        return true;
    double tst = std::fabs(h[at(k - 1, k - 1)]) + std::fabs(h[at(k, k)]);
    if (tst == 0.0) {
        if (k > 1)
            tst += std::fabs(h[at(k - 1, k - 2)]);
        if (k < 2)
            tst += std::fabs(h[at(k + 1, k)]);
    }
    if (!(sub <= eps * tst))
        return false;
    const double sup = std::fabs(h[at(k - 1, k)]);
    const double ab = std::fmax(sub, sup);
    const double ba = std::fmin(sub, sup);
    const double diff = std::fabs(h[at(k - 1, k - 1)] - h[at(k, k)]);
    const double hkk = std::fabs(h[at(k, k)]);
    const double aa = std::fmax(hkk, diff);
    const double bb = std::fmin(hkk, diff);
    const double s = aa + ab;
    // fmax takes qrSmall when the product is NaN.
    return ba * (ab / s) <= std::fmax(qrSmall, eps * (bb * (aa / s)));
}

struct Shifts
{
    double rt1r = 0.0;
    double rt1i = 0.0;
    double rt2r = 0.0;
    double rt2i = 0.0;
};

// The eigenvalues of the 2 × 2 [h11 h12; h21 h22]; of a real pair only the one nearer to h22,
// twice.
Shifts shiftsOf(double h11, double h12, double h21, double h22)
{
    Shifts sh;
    const double s = std::fabs(h11) + std::fabs(h12) + std::fabs(h21) + std::fabs(h22);
    if (s == 0.0)
        return sh;
    h11 /= s;
    h21 /= s;
    h12 /= s;
    h22 /= s;
    const double tr = (h11 + h22) / 2.0;
    const double det = (h11 - tr) * (h22 - tr) - h12 * h21;
    const double rtdisc = std::sqrt(std::fabs(det));
    if (det >= 0.0) {
        sh.rt1r = tr * s;
        sh.rt2r = sh.rt1r;
        sh.rt1i = rtdisc * s;
        sh.rt2i = -sh.rt1i;
    } else {
        const double plus = tr + rtdisc;
        const double minus = tr - rtdisc;
        sh.rt1r = (std::fabs(plus - h22) <= std::fabs(minus - h22) ? plus : minus) * s;
        sh.rt2r = sh.rt1r;
    }
    return sh;
}

// Applies I − t1·v·vᵀ with v = (1, v2, v3) (v3 unused when order is 2) at rows/columns k…
void applyLeft(double* m, int k, int order, double t1, double v2, double v3, int firstColumn)
{
    const double t2 = t1 * v2;
    const double t3 = t1 * v3;
    for (int j = firstColumn; j < 3; ++j) {
        double sum = m[at(k, j)] + v2 * m[at(k + 1, j)];
        if (order == 3)
            sum += v3 * m[at(k + 2, j)];
        m[at(k, j)] -= sum * t1;
        m[at(k + 1, j)] -= sum * t2;
        if (order == 3)
            m[at(k + 2, j)] -= sum * t3;
    }
}

void applyRight(double* m, int k, int order, double t1, double v2, double v3)
{
    const double t2 = t1 * v2;
    const double t3 = t1 * v3;
    for (int j = 0; j < 3; ++j) {
        double sum = m[at(j, k)] + v2 * m[at(j, k + 1)];
        if (order == 3)
            sum += v3 * m[at(j, k + 2)];
        m[at(j, k)] -= sum * t1;
        m[at(j, k + 1)] -= sum * t2;
        if (order == 3)
            m[at(j, k + 2)] -= sum * t3;
    }
}

// One Francis double-shift step on the whole 3 × 3 Hessenberg h, accumulated into z.
void francisStep(double* h, double* z, const Shifts& sh)
{
    const double h00 = h[at(0, 0)];
    const double s = std::fabs(h00 - sh.rt2r) + std::fabs(sh.rt2i) + std::fabs(h[at(1, 0)]);
    const double h21s = h[at(1, 0)] / s;
    double v[3];
    v[0] = h21s * h[at(0, 1)] + (h00 - sh.rt1r) * ((h00 - sh.rt2r) / s) - sh.rt1i * (sh.rt2i / s);
    v[1] = h21s * (h00 + h[at(1, 1)] - sh.rt1r - sh.rt2r);
    v[2] = h21s * h[at(2, 1)];
    const double norm = std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]);
    v[0] /= norm;
    v[1] /= norm;
    v[2] /= norm;
    // The bulge: a reflector of order 3 from the first column of the double-shift polynomial.
    double t1 = generateReflector(3, v[0], &v[1]);
    applyLeft(h, 0, 3, t1, v[1], v[2], 0);
    applyRight(h, 0, 3, t1, v[1], v[2]);
    applyRight(z, 0, 3, t1, v[1], v[2]);
    // Chasing it off: a reflector of order 2 on rows 1 and 2 restores the Hessenberg form.
    v[0] = h[at(1, 0)];
    v[1] = h[at(2, 0)];
    t1 = generateReflector(2, v[0], &v[1]);
    h[at(1, 0)] = v[0];
    h[at(2, 0)] = 0.0;
    applyLeft(h, 1, 2, t1, v[1], 0.0, 1);
    applyRight(h, 1, 2, t1, v[1], 0.0);
    applyRight(z, 1, 2, t1, v[1], 0.0);
}

constexpr int maxIterationsPerBlock = 31;
}

int hessenbergQR3(double* h, double* z)
{
    // The reduction leaves its reflector below the subdiagonal.
    h[at(2, 0)] = 0.0;
    int i = 2;
    while (i >= 0) {
        int l = 0;
        bool converged = false;
        for (int its = 0; its < maxIterationsPerBlock; ++its) {
            int k = i;
            while (k > l && !negligibleSubdiagonal(h, k))
                --k;
            l = k;
            if (l > 0)
                h[at(l, l - 1)] = 0.0;
            if (l >= i - 1) {
                converged = true;
                break;
            }
            // A block of more than two rows is the whole matrix: l = 0, i = 2.
            Shifts sh;
            if (its == 10) {
                const double s = std::fabs(h[at(1, 0)]) + std::fabs(h[at(2, 1)]);
                const double h11 = 0.75 * s + h[at(0, 0)];
                sh = shiftsOf(h11, -0.4375 * s, s, h11);
            } else if (its == 20) {
                const double s = std::fabs(h[at(2, 1)]) + std::fabs(h[at(1, 0)]);
                const double h11 = 0.75 * s + h[at(2, 2)];
                sh = shiftsOf(h11, -0.4375 * s, s, h11);
            } else {
                sh = shiftsOf(h[at(1, 1)], h[at(1, 2)], h[at(2, 1)], h[at(2, 2)]);
            }
            francisStep(h, z, sh);
        }
        if (!converged)
            return i + 1;
        if (l == i - 1) {
            // A 2 × 2 block: its standard form, and the same rotation on the rest of h and on z.
            const Schur2x2 r = standardizeSchur2x2(h[at(i - 1, i - 1)], h[at(i - 1, i)], h[at(i, i - 1)], h[at(i, i)]);
            if (i < 2)
                rotateRows3(2 - i, h, at(i - 1, i + 1), at(i, i + 1), r.cs, r.sn);
            rotateColumns3(i - 1, h, at(0, i - 1), at(0, i), r.cs, r.sn);
            rotateColumns3(3, z, at(0, i - 1), at(0, i), r.cs, r.sn);
        }
        i = l - 1;
    }
    return 0;
}
