#pragma once
// Magnetometer calibration: the ellipsoid that a cloud of three-axis samples lies on (centre,
// semi-axes and their directions, and the quadric), fitted twice, the second time without the
// samples far off the first fit.
#include "numarray.h"

// Readies the non-finite constants; run it before the first fit.
void fitEllipsoidInitialize();

// Fits the samples x, y, z (one-dimensional, of one length). Samples (0, 0, 0) are first removed
// from the three arrays in place, so the caller's arrays may come back shorter. Outputs, from the
// second fit:
// - centre: 3 doubles, the ellipsoid's centre;
// - radii: 3 doubles, the semi-axis lengths (0.0 along an axis where the quadric is no ellipsoid);
// - eigenvectors: 9 doubles, column by column; column k is the direction of radii[k];
// - coefficients: 9 doubles a … i of a·x² + b·y² + c·z² + 2d·xy + 2e·xz + 2f·yz + 2g·x + 2h·y
//   + 2i·z = 1.
// Degenerate clouds (on a plane or a line) give non-finite, zero or meaningless values. Nothing to
// fit (fewer than 9 samples, all zero, a NaN sample, or arrays of unequal length, which are then
// left as they are) gives coefficients 0.0 and NaN everywhere else.
void fitEllipsoid(NumArray* x, NumArray* y, NumArray* z, double* centre, double* radii, double* eigenvectors,
                  double* coefficients);
