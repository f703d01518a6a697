#pragma once
// Steps per two-second epoch of an acceleration magnitude: the high-pass FIR of the counts
// kernel, then the step peaks (above 0.25, a quarter of a second apart), counted per epoch.
#include "kernelhandle.h"
#include "numarray.h"

#include <array>

// The constant FIR coefficients of the kernel, the same table as the counts kernel's.
struct StepKernelState
{
    std::array<double, 129> fir;
};

extern const StepKernelState stepKernelTables;

using StepKernelHandle = KernelHandle<StepKernelState>;

// Points the handle at the tables unless it already does (then nothing is written), after
// confirming the non-finite constants. Safe while other threads run the kernel.
void detectStepsInitialize(StepKernelHandle* handle);

// The number of step peaks in each epoch of 2 × sampleRate samples, both ends inclusive (a peak on
// a boundary counts in both epochs), as whole numbers; epochStarts takes sampleNumbers at each
// epoch's first sample. No epochs for the inputs where the counts kernel has none, fewer sample
// numbers than samples included; more sample numbers give the result of an equal number.
void detectSteps(StepKernelHandle* handle, const NumArray* sampleNumbers, const NumArray* signal, double sampleRate,
                 NumArray* epochStarts, NumArray* epochSteps);
