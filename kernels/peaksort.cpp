#include "peaksort.h"

#include "nonfinite.h"

#include <algorithm>

// Any stable sort with the same comparison gives the same permutation, so the library's stable
// sort serves once the NaN values stand apart at the end. Sorting positions rather than
// (value, position) pairs keeps the working memory small.
std::vector<int32_t> descendingOrder(const double* values, size_t n)
{
    std::vector<int32_t> order(n);
    size_t numbers = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!isNotANumber(values[i]))
            order[numbers++] = int32_t(i + 1);
    }
    size_t nans = numbers;
    for (size_t i = 0; i < n; ++i) {
        if (isNotANumber(values[i]))
            order[nans++] = int32_t(i + 1);
    }
    std::stable_sort(order.begin(), order.begin() + std::ptrdiff_t(numbers),
                     [values](int32_t a, int32_t b) { return values[a - 1] > values[b - 1]; });
    return order;
}

std::vector<int32_t> sortDescendingWithPositions(std::vector<double>& values)
{
    std::vector<int32_t> order = descendingOrder(values.data(), values.size());
    const std::vector<double> input = values;
    for (size_t i = 0; i < order.size(); ++i)
        values[i] = input[size_t(order[i] - 1)];
    return order;
}
