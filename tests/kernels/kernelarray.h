#pragma once
// A kernel array of doubles for the tests, freed with its holder.
#include "numarray.h"

#include <algorithm>
#include <vector>

struct Array
{
    explicit Array(const std::vector<double>& values = {}, int32_t dimensionCount = 1)
    {
        createNumArray(&a, dimensionCount);
        resizeNumArray(a, {int32_t(values.size())}, sizeof(double));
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

    NumArray* a = nullptr;
};
