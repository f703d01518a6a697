#pragma once
// The fixed constants of the 3 × 3 linear algebra (machine limits and the scaling bounds derived
// from them, each written out so that every routine uses exactly the same double) and its
// column-major indexing.

namespace LinAlg {
constexpr double realMin = 2.2250738585072014e-308;        // smallest normalised double
constexpr double eps = 2.220446049250313e-16;              // relative machine precision
constexpr double reflectorMin = 1.0020841800044864e-292;   // realMin / eps
constexpr double reflectorScale = 9.9792015476736e291;     // its reciprocal
constexpr double qrSmall = 3.006252540013459e-292;         // 3 · realMin / eps
constexpr double qrBig = 3.3264005158911995e291;           // its reciprocal
constexpr double vectorBig = 1.4980776123852632e307;       // 1 / (3 · realMin)
constexpr double rotSafeMin = 1.3435752215134178e-138;     // 2^-458
constexpr double rotSafeMax = 7.442828536787015e137;       // 2^458
constexpr double rotTiny = 2.004168360008973e-292;         // 2^-969
constexpr double rotHuge = 4.9896007738368e291;            // 2^969
constexpr double scaleLow = 6.717876107567089e-139;        // sqrt(realMin) / eps
constexpr double scaleHigh = 1.488565707357403e138;        // its reciprocal
constexpr double quarterMax = 4.4942328371557893e307;      // largest double / 4
constexpr double identityScale = 0.5773502691896258;       // 1 / sqrt(3)
constexpr double standardizeTol = 8.881784197001252e-16;   // 4 · eps
constexpr double sqrt2 = 1.4142135623730951;

// Element (row, column) of a column-major 3 × 3 matrix.
constexpr int at(int row, int column)
{
    return row + 3 * column;
}
}
