/*
 * Complex scalar routines that choose their branch by exact zeros, relative size or range of the
 * parts, so that intermediate values stay representable. None keeps state between calls: results
 * are returned or, for the root and the scalers, written over the argument. The rotation first
 * brings f and g into a middle range together; cs and sn depend only on their ratio, so r alone
 * has to be scaled back.
 */
#include "complexscalar.h"

#include "complexarith.h"
#include "linalgconstants.h"
#include "nonfinite.h"
#include "realscalar.h"

#include <cmath>

using namespace LinAlg;
using namespace ComplexArith;

Complex complexDivide(Complex a, Complex b)
{
    const double ar = a.re;
    const double ai = a.im;
    const double br = b.re;
    const double bi = b.im;
    // Real divisor. The literal zeros keep 0/0 out of the result: 1 / 0 gives {inf, 0}, not a NaN
    // imaginary part.
    if (bi == 0.0) {
        if (ai == 0.0)
            return {ar / br, 0.0};
        if (ar == 0.0)
            return {0.0, ai / br};
        return {ar / br, ai / br};
    }
    // Imaginary divisor: (4 + 2i) / 2i gives {2/2, -(4/2)} = 1 - 2i.
    if (br == 0.0) {
        if (ar == 0.0)
            return {ai / bi, 0.0};
        if (ai == 0.0)
            return {0.0, -(ar / bi)};
        return {ai / bi, -(ar / bi)};
    }
    const double abr = std::fabs(br);
    const double abi = std::fabs(bi);
    // The ratio s stays below 1 in magnitude and no part of b is squared, so large divisors do not
    // overflow.
    if (abr > abi) {
        const double s = bi / br;
        const double d = br + s * bi;
        return {(ar + s * ai) / d, (ai - s * ar) / d};
    }
    if (abr == abi) {
        // The halves stand for |b|² = 2·abr²: (3 + i) / (1 - i) has sr = 0.5, si = -0.5 and gives
        // 1 + 2i.
        const double sr = br > 0.0 ? 0.5 : -0.5;
        const double si = bi > 0.0 ? 0.5 : -0.5;
        return {(ar * sr + ai * si) / abr, (ai * sr - ar * si) / abr};
    }
    const double s = br / bi;
    const double d = bi + s * br;
    return {(s * ar + ai) / d, (s * ai - ar) / d};
}

Complex complexDivideByReal(Complex z, double d)
{
    return {z.re == 0.0 ? z.re : z.re / d, z.im == 0.0 ? z.im : z.im / d};
}

void complexSqrt(Complex& z)
{
    const double xr = z.re;
    const double xi = z.im;
    if (xi == 0.0) {
        z = xr < 0.0 ? Complex{0.0, std::sqrt(-xr)} : Complex{std::sqrt(xr), 0.0};
        return;
    }
    if (xr == 0.0) {
        if (xi < 0.0) {
            const double t = std::sqrt(-xi * 0.5);
            z = {t, -t};
        } else {
            const double t = std::sqrt(xi * 0.5);
            z = {t, t};
        }
        return;
    }
    if (std::isnan(xr) || std::isnan(xi)) {
        z = {numNaN, numNaN};
        return;
    }
    // Must precede the test of xr, so that two infinite parts end here with a real part of +inf.
    if (std::isinf(xi)) {
        z = {std::fabs(xi), xi};
        return;
    }
    if (std::isinf(xr)) {
        z = xr > 0.0 ? Complex{xr, 0.0} : Complex{0.0, xi * -xr};
        return;
    }
    const double a = std::fabs(xr);
    const double b = std::fabs(xi);
    double rho;
    if (a > quarterMax || b > quarterMax) {
        // Halve first so that |z| + |Re| cannot overflow.
        const double ha = a * 0.5;
        const double h = scaledHypot(ha, b * 0.5);
        // h is |z| / 2, so this is sqrt(h + ha) with the sum never formed.
        rho = h > ha ? std::sqrt(h) * std::sqrt(ha / h + 1.0) : std::sqrt(h) * sqrt2;
    } else {
        rho = std::sqrt((scaledHypot(a, b) + a) * 0.5);
    }
    // rho is the larger part of the root and the other follows by division, which avoids
    // subtracting nearly equal numbers. 3 + 4i gives rho = 2 and 2 + i; -3 + 4i gives 1 + 2i.
    if (xr > 0.0)
        z = {rho, xi / rho * 0.5};
    else
        z = {b / rho * 0.5, xi < 0.0 ? -rho : rho};
}

namespace {
double maxPart(Complex z)
{
    // fmax drops a single NaN, so a finite result does not prove both parts are numbers.
    return std::fmax(std::fabs(z.re), std::fabs(z.im));
}

// Powers of rotSafeMin or rotSafeMax needed on the way are never more than a handful for finite
// input; the bound keeps non-finite input from looping.
constexpr int maxRescales = 20;
}

ComplexRotation complexRotationWithResult(Complex f, Complex g)
{
    ComplexRotation rot;
    double scale = std::fmax(maxPart(f), maxPart(g));
    Complex fs = f;
    Complex gs = g;
    // Signed count of rescalings, positive for down and negative for up.
    int count = 0;
    if (scale >= rotSafeMax) {
        do {
            ++count;
            fs = scaled(rotSafeMin, fs);
            gs = scaled(rotSafeMin, gs);
            scale *= rotSafeMin;
        } while (scale >= rotSafeMax && count < maxRescales);
    } else if (scale <= rotSafeMin) {
        // Without this exit, f = g = 0 would be scaled up in vain, as scale stays 0.
        if ((g.re == 0.0 && g.im == 0.0) || std::isnan(g.re) || std::isnan(g.im)) {
            rot.cs = 1.0;
            rot.r = f;
            return rot;
        }
        do {
            --count;
            fs = scaled(rotSafeMax, fs);
            gs = scaled(rotSafeMax, gs);
            scale *= rotSafeMax;
        } while (scale <= rotSafeMin && count > -maxRescales);
    }
    const double f2 = fs.re * fs.re + fs.im * fs.im;
    const double g2 = gs.re * gs.re + gs.im * gs.im;
    // Keeps an f2 that is zero or relatively tiny out of the quotient g2 / f2 below.
    if (f2 <= std::fmax(g2, 1.0) * rotTiny) {
        // f is tiny against g.
        if (f.re == 0.0 && f.im == 0.0) {
            // For g = 3 + 4i: sn = 0.6 - 0.8i and r = 5.
            rot.cs = 0.0;
            rot.r = {scaledHypot(g.re, g.im), 0.0};
            const double d = scaledHypot(gs.re, gs.im);
            rot.sn = {gs.re / d, -gs.im / d};
            return rot;
        }
        const double f2s = scaledHypot(fs.re, fs.im);
        const double g2s = std::sqrt(g2);
        rot.cs = f2s / g2s;
        Complex ff = maxPart(f) > 1.0 ? f : scaled(rotSafeMax, f);
        const double d = scaledHypot(ff.re, ff.im);
        ff = {ff.re / d, ff.im / d};
        rot.sn = mul(ff, {gs.re / g2s, -gs.im / g2s});
        // Uses the unscaled f and g, so count needs no undoing here.
        const Complex csf = scaled(rot.cs, f);
        const Complex sng = mul(rot.sn, g);
        rot.r = {csf.re + sng.re, csf.im + sng.im};
        return rot;
    }
    // Without rescaling, f = 3 and g = 4 give t = 5/3, r = 5, cs = 0.6 and sn = 0.8.
    const double t = std::sqrt(1.0 + g2 / f2);
    rot.r = scaled(t, fs);
    rot.cs = 1.0 / t;
    const double d = f2 + g2;
    rot.sn = mul({rot.r.re / d, rot.r.im / d}, {gs.re, -gs.im});
    for (; count > 0; --count)
        rot.r = scaled(rotSafeMax, rot.r);
    for (; count < 0; ++count)
        rot.r = scaled(rotSafeMin, rot.r);
    return rot;
}

ComplexRotation complexRotation(Complex f, Complex g)
{
    return complexRotationWithResult(f, g);
}

void scaleComplexValues(double cfrom, double cto, Complex* values, int n)
{
    if (!std::isfinite(cfrom) || !std::isfinite(cto)) {
        // Bounds that are not finite would never meet: take their quotient at once.
        for (int k = 0; k < n; ++k)
            values[k] = scaled(cto / cfrom, values[k]);
        return;
    }
    double cfromc = cfrom;
    double ctoc = cto;
    bool done = false;
    while (!done) {
        const double cfrom1 = cfromc * rotTiny;
        const double cto1 = ctoc * rotTiny;
        // Hides ComplexArith::mul inside this loop.
        double mul;
        // A target of 0 skips the stepping and is reached by one multiplication with 0.
        if (std::fabs(cfrom1) > std::fabs(ctoc) && ctoc != 0.0) {
            mul = rotTiny;
            cfromc = cfrom1;
        } else if (std::fabs(cto1) > std::fabs(cfromc)) {
            mul = rotHuge;
            ctoc = cto1;
        } else {
            // The bounds are now close enough for their plain quotient; cfrom is the divisor and
            // must not be 0.
            mul = ctoc / cfromc;
            done = true;
        }
        for (int k = 0; k < n; ++k)
            values[k] = scaled(mul, values[k]);
    }
}

void scaleComplexMatrix(double cfrom, double cto, Complex* a)
{
    scaleComplexValues(cfrom, cto, a, 9);
}
