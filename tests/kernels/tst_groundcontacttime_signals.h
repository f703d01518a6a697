#pragma once
// Foot-sensor inputs for the ground-contact tests, built as contact_inputs() of
// tools/kernel-oracles/groundcontact_oracle.py builds them: the same operations in the same order.
#include "oraclesignals.h"

#include <cmath>
#include <vector>

struct FootInputs
{
    std::vector<double> x, y, z, angle;
};

// The pulse of a step at offset t from its start: a rise over 30 samples to height, a drop to
// half of it, then a fall to 0 over 30 samples.
inline double stepPulse(double height, int t)
{
    if (t < 30)
        return height * (t / 30.0);
    if (t < 60)
        return height * 0.5 * ((60 - t) / 30.0);
    return 0.0;
}

// A pulse every 300 samples (sometimes missing, sometimes with a lower second one 100 samples
// later) with noise, the angle dipping by 90 around some of the main pulses over a slow drift.
inline FootInputs noisyFootInputs(uint64_t seed, int n)
{
    SplitMix64 gen(seed);
    FootInputs in;
    double drift = 0.0;
    double main = 0.0, second = 0.0, dip = 0.0;
    for (int k = 0; k < n; ++k) {
        const int t = k % 300;
        if (t == 0) {
            main = gen.uniform() >= 0.15 ? 3.0 + gen.uniform() : 0.0;
            second = gen.uniform() < 0.5 ? 1.6 + gen.uniform() * 0.4 : 0.0;
            dip = gen.uniform() < 0.6 ? -90.0 : 0.0;
        }
        double pulse = 0.0;
        if (t < 60)
            pulse = stepPulse(main, t);
        else if (t >= 100 && t < 160)
            pulse = stepPulse(second, t - 100);
        in.x.push_back(pulse + (gen.uniform() - 0.5) * 0.04);
        in.y.push_back((gen.uniform() - 0.5) * 0.04);
        in.z.push_back(1.0 + (gen.uniform() - 0.5) * 0.04);
        drift = drift + (gen.uniform() - 0.5) * 0.2;
        in.angle.push_back(drift + (t < 60 ? dip : 0.0));
    }
    return in;
}

// A step of a noiseless foot.
struct Step
{
    int start;       // 0-based sample of the pulse start
    double height;
    bool angleDips;  // the angle dips by 90 over the pulse, so the gate passes there
};

// n samples at rest (z = 1) with the given steps.
inline FootInputs quietFootInputs(int n, const std::vector<Step>& steps)
{
    FootInputs in{std::vector<double>(size_t(n), 0.0), std::vector<double>(size_t(n), 0.0),
                  std::vector<double>(size_t(n), 1.0), std::vector<double>(size_t(n), 0.0)};
    for (const Step& step : steps) {
        for (int t = 0; t < 60 && step.start + t < n; ++t) {
            in.x[size_t(step.start + t)] = stepPulse(step.height, t);
            if (step.angleDips)
                in.angle[size_t(step.start + t)] = -90.0;
        }
    }
    return in;
}
