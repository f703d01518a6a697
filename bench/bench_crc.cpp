// CRC-16/ARC throughput: the table-driven form against the bit-by-bit reference, same buffer.
#include "crc16.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

namespace {
QByteArray buffer(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + 7) & 0xFF);
    return data;
}

void BM_CrcTable(benchmark::State& state)
{
    const QByteArray data = buffer(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc16::arc(data.constData(), size_t(data.size())));
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_CrcBitwise(benchmark::State& state)
{
    const QByteArray data = buffer(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc16::arcBitwise(data.constData(), size_t(data.size())));
    state.SetBytesProcessed(state.iterations() * data.size());
}
}

// A sample record (a few dozen bytes) and a flash page of 2048 bytes.
BENCHMARK(BM_CrcTable)->Arg(32)->Arg(2048);
BENCHMARK(BM_CrcBitwise)->Arg(32)->Arg(2048);

BENCHMARK_MAIN();
