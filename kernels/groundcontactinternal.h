#pragma once
// Internal stages of the ground-contact kernel, open to its tests.
#include <array>
#include <cstdint>
#include <vector>

namespace groundcontact {

constexpr int32_t kMeanBefore = 1000;     // the angle's moving mean: 1000 samples before,
constexpr int32_t kMeanAfter = 999;       // 999 after
constexpr int32_t kAdvance = 100;         // delay of the difference, advance of the signal
constexpr double kDifferenceFloor = 0.2;  // smaller differences count as 0
constexpr double kDifferenceWeight = 2.0;
constexpr double kAngleLimit = -40.0;     // a pair starts only where the detrended angle is below

// The ninth-order low-pass, as stored: its gain at zero frequency is 0.99984 by design.
inline constexpr std::array<double, 10> kLowPassB = {
    0x1.c1p-46, 0x1.f92p-43, 0x1.f92p-41, 0x1.26a8p-39, 0x1.b9fcp-39,
    0x1.b9fcp-39, 0x1.26a8p-39, 0x1.f92p-41, 0x1.f92p-43, 0x1.c1p-46,
};
inline constexpr std::array<double, 10> kLowPassA = {
    0x1p+0,
    -0x1.146be51681a64p+3, 0x1.095d58298046ep+5, -0x1.29453fd7ba626p+6, 0x1.ac3f4c771dc6cp+6,
    -0x1.9b5f28a87d2e4p+6, 0x1.077e60155f80fp+6, -0x1.b2139cc5fc1f9p+4, 0x1.a138204f37894p+2,
    -0x1.648728d4ef22ep-1,
};

// m(i) = sqrt((x² + y²) + z²).
std::vector<double> magnitude(const double* x, const double* y, const double* z, int32_t n);
// f(i) = (b0·m(i) + … + b9·m(i − 9)) − (a1·f(i − 1) + … + a9·f(i − 9)), each sum added left to
// right, zero before the first position.
std::vector<double> lowPass(const std::vector<double>& m);
// s(i) = f(i + 100) + 2·d(i), d(i) = |m(i + 1) − m(i)| or 0 below the floor, with the last 100
// positions 0; 100 zeros when there are at most 100 samples.
std::vector<double> contactSignal(const std::vector<double>& m, std::vector<double> f);

}
