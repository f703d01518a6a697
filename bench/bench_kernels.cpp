// Numeric kernels against plain loops doing the same arithmetic on the same input in this run:
// figures are ratios, not absolute times. Plain C++ on purpose: built without Qt.
#include "countskernel.h"
#include "numarray.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// One call of the SOLKA processing: a full chunk of 99,968 samples plus the 640 carried over.
constexpr int kChunkSamples = 99968 + 640;

const std::vector<double>& acceleration()
{
    static const std::vector<double> x = [] {
        std::mt19937_64 gen(28);
        std::normal_distribution<double> noise(0.0, 0.05);
        std::vector<double> v(kChunkSamples);
        for (int k = 0; k < kChunkSamples; ++k)
            v[size_t(k)] = 1.0 + 0.6 * std::sin(2 * M_PI * 1.7 * k / 64.0) + noise(gen);
        return v;
    }();
    return x;
}

NumArray* makeArray(const std::vector<double>& values)
{
    NumArray* a = nullptr;
    createNumArray(&a, 1);
    resizeNumArray(a, {int32_t(values.size())}, sizeof(double));
    std::copy(values.begin(), values.end(), numArrayData<double>(a));
    return a;
}

void BM_CountsKernel(benchmark::State& state)
{
    static CountsKernelHandle handle;
    countsKernelInitialize(&handle);
    std::vector<double> numbers(kChunkSamples);
    for (int k = 0; k < kChunkSamples; ++k)
        numbers[size_t(k)] = k + 1;
    NumArray* sampleNumbers = makeArray(numbers);
    NumArray* signal = makeArray(acceleration());
    for (auto _ : state) {
        NumArray* starts = nullptr;
        NumArray* counts = nullptr;
        createNumArray(&starts, 1);
        createNumArray(&counts, 1);
        countsKernel(&handle, sampleNumbers, signal, 64.0, starts, counts);
        benchmark::DoNotOptimize(numArrayData<double>(counts)[0]);
        freeNumArray(&starts);
        freeNumArray(&counts);
    }
    freeNumArray(&sampleNumbers);
    freeNumArray(&signal);
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kChunkSamples,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountsKernel)->Unit(benchmark::kMillisecond);

// The baseline: a plain 129-tap FIR (one sum per output) and a 16-state recursive loop.
void BM_CountsBaseline(benchmark::State& state)
{
    const std::vector<double>& x = acceleration();
    const CountsKernelState& c = countsKernelTables;
    std::vector<double> y(x.size());
    for (auto _ : state) {
        for (size_t k = 0; k < x.size(); ++k) {
            double sum = 0;
            const size_t taps = k < 128 ? k + 1 : 129;
            for (size_t j = 0; j < taps; ++j)
                sum += c.fir[j] * x[k - j];
            y[k] = sum;
        }
        double s[16] = {};
        for (size_t k = 0; k < y.size(); ++k) {
            const double in = y[k];
            const double out = c.numerator[0] * in + s[0];
            for (int j = 0; j < 15; ++j)
                s[j] = s[j + 1] + c.numerator[j + 1] * in - c.denominator[j + 1] * out;
            s[15] = c.numerator[16] * in - c.denominator[16] * out;
            y[k] = out;
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kChunkSamples,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountsBaseline)->Unit(benchmark::kMillisecond);

void printSummary(const RatioReporter::Rates& rates)
{
    const double counts = rates["BM_CountsKernel"];
    const double baseline = rates["BM_CountsBaseline"];
    if (counts > 0 && baseline > 0)
        std::printf("counts kernel, %d samples a call: %.0f samples/s; plain FIR + recursive loop %.0f samples/s; "
                    "ratio %.2fx (goal >= 0.5x)\n",
                    kChunkSamples, counts, baseline, counts / baseline);
}

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter("samples/s", printSummary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
