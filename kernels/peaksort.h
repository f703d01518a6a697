#pragma once
// The stable sort of the peak search: values with their 1-based input positions.
#include <cstddef>
#include <cstdint>
#include <vector>

// The 1-based positions of values[0 … n − 1] from the highest value down; equal values keep their
// input order and NaN values come last, also in input order.
std::vector<int32_t> descendingOrder(const double* values, size_t n);

// Sorts values in place in that order and returns the positions.
std::vector<int32_t> sortDescendingWithPositions(std::vector<double>& values);
