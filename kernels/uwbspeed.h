#pragma once
// Speed and heading of a UWB tag from its horizontal positions sampled at a fixed rate.
#include "numarray.h"

// speed (km/h, zero-phase low-passed) and heading (degrees from +x towards +y, 0 to below 360) of
// each step between consecutive positions: n − 1 values each. Fewer than 17 positions, or x and y
// of unequal length, give two empty outputs.
void computeSpeedDeca(const NumArray* x, const NumArray* y, double fs, NumArray* speed, NumArray* heading);
