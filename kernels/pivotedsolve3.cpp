/*
 * Elimination picks rows through the indices p1, p2 and p3 instead of moving them, so r is read in
 * pivot order and o comes out from o[2] back to o[0].
 */
#include "pivotedsolve3.h"

#include <cmath>
#include <utility>

void solvePivoted3(double m[9], const double r[3], double o[3])
{
    auto at = [&](int row, int col) -> double& { return m[row + 3 * col]; };
    int p1 = 0;
    int p2 = 1;
    int p3 = 2;
    double largest = std::fabs(at(0, 0));
    if (std::fabs(at(1, 0)) > largest) {
        largest = std::fabs(at(1, 0));
        p1 = 1;
    }
    // Strict comparisons keep the earlier row on a tie.
    if (std::fabs(at(2, 0)) > largest)
        p1 = 2;
    if (p1 == 1) {
        p2 = 0;
        p3 = 2;
    } else if (p1 == 2) {
        p2 = 1;
        p3 = 0;
    }
    double l2 = at(p2, 0) / at(p1, 0);
    double l3 = at(p3, 0) / at(p1, 0);
    for (int j = 1; j < 3; ++j) {
        at(p2, j) -= l2 * at(p1, j);
        at(p3, j) -= l3 * at(p1, j);
    }
    if (std::fabs(at(p3, 1)) > std::fabs(at(p2, 1))) {
        std::swap(p2, p3);
        // Each multiplier belongs to its row, so l2 and l3 must follow the swap before r is
        // combined with them.
        std::swap(l2, l3);
    }
    const double l = at(p3, 1) / at(p2, 1);
    at(p3, 2) -= l * at(p2, 2);
    const double u = r[p2] - r[p1] * l2;
    o[2] = (r[p3] - r[p1] * l3 - l * u) / at(p3, 2);
    o[1] = (u - o[2] * at(p2, 2)) / at(p2, 1);
    o[0] = (r[p1] - o[2] * at(p1, 2) - o[1] * at(p1, 1)) / at(p1, 0);
}
