#pragma once
// Plain complex arithmetic on Complex, spelled out part by part so that every routine rounds the
// same way.
#include "complexscalar.h"

#include <cmath>

namespace ComplexArith {
inline Complex add(Complex a, Complex b)
{
    return {a.re + b.re, a.im + b.im};
}

inline Complex sub(Complex a, Complex b)
{
    return {a.re - b.re, a.im - b.im};
}

inline Complex mul(Complex a, Complex b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

inline Complex scaled(double s, Complex z)
{
    return {s * z.re, s * z.im};
}

inline Complex conj(Complex z)
{
    return {z.re, -z.im};
}

inline Complex neg(Complex z)
{
    return {-z.re, -z.im};
}

// |Re| + |Im|, the cheap modulus the iterations test against.
inline double abs1(Complex z)
{
    return std::fabs(z.re) + std::fabs(z.im);
}

inline bool isZero(Complex z)
{
    return z.re == 0.0 && z.im == 0.0;
}
}
