#pragma once
// The real scalar routines under the 3 × 3 eigen decomposition: overflow-safe norms, Householder
// reflectors, plane rotations of matrix rows and the standard form of a real 2 × 2 Schur block.

// sqrt(a² + b²) without overflow or harmful underflow; NaN when either is NaN, even beside an Inf.
double scaledHypot(double a, double b);

// Euclidean norm of x[start], …, x[start + n − 1] by a scaled sum of squares (start scale realMin):
// 0 for n < 1, |x[start]| for n = 1.
double scaledNorm2(int n, const double* x, int start = 0);

// Householder reflector H = I − τ·v·vᵀ of order n with H·(α, x) = (β, 0): x holds the n − 1 values
// below α and becomes v below its leading 1, α becomes β. Returns τ; 0 (nothing changed) when x is
// already zero or n < 1.
double generateReflector(int n, double& alpha, double* x);

// Applies a plane rotation to two rows of a column-major 3 × 3 matrix over n columns: p and q are
// the positions of the rows' first elements, each row stepping by 3. p' = cs·p + sn·q and
// q' = cs·q − sn·p.
void rotateRows3(int n, double* m, int p, int q, double cs, double sn);

// The same on two columns: p and q are the positions of their first elements, stepping by 1.
void rotateColumns3(int n, double* m, int p, int q, double cs, double sn);

// The 2 × 2 block [a b; c d] brought by the rotation [cs sn; −sn cs] to upper triangular form
// when its eigenvalues are real, else to the standard form a = d, b·c < 0.
struct Schur2x2
{
    double rt1r = 0.0;
    double rt1i = 0.0;
    double rt2r = 0.0;
    double rt2i = 0.0;
    double cs = 1.0;
    double sn = 0.0;
};
Schur2x2 standardizeSchur2x2(double& a, double& b, double& c, double& d);
