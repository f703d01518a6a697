"""Shared parts of the kernel oracle scripts: the integer signal generator that the C++ tests
rebuild bit for bit, the sample clouds built on it, and the fixture writer (doubles as C99 hex
floats)."""
import math
import os
import sys

import numpy
import scipy

MASK64 = (1 << 64) - 1
DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "kernels", "data")


class SplitMix64:
    """splitmix64; uniform() maps the top 53 bits to [0, 1) with one exact scaling."""

    def __init__(self, seed):
        self.state = seed & MASK64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def uniform(self):
        return float(self.next() >> 11) * (1.0 / 9007199254740992.0)


def walk_with_pulses(seed, n, period, width, amplitude, step):
    """A random walk of steps in [-step/2, step/2) plus a pulse train: amplitude for the first
    width samples of every period. Only +, -, * on doubles, in the order the tests use."""
    gen = SplitMix64(seed)
    values = []
    walk = 0.0
    for k in range(n):
        walk = walk + (gen.uniform() - 0.5) * step
        pulse = amplitude if k % period < width else 0.0
        values.append(walk + pulse)
    return numpy.array(values, dtype=numpy.float64)


def unit_direction(gen):
    """A random unit vector: a point of the cube [-1, 1)^3 outside the ball of radius 0.25 (drawn
    again until it is), divided by its norm. Only +, -, *, / and sqrt, which round alike in the
    tests (unitDirection() there)."""
    while True:
        gx = gen.uniform() * 2.0 - 1.0
        gy = gen.uniform() * 2.0 - 1.0
        gz = gen.uniform() * 2.0 - 1.0
        norm = math.sqrt((gx * gx + gy * gy) + gz * gz)
        if norm > 0.25:
            return gx / norm, gy / norm, gz / norm


def ellipsoid_cloud(seed, n, centre, radii, rotation, noise, spike_period=0, spike=0.0, zero_period=0):
    """n samples on an ellipsoid: centre + rotation (9 values, row by row) applied to the radii
    times a random direction, plus noise in [-noise/2, noise/2) per axis; every zero_period-th
    sample (0, 0, 0) and otherwise every spike_period-th one spike added to x. As ellipsoidCloud()
    in the tests."""
    gen = SplitMix64(seed)
    r = rotation
    xs, ys, zs = [], [], []
    for k in range(n):
        ux, uy, uz = unit_direction(gen)
        ex, ey, ez = radii[0] * ux, radii[1] * uy, radii[2] * uz
        x = centre[0] + ((r[0] * ex + r[1] * ey) + r[2] * ez) + (gen.uniform() - 0.5) * noise
        y = centre[1] + ((r[3] * ex + r[4] * ey) + r[5] * ez) + (gen.uniform() - 0.5) * noise
        z = centre[2] + ((r[6] * ex + r[7] * ey) + r[8] * ez) + (gen.uniform() - 0.5) * noise
        if zero_period and k % zero_period == zero_period - 1:
            x = y = z = 0.0
        elif spike_period and k % spike_period == spike_period - 1:
            x = x + spike
        xs.append(x)
        ys.append(y)
        zs.append(z)
    return numpy.array(xs), numpy.array(ys), numpy.array(zs)


class Fixture:
    """A text fixture: comment header, "key value" lines and "@name count" arrays of hex floats."""

    def __init__(self, name, script, seed, title):
        self.name = name
        self.lines = [
            "# %s" % title,
            "# written by tools/kernel-oracles/%s, seed %d, numpy %s, scipy %s"
            % (script, seed, numpy.__version__, scipy.__version__),
        ]

    def value(self, key, value):
        if isinstance(value, float):
            value = value.hex()
        self.lines.append("%s %s" % (key, value))

    def array(self, key, values):
        values = [float(v) for v in values]
        self.lines.append("@%s %d" % (key, len(values)))
        self.lines.extend(v.hex() for v in values)

    def write(self):
        path = os.path.join(DATA_DIR, self.name)
        text = "\n".join(self.lines) + "\n"
        if len(text) >= 200 * 1024:
            sys.exit("%s would be %d bytes, over the 200 KB bound" % (self.name, len(text)))
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        print("wrote %s (%d bytes)" % (path, len(text)))
