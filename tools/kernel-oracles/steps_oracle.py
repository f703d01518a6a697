"""Step peaks and step counts oracle. Peaks: scipy.signal.find_peaks with height just above 0.25
(its test is >=) and distance d + 1 (it removes peaks closer than its value), which agrees with
the kernel on signals without plateaus, equal heights or infinities. Steps: the FIR in the
kernel's order for the length (as the counts oracle), the same peaks, and the inclusive epoch
sums in a plain loop."""
import numpy
import scipy.signal

from counts_oracle import epoch_boundaries, fir129
from oracle_common import Fixture, SplitMix64, walk_with_pulses

SEED = 2901
HEIGHT = numpy.nextafter(0.25, numpy.inf)


def peaks(w, d):
    found, _ = scipy.signal.find_peaks(w, height=HEIGHT, distance=d + 1)
    return [int(p) + 1 for p in found]


def noise(seed, n, scale, offset):
    """Independent uniform samples in [offset, offset + scale): dense peaks."""
    gen = SplitMix64(seed)
    return numpy.array([gen.uniform() * scale + offset for _ in range(n)])


def spikes(seed, count, spacing):
    """count spikes of heights in [0.3, 1.0) every spacing samples, zero between."""
    gen = SplitMix64(seed)
    values = [0.0] * (count * spacing + 1)
    for i in range(count):
        values[(i + 1) * spacing - 1] = 0.3 + gen.uniform() * 0.7
    return numpy.array(values)


def write_peaks(name, title, seed, kind, params, w, distances):
    fixture = Fixture(name, "steps_oracle.py", SEED, title)
    fixture.value("generated", kind + " " + " ".join(v.hex() if isinstance(v, float) else str(v) for v in params))
    fixture.value("listed", len(peaks(w, 0)))
    for d in distances:
        fixture.array("positions_%d" % d, peaks(w, d))
    fixture.write()


def steps(x, rate):
    f = fir129(x)
    marks = [0.0] * len(x)
    for p in peaks(f, 0.25 * rate):
        marks[p - 1] = 1.0
    t = epoch_boundaries(rate, len(x))
    result = []
    for i in range(len(t) - 1):
        total = 0.0
        for p in range(t[i], t[i + 1] + 1):
            total += marks[p - 1]
        result.append(total)
    return t[:-1], result


def write_steps(name, title, params, rate):
    x = walk_with_pulses(*params)
    fixture = Fixture(name, "steps_oracle.py", SEED, title)
    fixture.value("rate", float(rate))
    fixture.value("generated", " ".join(v.hex() if isinstance(v, float) else str(v) for v in params))
    starts, result = steps(x, rate)
    fixture.array("starts", [float(s) for s in starts])
    fixture.array("steps", result)
    fixture.write()


def main():
    distances = [0, 1, 4, 16, 40]
    for seed, scale, offset in ((SEED, 1.0, 0.0), (SEED + 1, 0.6, 0.0), (SEED + 2, 2.0, -1.0)):
        params = (seed, 2000, scale, offset)
        write_peaks("peaks_noise_%d.txt" % seed, "Step peaks of 2000 uniform samples", seed, "noise", params,
                    noise(*params), distances)
    params = (SEED + 3, 2000, 23, 4, 1.0, 0.3)
    write_peaks("peaks_walk_%d.txt" % (SEED + 3), "Step peaks of a 2000-sample walk with pulses", SEED + 3,
                "walk", params, walk_with_pulses(*params), distances)
    for count in (255, 300):
        params = (SEED + count, count, 3)
        write_peaks("peaks_spikes_%d.txt" % count, "Step peaks of %d spikes" % count, SEED + count, "spikes",
                    params, spikes(*params), [16])
    write_steps("steps_walk1000_64hz.txt", "Steps of a 1000-sample walk with pulses at 64 Hz",
                (SEED + 10, 1000, 37, 5, 2.0, 0.05), 64.0)
    write_steps("steps_walk10000_64hz.txt", "Steps of a 10000-sample walk with pulses at 64 Hz",
                (SEED + 11, 10000, 29, 3, 1.0, 0.1), 64.0)
    write_steps("steps_walk200_50hz.txt", "Steps of a 200-sample walk with pulses at 50 Hz",
                (SEED + 12, 200, 17, 3, 1.5, 0.1), 50.0)


if __name__ == "__main__":
    main()
