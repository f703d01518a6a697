/*
 * Builds the kernels' arrays and hands each out in an owning KernelArray; the ones filled from
 * lists are sized by zeros() first, so the copy has its full room.
 */
#include "kernelarray.h"

#include <algorithm>
#include <limits>

namespace KernelArrays {

KernelArray output(int dimensionCount)
{
    NumArray* array = nullptr;
    createNumArray(&array, dimensionCount);
    return KernelArray(array);
}

KernelArray zeros(int count)
{
    // A block the array grows to is zeroed when it is allocated.
    KernelArray array = output(1);
    resizeNumArray(array.get(), { std::max(count, 0) }, sizeof(double));
    return array;
}

KernelArray fromValues(const QList<double>& values)
{
    KernelArray array = zeros(values.size());
    std::copy(values.cbegin(), values.cend(), numArrayData<double>(array.get()));
    return array;
}

KernelArray fromSampleNumbers(const QList<quint32>& sampleNumbers)
{
    KernelArray array = zeros(sampleNumbers.size());
    // The sample numbers widen to double, which holds every 32-bit value exactly.
    std::copy(sampleNumbers.cbegin(), sampleNumbers.cend(), numArrayData<double>(array.get()));
    return array;
}

int count(const KernelArray& array)
{
    if (!array || !array->elements)
        return 0;
    // The 64-bit count is capped to the int range, because callers index with int.
    const int64_t n = numArrayCount(array.get());
    return int(std::min<int64_t>(n, std::numeric_limits<int>::max()));
}

}
