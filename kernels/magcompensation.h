#pragma once
// Dynamic magnetometer compensation: the hard-iron offset is fitted and removed segment by segment,
// a segment being a run of steady smoothed field magnitude.
#include "numarray.h"

// Writes x, y, z less their segment's sphere centre to outX, outY, outZ (resized to the input
// length). A position whose fit is undefined gets 0.0. Inputs of unequal length give three empty
// outputs.
void compensateMagnetometerDynamic(const NumArray* x, const NumArray* y, const NumArray* z, NumArray* outX,
                                   NumArray* outY, NumArray* outZ);
// The same, and fitted (one byte a position, resized like the outputs) tells which positions hold a
// compensated value: 1 where a finite centre was found and the difference is a number, 0 where the
// output's 0.0 only stands in for a fit that was undefined.
void compensateMagnetometerDynamic(const NumArray* x, const NumArray* y, const NumArray* z, NumArray* outX,
                                   NumArray* outY, NumArray* outZ, NumArray* fitted);
