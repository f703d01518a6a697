#pragma once
// Ground contact of a foot sensor: pairs of motion events in one block of earth-referenced
// acceleration and Y angle, with the time between them.
#include "numarray.h"

// For every accepted pair: toeOffSamples gets the sample number of the first event,
// impactSamples that of the second, contactTimes their difference, all in the units of
// sampleNumbers. The five inputs must have one length; otherwise the three outputs are empty
// and nothing is read. The outputs are resized to the number of pairs.
void computeGroundContactTime(const NumArray* sampleNumbers, const NumArray* accX, const NumArray* accY,
                              const NumArray* accZ, const NumArray* angleY, NumArray* toeOffSamples,
                              NumArray* impactSamples, NumArray* contactTimes);
