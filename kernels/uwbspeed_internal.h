#pragma once
// Internal stages of the speed from UWB positions; only the kernel and its tests use them.
#include <cstddef>

namespace UwbSpeed {

// Samples that the zero-phase filter reflects at each end; it needs one more than that.
constexpr size_t reflection = 15;
constexpr size_t minimumPositions = reflection + 2;

// Forward and backward pass of the low-pass over v (n ≥ 16) extended by odd reflection at both ends,
// each pass started in the steady state of its first value. work holds n + 2 × reflection values;
// out may be v or work.
void zeroPhaseLowPass(const double* v, size_t n, double* out, double* work);

// Direction of the step (dx, dy) in degrees from +x towards +y, 0 to 360 (360 itself only by rounding
// just below the +x axis).
double stepHeading(double dx, double dy);

}
