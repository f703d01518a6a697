/*
 * Computes norms, reflectors and rotations on plain doubles and strided arrays, returning results
 * through the reference arguments. generateReflector takes the length of x from scaledNorm2 and
 * joins it to alpha through scaledHypot, which also normalises one of the rotations in
 * standardizeSchur2x2. That function changes only the four entries of its block; its cs and sn are
 * for the caller to apply elsewhere with rotateRows3 and rotateColumns3.
 */
#include "realscalar.h"

#include "linalgconstants.h"

#include <cmath>

using namespace LinAlg;

double scaledHypot(double a, double b)
{
    const double x = std::fabs(a);
    const double y = std::fabs(b);
    if (y > x) {
        const double r = x / y;
        // The larger magnitude is factored out, so r is at most 1 and its square cannot overflow.
        return y * std::sqrt(r * r + 1.0);
    }
    if (x > y) {
        const double r = y / x;
        return x * std::sqrt(r * r + 1.0);
    }
    // Equal, or unordered because one of them is NaN.
    if (std::isnan(y))
        return y;
    // Equal values end here, so 0/0 and Inf/Inf are never formed; a NaN in x passes through the
    // product.
    return x * sqrt2;
}

double scaledNorm2(int n, const double* x, int start)
{
    if (n < 1)
        return 0.0;
    if (n == 1)
        return std::fabs(x[start]);
    double scale = realMin;
    double ssq = 0.0;
    for (int k = start; k < start + n; ++k) {
        const double t = std::fabs(x[k]);
        if (t > scale) {
            const double r = scale / t;
            // Keeps scale² · ssq equal to the sum of squares so far. For 3 and 4, scale 3 and ssq
            // 1 become scale 4 and ssq 1 + 0.5625, giving 4 · 1.25 = 5.
            ssq = 1.0 + ssq * (r * r);
            scale = t;
        } else {
            const double r = t / scale;
            ssq += r * r;
        }
    }
    return scale * std::sqrt(ssq);
}

namespace {
double reflectorBeta(double alpha, double xnorm)
{
    const double h = scaledHypot(alpha, xnorm);
    // The sign opposite to alpha makes alpha − beta add magnitudes, so nothing cancels.
    return alpha >= 0.0 ? -h : h;
}
}

double generateReflector(int n, double& alpha, double* x)
{
    if (n < 1)
        return 0.0;
    double xnorm = scaledNorm2(n - 1, x);
    // Order 1 also ends here, as the norm of no values is 0.
    if (xnorm == 0.0)
        return 0.0;
    double beta = reflectorBeta(alpha, xnorm);
    int rescaled = 0;
    // β may be tiny enough for the reciprocal below to lose accuracy: scale up first. Finite input
    // needs one round; the bound keeps overflowed (non-finite) values from looping.
    while (std::fabs(beta) < reflectorMin && rescaled < 20) {
        ++rescaled;
        for (int k = 0; k < n - 1; ++k)
            x[k] *= reflectorScale;
        beta *= reflectorScale;
        alpha *= reflectorScale;
    }
    if (rescaled > 0) {
        // Taken afresh from the scaled x; the beta scaled in the loop only decided when to stop.
        xnorm = scaledNorm2(n - 1, x);
        beta = reflectorBeta(alpha, xnorm);
    }
    // For alpha = 3 and x = (4), beta is −5, tau 1.6 and f 1/8, so v becomes 0.5.
    const double tau = (beta - alpha) / beta;
    const double f = 1.0 / (alpha - beta);
    for (int k = 0; k < n - 1; ++k)
        x[k] *= f;
    // tau and v are ratios that the common scaling leaves alone, so only beta is scaled back, once
    // per round.
    for (int k = 0; k < rescaled; ++k)
        beta *= reflectorMin;
    alpha = beta;
    return tau;
}

namespace {
void rotatePair(int n, double* m, int p, int q, int stride, double cs, double sn)
{
    for (int k = 0; k < n; ++k, p += stride, q += stride) {
        // t holds the new p value because the next line still needs the old m[p].
        const double t = cs * m[p] + sn * m[q];
        m[q] = cs * m[q] - sn * m[p];
        m[p] = t;
    }
}
}

void rotateRows3(int n, double* m, int p, int q, double cs, double sn)
{
    rotatePair(n, m, p, q, 3, cs, sn);
}

void rotateColumns3(int n, double* m, int p, int q, double cs, double sn)
{
    rotatePair(n, m, p, q, 1, cs, sn);
}

Schur2x2 standardizeSchur2x2(double& a, double& b, double& c, double& d)
{
    Schur2x2 r;
    if (c == 0.0) {
        // Already upper triangular.
    } else if (b == 0.0) {
        // Swap rows and columns.
        r.cs = 0.0;
        r.sn = 1.0;
        const double t = d;
        d = a;
        a = t;
        b = -c;
        c = 0.0;
    } else if (a - d == 0.0 && std::signbit(b) != std::signbit(c)) {
        // Already in standard form with a complex pair.
    } else {
        const double temp = a - d;
        double p = 0.5 * temp;
        const double bcmax = std::fmax(std::fabs(b), std::fabs(c));
        const double bcmis = std::fmin(std::fabs(b), std::fabs(c)) * std::copysign(1.0, b) * std::copysign(1.0, c);
        const double scale = std::fmax(std::fabs(p), bcmax);
        // bcmax · bcmis equals b·c, so z is (p² + b·c) / scale and its sign tells real from
        // complex eigenvalues.
        double z = (p / scale) * p + (bcmax / scale) * bcmis;
        if (z >= standardizeTol) {
            // Real eigenvalues: upper triangular form.
            z = p + std::copysign(std::sqrt(scale) * std::sqrt(z), p);
            // z has the sign of p, so the sum above does not cancel. [4 1; 2 3] gives z = 2 and
            // the diagonal 5, 2.
            a = d + z;
            d = d - (bcmax / z) * bcmis;
            const double tau = scaledHypot(c, z);
            r.cs = z / tau;
            r.sn = c / tau;
            b = b - c;
            c = 0.0;
        } else {
            // Complex or nearly equal real eigenvalues: make the diagonal entries equal.
            const double sigma = b + c;
            // Not zero: sigma and temp both 0 would mean equal diagonals and opposite signs, a
            // case taken earlier.
            const double tau = scaledHypot(sigma, temp);
            r.cs = std::sqrt(0.5 * (1.0 + std::fabs(sigma) / tau));
            r.sn = -(p / (tau * r.cs)) * std::copysign(1.0, sigma);
            const double aa = a * r.cs + b * r.sn;
            const double bb = -a * r.sn + b * r.cs;
            const double cc = c * r.cs + d * r.sn;
            const double dd = -c * r.sn + d * r.cs;
            a = aa * r.cs + cc * r.sn;
            b = bb * r.cs + dd * r.sn;
            c = -aa * r.sn + cc * r.cs;
            d = -bb * r.sn + dd * r.cs;
            // Rounding can leave a and d slightly apart; the mean makes them exactly equal.
            const double mean = 0.5 * (a + d);
            a = mean;
            d = mean;
            if (c != 0.0) {
                if (b != 0.0) {
                    if (std::signbit(b) == std::signbit(c)) {
                        // A real pair after all: split it into upper triangular form.
                        const double sab = std::sqrt(std::fabs(b));
                        const double sac = std::sqrt(std::fabs(c));
                        p = std::copysign(sab * sac, c);
                        const double tau2 = 1.0 / std::sqrt(std::fabs(b + c));
                        a = mean + p;
                        d = mean - p;
                        b = b - c;
                        c = 0.0;
                        const double cs1 = sab * tau2;
                        const double sn1 = sac * tau2;
                        // Joins the second rotation to the first; t keeps the old r.cs for the
                        // next line.
                        const double t = r.cs * cs1 - r.sn * sn1;
                        r.sn = r.cs * sn1 + r.sn * cs1;
                        r.cs = t;
                    }
                } else {
                    // A quarter turn moves the entry above the diagonal; the equal diagonal
                    // entries stay as they are.
                    b = -c;
                    c = 0.0;
                    const double t = r.cs;
                    r.cs = -r.sn;
                    r.sn = t;
                }
            }
        }
    }
    r.rt1r = a;
    r.rt2r = d;
    if (c != 0.0) {
        // Separate roots keep the product b·c from overflowing. With b = −4 and c = 1 the
        // imaginary parts are ±2.
        r.rt1i = std::sqrt(std::fabs(b)) * std::sqrt(std::fabs(c));
        r.rt2i = -r.rt1i;
    }
    return r;
}
