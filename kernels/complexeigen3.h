#pragma once
// Eigenvalues and right eigenvectors of a complex 3 × 3 matrix (column-major) by the single-shift
// complex QZ iteration with the identity as the second matrix.
#include "complexscalar.h"

// Eigenvalue k is alpha[k] / beta[k] and column k of v its eigenvector, each column scaled to a
// largest |Re| + |Im| of 1. a is overwritten. Returns 0, or the 1-based index at which the
// iteration did not converge; then the unconverged alpha and beta and all of v are NaN. A matrix
// with Inf or NaN gives NaN alpha, beta and v.
int complexEigenQZ(Complex* a, Complex* alpha, Complex* beta, Complex* v);

// The QZ iteration on the upper Hessenberg a, active in rows and columns ilo..ihi (0-based):
// a becomes upper triangular, v is multiplied from the right by the same unitary
// transformations, alpha gets the diagonal and beta 1. Returns 0 or the 1-based failing index.
int complexQZIteration(Complex* a, int ilo, int ihi, Complex* alpha, Complex* beta, Complex* v);

// Replaces column k of v by v times the eigenvector of the upper triangular a for a(k, k), each
// scaled to a largest |Re| + |Im| of 1.
void triangularEigenvectors(const Complex* a, Complex* v);
