// Sprint detection by run length over the samples faster than the minimum speed.
#include "sprintdetection.h"

#include <vector>

namespace {
struct Sprint
{
    double values[SPRINT_COLUMNS];
};
}

void detectSprintsKernel(const NumArray* speed, double minSpeed, double minDuration, double sampleRate,
                         NumArray* sprints)
{
    const int64_t n = numArrayCount(speed);
    const double* v = numArrayData<double>(speed);
    const double period = 1.0 / sampleRate;
    std::vector<Sprint> rows;
    int64_t i = 0;
    while (i < n) {
        if (!(v[i] > minSpeed)) {
            ++i;
            continue;
        }
        const int64_t first = i;
        double highest = v[i];
        double sum = 0.0;
        for (; i < n && v[i] > minSpeed; ++i) {
            if (v[i] > highest)
                highest = v[i];
            sum += v[i];
        }
        const int64_t last = i - 1;
        const double duration = double(last - first) * period;
        if (duration < minDuration)
            continue;
        rows.push_back({{double(first + 1), double(last + 1), highest, sum / double(last - first + 1),
                         duration}});
    }
    // A one-dimensional array cannot hold the table; it gets no rows rather than a write past its end.
    const int32_t count = sprints->dimensionCount >= 2 ? int32_t(rows.size()) : 0;
    resizeNumArray(sprints, {count, SPRINT_COLUMNS}, sizeof(double));
    double* table = numArrayData<double>(sprints);
    for (int32_t row = 0; row < count; ++row) {
        for (int col = 0; col < SPRINT_COLUMNS; ++col)
            table[row + col * count] = rows[size_t(row)].values[col];
    }
}
