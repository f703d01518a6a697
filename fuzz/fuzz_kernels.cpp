// Arbitrary bytes as kernel input: doubles of any bit pattern (NaN, ±Inf and subnormals included),
// a length and a sample rate. The kernels must stay inside their arrays and size their outputs
// by their own rules.
#include "countskernel.h"
#include "numarray.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Reads the input front to back; past the end it yields zeros.
class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    double value()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | byte();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    size_t left() const { return m_size - m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

NumArray* makeArray(const std::vector<double>& values)
{
    NumArray* a = nullptr;
    createNumArray(&a, 1);
    resizeNumArray(a, {int32_t(values.size())}, sizeof(double));
    if (!values.empty())
        std::memcpy(a->elements, values.data(), values.size() * sizeof(double));
    return a;
}

// The signal: either the doubles as they stand, or small values scaled from single bytes, so
// that finite signals long enough for several epochs are reached too.
std::vector<double> signalFrom(ByteReader& in, size_t length)
{
    const uint8_t mode = in.byte();
    std::vector<double> x(length);
    for (size_t i = 0; i < length; ++i)
        x[i] = (mode & 1) ? in.value() : (double(in.byte()) - 128.0) / 16.0;
    return x;
}

double sampleRateFrom(ByteReader& in)
{
    static const double rates[] = {64.0, 0.0, -1.0, INFINITY, NAN, 50.0, 0.5, 12.5, 4.9e-324, 1e300};
    const uint8_t pick = in.byte();
    return pick < 200 ? rates[pick % 10] : in.value();
}

void runCounts(ByteReader& in)
{
    static CountsKernelHandle handle;
    countsKernelInitialize(&handle);
    const double rate = sampleRateFrom(in);
    const size_t length = size_t(in.byte()) << 4 | in.byte() >> 4;
    const int numbersShort = in.byte() % 4 == 0 ? 1 : 0;
    const std::vector<double> x = signalFrom(in, length);
    // Epochs overlap when the rate is below 0.5 Hz; keep their number (and memory) bounded.
    if (std::isfinite(rate) && rate > 0 && (double(length) - 1) / (2 * rate) > 1e6)
        return;
    std::vector<double> numbers(length >= size_t(numbersShort) ? length - size_t(numbersShort) : 0);
    for (size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = double(i + 1);
    NumArray* sampleNumbers = makeArray(numbers);
    NumArray* signal = makeArray(x);
    NumArray* starts = nullptr;
    NumArray* counts = nullptr;
    createNumArray(&starts, 1);
    createNumArray(&counts, 1);
    countsKernel(&handle, sampleNumbers, signal, rate, starts, counts);
    const int64_t epochs = numArrayCount(counts);
    if (epochs != numArrayCount(starts))
        abort();
    if (numbersShort && length > 0 && epochs != 0)
        abort();
    for (int64_t i = 0; i < epochs; ++i) {
        const double start = numArrayData<double>(starts)[i];
        if (!(start >= 1 && start <= double(length)))
            abort();
        if (numArrayData<double>(counts)[i] < 0)
            abort();
    }
    freeNumArray(&sampleNumbers);
    freeNumArray(&signal);
    freeNumArray(&starts);
    freeNumArray(&counts);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    // The first byte picks the kernel; later kernels add their cases here.
    switch (in.byte() % 1) {
    case 0:
        runCounts(in);
        break;
    }
    return 0;
}
