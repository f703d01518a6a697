#pragma once
// Eigenvalues and eigenvectors of a real 3 × 3 matrix, with complex results: a symmetric matrix
// by the real Schur form, any other by the complex QZ iteration.
#include "complexscalar.h"

// a, v and d are column-major 3 × 3. Column k of v is the eigenvector of d(k, k); d is zero off
// its diagonal. The eigenvalues are not sorted: they come in the order the chosen path leaves
// them. A matrix with Inf or NaN gives v all NaN and NaN on the diagonal of d.
void eigenDecompose3(const double* a, Complex* v, Complex* d);

// Brings a real Schur form t (held as complex) to complex upper triangular form: each 2 × 2 block
// with a complex pair is rotated so that its subdiagonal entry becomes 0, and u is multiplied from
// the right by the same unitary rotations.
void triangulariseSchurBlocks3(Complex* t, Complex* u);
