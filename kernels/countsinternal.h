#pragma once
// Internal: the stages of the counts kernel, open to its tests only. Not for callers.
#include <cstddef>

// The order-16 recursive filter of the counts kernel on x, in place, from a zero state.
void countsRecursiveFilter(double* x, size_t n);
