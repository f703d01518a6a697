"""Dynamic magnetometer compensation oracle, transcribed from the kernel's definition: the
100-sample moving average in its order of summation (tap by tap, newest first, from 200 samples;
sample by sample, oldest first, below), means as sums in element order, the segmentation by the
lagged difference with fill values, each segment's centre from the moment equations and the
pivoted elimination written out, a segment without a finite centre taking its neighbour's, and NaN
outputs set to 0.0."""
import math

import numpy

from oracle_common import Fixture, SplitMix64, unit_direction

SEED = 3911
LIMIT = 100.0
CHANGE = 15.0
LAG = 25


def sphere_track(seed, segments, spike_period, spike):
    """Samples on spheres: per segment (length, cx, cy, cz, radius) a centre plus the radius times
    a random direction plus noise, and spike added to x every spike_period samples. Only +, -, *,
    / and sqrt on doubles, in the order of sphereTrack() in the tests."""
    gen = SplitMix64(seed)
    xs, ys, zs = [], [], []
    k = 0
    for length, cx, cy, cz, radius in segments:
        for _ in range(length):
            ux, uy, uz = unit_direction(gen)
            x = cx + radius * ux + (gen.uniform() - 0.5) * 0.5
            y = cy + radius * uy + (gen.uniform() - 0.5) * 0.5
            z = cz + radius * uz + (gen.uniform() - 0.5) * 0.5
            if spike_period and k % spike_period == spike_period - 1:
                x = x + spike
            xs.append(x)
            ys.append(y)
            zs.append(z)
            k += 1
    return numpy.array(xs), numpy.array(ys), numpy.array(zs)


def mean(v):
    if len(v) == 0:
        return math.nan
    return numpy.cumsum(v)[-1] / len(v)


def moving_average(m):
    n = len(m)
    w = 0.01 * m
    out = numpy.zeros(n)
    if n >= 200:
        for k in range(100):
            out[k:] += w[:n - k]
    else:
        for j in range(n):
            out[j:j + 100] += w[j]
    return out


def fit_sphere(p):
    x1, x2, x3 = p[:, 0], p[:, 1], p[:, 2]
    m1, m2, m3 = mean(x1), mean(x2), mean(x3)
    t11, t12, t13 = mean(x1 * (x1 - m1)), mean(x1 * (x2 - m2)), mean(x1 * (x3 - m3))
    t22, t23, t33 = mean(x2 * (x2 - m2)), mean(x2 * (x3 - m3)), mean(x3 * (x3 - m3))
    u = numpy.array([[t11, 2.0 * t12, 2.0 * t13], [0.0, t22, 2.0 * t23], [0.0, 0.0, t33]])
    m = u + u.T
    q = (x1 * x1 + x2 * x2) + x3 * x3
    r = [mean(q * (x1 - m1)), mean(q * (x2 - m2)), mean(q * (x3 - m3))]
    p1 = 0
    big = abs(m[0, 0])
    if abs(m[1, 0]) > big:
        big = abs(m[1, 0])
        p1 = 1
    if abs(m[2, 0]) > big:
        p1 = 2
    p2, p3 = {0: (1, 2), 1: (0, 2), 2: (1, 0)}[p1]
    l2 = m[p2, 0] / m[p1, 0]
    l3 = m[p3, 0] / m[p1, 0]
    for j in (1, 2):
        m[p2, j] -= l2 * m[p1, j]
        m[p3, j] -= l3 * m[p1, j]
    if abs(m[p3, 1]) > abs(m[p2, 1]):
        p2, p3, l2, l3 = p3, p2, l3, l2
    l = m[p3, 1] / m[p2, 1]
    m[p3, 2] -= l * m[p2, 2]
    u2 = r[p2] - r[p1] * l2
    oz = (r[p3] - r[p1] * l3 - l * u2) / m[p3, 2]
    oy = (u2 - oz * m[p2, 2]) / m[p2, 1]
    ox = (r[p1] - oz * m[p1, 2] - oy * m[p1, 1]) / m[p1, 0]
    return ox, oy, oz


def compensate(x, y, z):
    """The outputs and the smallest distances of any decision from its threshold."""
    n = len(x)
    out = numpy.zeros((n, 3))
    near = []
    mag = numpy.sqrt((x * x + y * y) + z * z)
    mu = mean(mag)
    near.append(numpy.min(numpy.abs(numpy.abs(mag - mu) - LIMIT)))
    mag = numpy.where(numpy.abs(mag - mu) > LIMIT, mu, mag)
    s = moving_average(mag)
    d = numpy.concatenate([numpy.ones(LAG), s]) - numpy.concatenate([s, numpy.ones(LAG)])
    near.append(numpy.min(numpy.abs(numpy.abs(d) - CHANGE)))
    f = numpy.abs(d) > CHANGE
    edges = [j + 1 for j in range(n + LAG - 1) if not f[j] and f[j + 1]]
    bounds = [1] + edges + [n + LAG]
    segments = []
    for k in range(len(bounds) - 1):
        lo, hi = bounds[k], min(n, bounds[k + 1])
        if lo > hi:
            continue
        seg = numpy.column_stack([x[lo - 1:hi], y[lo - 1:hi], z[lo - 1:hi]])
        dev = numpy.abs(seg - numpy.array([mean(seg[:, 0]), mean(seg[:, 1]), mean(seg[:, 2])]))
        near.append(numpy.min(numpy.abs(dev - LIMIT)))
        chosen = numpy.all(dev < LIMIT, axis=1)
        with numpy.errstate(invalid="ignore", divide="ignore"):
            centre = numpy.array(fit_sphere(seg[chosen]))
        segments.append((lo, hi, seg, centre))
    # A segment whose centre is not finite takes that of the nearest earlier segment with one (the
    # first segments that of the nearest later one); with none at all the outputs stay NaN.
    finite = [c for _, _, _, c in segments if numpy.all(numpy.isfinite(c))]
    previous = finite[0] if finite else None
    for lo, hi, seg, centre in segments:
        if numpy.all(numpy.isfinite(centre)):
            previous = centre
        elif previous is not None:
            centre = previous
        out[lo - 1:hi] = seg - centre
    out[numpy.isnan(out)] = 0.0
    return out, bounds, min(near)


def main():
    cases = [
        ("magcompensation_jumps.txt", "Compensation of a generated 2400-sample track with two offset jumps",
         (SEED, [(800, 20.0, -10.0, 5.0, 45.0), (900, 120.0, 60.0, -40.0, 45.0), (700, -20.0, 10.0, 5.0, 40.0)],
          397, 300.0)),
        ("magcompensation_short.txt", "Compensation of a generated 150-sample track with one offset jump",
         (SEED + 1, [(75, 10.0, 5.0, -5.0, 70.0), (75, 150.0, -80.0, 30.0, 60.0)], 0, 0.0)),
    ]
    for name, title, params in cases:
        x, y, z = sphere_track(*params)
        with numpy.errstate(invalid="ignore", divide="ignore"):
            out, bounds, near = compensate(x, y, z)
        assert near > 1e-6, "a decision lies within rounding of its threshold"
        fixture = Fixture(name, "magcompensation_oracle.py", params[0], title)
        fixture.value("generated", " ".join(str(v) for v in [params[0], len(params[1])]
                                            + [w for seg in params[1] for w in seg] + [params[2], params[3]]))
        fixture.value("bounds", " ".join(str(b) for b in bounds))
        fixture.array("x", out[:, 0])
        fixture.array("y", out[:, 1])
        fixture.array("z", out[:, 2])
        fixture.write()
        print("%s: boundaries %s, closest decision %.3g from its threshold" % (name, bounds, near))


if __name__ == "__main__":
    main()
