#pragma once
// Ownership of the kernels' arrays: a KernelArray frees its array (block, sizes and header) on
// every path out of the scope that holds it.
#include "numarray.h"

#include <QList>

#include <memory>

struct KernelArrayRelease
{
    void operator()(NumArray* array) const { freeNumArray(&array); }
};

using KernelArray = std::unique_ptr<NumArray, KernelArrayRelease>;

namespace KernelArrays {

// An empty array of that many dimensions, for a kernel to size and fill.
KernelArray output(int dimensionCount);
// A one-dimensional array of count zeros (none for a negative count).
KernelArray zeros(int count);
KernelArray fromValues(const QList<double>& values);
KernelArray fromSampleNumbers(const QList<quint32>& sampleNumbers);
// Elements the array holds; 0 for none.
int count(const KernelArray& array);
// The element at index, which the caller has checked against count().
inline double at(const KernelArray& array, int index)
{
    return numArrayData<double>(array.get())[index];
}

}
