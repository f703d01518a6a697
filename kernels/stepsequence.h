#pragma once
// The evenly spaced sequence every kernel builds: first, first + step, … up to bound.
#include <vector>

// The elements of the 1 × count row from first by step to bound, the last element landing on
// bound when within 2^-51 relative. NaN step: [NaN]; zero or wrong-signed step: empty; infinite
// step: [first]. A non-finite first or bound, or a count above 2147483647, gives an empty row.
std::vector<double> makeStepSequence(double first, double step, double bound);
