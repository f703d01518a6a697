#pragma once
// Internal stages of the ellipsoid fit; only the kernel and its tests use them.
#include "complexscalar.h"
#include "numarray.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace EllipsoidFit {

// A sample is kept for the second fit when its distance from the first centre lies less than this
// (in the unit of the samples) from the mean distance.
constexpr double inlierBand = 4.0;

// target gets the element count of source (as a one-dimensional array) and each element squared.
void squareElements(const NumArray* source, NumArray* target);

// Deletes from the one-dimensional array every element whose mask byte is 1, keeping the order of
// the others; elements beyond the end of the mask are kept.
void removeMaskedElements(NumArray* array, const NumArray* mask);

// One least-squares fit of the rows of p (rows × 3, column by column): the quadric's coefficients,
// its centre, and the complex semi-axes with their complex directions (column k of eigenvectors
// belongs to radii[k]). Fewer than 9 rows give coefficients 0.0 and NaN elsewhere, as no rows do.
void fitEllipsoidPass(const NumArray* p, double centre[3], Complex radii[3], Complex eigenvectors[9],
                      double coefficients[9]);

// The 0-based positions i, ascending, with inlierBand > |mean − distances[i]|, the mean summed in
// position order. A NaN difference is not kept.
std::vector<int32_t> inlierPositions(const double* distances, size_t n);

}
