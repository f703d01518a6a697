#pragma once
// Activity counts: acceleration samples through the high-pass FIR and a recursive filter of order
// 16, summed as absolute values per epoch of two seconds.
#include "kernelhandle.h"
#include "numarray.h"

#include <array>

// The constant coefficients of the kernel: FIR, then numerator b[0..16], then denominator a[0..16].
struct CountsKernelState
{
    std::array<double, 129> fir;
    std::array<double, 17> numerator;
    std::array<double, 17> denominator;
};

extern const CountsKernelState countsKernelTables;

using CountsKernelHandle = KernelHandle<CountsKernelState>;

// Points the handle at the tables unless it already does (then nothing is written), after
// confirming the non-finite constants. Safe while other threads run the kernel.
void countsKernelInitialize(CountsKernelHandle* handle);

// One count per epoch of 2 × sampleRate samples, both ends inclusive (129 samples at 64 Hz);
// epochStarts takes sampleNumbers at each epoch's first sample. Both outputs are resized to the
// number of epochs. No epochs for an empty signal, a sample rate that is not a positive finite
// number, fewer samples than one epoch, or fewer sample numbers than samples.
void countsKernel(CountsKernelHandle* handle, const NumArray* sampleNumbers, const NumArray* signal,
                  double sampleRate, NumArray* epochStarts, NumArray* epochCounts);
