#pragma once
// A kernel array of doubles for the tests, freed with its holder, and the sample numbers a kernel
// call takes.
#include "numarray.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

struct Array
{
    explicit Array(const std::vector<double>& values = {}, int32_t dimensionCount = 1)
    {
        createNumArray(&a, dimensionCount);
        resizeNumArray(a, {int32_t(values.size())}, sizeof(double));
        std::copy(values.begin(), values.end(), numArrayData<double>(a));
    }
    // The given sizes, the values in column-major order.
    Array(const std::vector<double>& values, std::initializer_list<int32_t> sizes)
    {
        createNumArray(&a, int32_t(sizes.size()));
        resizeNumArray(a, sizes, sizeof(double));
        std::copy(values.begin(), values.end(), numArrayData<double>(a));
    }
    ~Array() { freeNumArray(&a); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    std::vector<double> values() const
    {
        const double* d = numArrayData<double>(a);
        return std::vector<double>(d, d + numArrayCount(a));
    }
    int32_t size(int dimension) const { return a->sizes[dimension]; }
    std::vector<int32_t> sizes() const { return std::vector<int32_t>(a->sizes, a->sizes + a->dimensionCount); }

    NumArray* a = nullptr;
};

// The sample numbers offset + 1 … offset + n.
inline std::vector<double> samplePositions(size_t n, double offset = 0)
{
    std::vector<double> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = offset + double(i + 1);
    return p;
}
