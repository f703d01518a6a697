#pragma once
// The signal generator the oracle scripts share with the tests (tools/kernel-oracles/
// oracle_common.py): splitmix64 mapped to doubles with +, −, × only, so both sides get the same bits,
// and the sample clouds built on it, which also use / and sqrt (rounded alike on both sides).
#include <array>
#include <cmath>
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

// A random unit vector: a point of the cube [−1, 1)³ outside the ball of radius 0.25 (drawn again
// until it is) over its norm, as unit_direction() of the scripts.
inline std::array<double, 3> unitDirection(SplitMix64& gen)
{
    double gx, gy, gz, norm;
    do {
        gx = gen.uniform() * 2.0 - 1.0;
        gy = gen.uniform() * 2.0 - 1.0;
        gz = gen.uniform() * 2.0 - 1.0;
        norm = std::sqrt((gx * gx + gy * gy) + gz * gz);
    } while (!(norm > 0.25));
    return {gx / norm, gy / norm, gz / norm};
}

// The shape of a cloud of samples on an ellipsoid: rotation row by row; per axis noise in
// [−noise/2, noise/2); every zeroPeriod-th sample (0, 0, 0), otherwise every spikePeriod-th one
// spike added to x.
struct CloudShape
{
    uint64_t seed = 0;
    int count = 0;
    std::array<double, 3> centre{};
    std::array<double, 3> radii{};
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double noise = 0.0;
    int spikePeriod = 0;
    double spike = 0.0;
    int zeroPeriod = 0;
};

struct Cloud
{
    std::vector<double> x, y, z;
};

// The samples of ellipsoid_cloud() of the scripts.
inline Cloud ellipsoidCloud(const CloudShape& s)
{
    SplitMix64 gen(s.seed);
    const std::array<double, 9>& r = s.rotation;
    Cloud c;
    for (int k = 0; k < s.count; ++k) {
        const std::array<double, 3> u = unitDirection(gen);
        const double ex = s.radii[0] * u[0], ey = s.radii[1] * u[1], ez = s.radii[2] * u[2];
        double x = s.centre[0] + ((r[0] * ex + r[1] * ey) + r[2] * ez) + (gen.uniform() - 0.5) * s.noise;
        double y = s.centre[1] + ((r[3] * ex + r[4] * ey) + r[5] * ez) + (gen.uniform() - 0.5) * s.noise;
        double z = s.centre[2] + ((r[6] * ex + r[7] * ey) + r[8] * ez) + (gen.uniform() - 0.5) * s.noise;
        if (s.zeroPeriod && k % s.zeroPeriod == s.zeroPeriod - 1)
            x = y = z = 0.0;
        else if (s.spikePeriod && k % s.spikePeriod == s.spikePeriod - 1)
            x = x + s.spike;
        c.x.push_back(x);
        c.y.push_back(y);
        c.z.push_back(z);
    }
    return c;
}
