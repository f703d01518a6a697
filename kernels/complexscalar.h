#pragma once
// Complex values as the kernels store them (real part first) and the complex scalar routines of
// the eigen decomposition: division, principal square root, safe plane rotations and scaling.

struct Complex
{
    double re = 0.0;
    double im = 0.0;
};

// a / b by cases that keep exact zeros and special values: a zero imaginary or real part of b
// divides part by part, otherwise Smith's scaled form (the equal-magnitude case halves by sign).
Complex complexDivide(Complex a, Complex b);

// z divided by the real d, a part that is exactly 0 staying 0.
Complex complexDivideByReal(Complex z, double d);

// Principal square root in place; the negative real axis maps to +i·sqrt(|Re|) whatever the
// sign of the zero imaginary part.
void complexSqrt(Complex& z);

// Plane rotation [cs sn; −conj(sn) cs] with real cs that maps (f, g) to (r, 0), safe against
// overflow and underflow.
struct ComplexRotation
{
    double cs = 1.0;
    Complex sn;
    Complex r;
};
ComplexRotation complexRotationWithResult(Complex f, Complex g);
// The same rotation for callers that only apply it (r is left as computed).
ComplexRotation complexRotation(Complex f, Complex g);

// Multiplies the n values by cto / cfrom in steps that never overflow or underflow on the way;
// a bound that is not finite gives the plain quotient.
void scaleComplexValues(double cfrom, double cto, Complex* values, int n);
// The same on the 9 elements of a 3 × 3 matrix.
void scaleComplexMatrix(double cfrom, double cto, Complex* a);
