#pragma once
// A 3 × 3 linear system solved by elimination with partial pivoting in one fixed order of
// operations, which the stored calibration and compensation results were made with.

// Solves m·o = r, m column by column; m is overwritten by its factors. No singularity test: a zero
// pivot gives non-finite values.
void solvePivoted3(double m[9], const double r[3], double o[3]);
