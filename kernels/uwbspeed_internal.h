#pragma once
// Internal stages of the speed from UWB positions; only the kernel and its tests use them.
#include <cstddef>

namespace UwbSpeed {

// Samples that the zero-phase filter reflects at each end; it needs one more than that.
constexpr size_t reflection = 15;
constexpr size_t minimumPositions = reflection + 2;

// The fifth-order low-pass over e[0 … n − 1] (n ≥ 5) in transposed direct form II, starting from
// the state z.
void filterButterworth5(const double* e, size_t n, const double z[5], double* out);

// Forward and backward pass of the low-pass over v (n ≥ 16) extended by odd reflection at both ends,
// each pass started in the steady state of its first value.
void zeroPhaseLowPass(const double* v, size_t n, double* out);

// Direction of the step (dx, dy) in degrees from +x towards +y, 0 to below 360.
double stepHeading(double dx, double dy);

}
