#pragma once
// Real Schur form of a real 3 × 3 matrix (column-major): Householder reduction to upper Hessenberg
// form and the double-shift QR iteration with Schur vectors.

// Reduces a to upper Hessenberg form in place; the reflector vectors stay below the subdiagonal,
// their factors go to tau (the second is always 0 at this size).
void reduceToHessenberg3(double* a, double* tau);

// The orthogonal q with qᵀ·A·q = H from the output of reduceToHessenberg3.
void formHessenbergQ3(const double* a, const double* tau, double* q);

// Runs the double-shift QR iteration on the Hessenberg h (anything below the subdiagonal is
// ignored) until it is in real Schur form, with 1 × 1 blocks and standardised 2 × 2 blocks, and
// multiplies z from the right by the same orthogonal transformations. Returns 0, or the 1-based
// index of the row whose block did not converge within 31 iterations (h and z hold the partial
// result then).
int hessenbergQR3(double* h, double* z);
