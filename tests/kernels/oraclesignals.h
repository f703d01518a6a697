#pragma once
// The signal generator the oracle scripts share with the tests (tools/kernel-oracles/
// oracle_common.py): splitmix64 mapped to doubles with +, −, × only, so both sides get the same bits.
#include <cstddef>
#include <cstdint>
#include <vector>

class SplitMix64
{
public:
    explicit SplitMix64(uint64_t seed)
        : m_state(seed)
    {
    }

    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // [0, 1) from the top 53 bits.
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    uint64_t m_state = 0;
};

// A random walk of steps in [−step/2, step/2) plus amplitude on the first width samples of every
// period, as walk_with_pulses() of the scripts.
inline std::vector<double> walkWithPulses(uint64_t seed, int n, int period, int width, double amplitude,
                                          double step)
{
    SplitMix64 gen(seed);
    std::vector<double> values;
    values.reserve(size_t(n));
    double walk = 0.0;
    for (int k = 0; k < n; ++k) {
        walk = walk + (gen.uniform() - 0.5) * step;
        const double pulse = k % period < width ? amplitude : 0.0;
        values.push_back(walk + pulse);
    }
    return values;
}

// Independent uniform samples in [offset, offset + scale), as noise() of the scripts.
inline std::vector<double> uniformNoise(uint64_t seed, int n, double scale, double offset)
{
    SplitMix64 gen(seed);
    std::vector<double> values(static_cast<size_t>(n));
    for (double& v : values)
        v = gen.uniform() * scale + offset;
    return values;
}

// count spikes of heights in [0.3, 1.0) every spacing samples, zero between, as spikes() of the
// scripts.
inline std::vector<double> spikeTrain(uint64_t seed, int count, int spacing)
{
    SplitMix64 gen(seed);
    std::vector<double> values(static_cast<size_t>(count * spacing + 1), 0.0);
    for (int i = 0; i < count; ++i)
        values[static_cast<size_t>((i + 1) * spacing - 1)] = 0.3 + gen.uniform() * 0.7;
    return values;
}
