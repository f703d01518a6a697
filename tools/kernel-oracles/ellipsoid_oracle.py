"""Ellipsoid fit oracle (magnetometer calibration), transcribed from the kernel's definition: zero
samples removed, a first fit, the samples within 4.0 of the mean distance from its centre kept, and
a second fit of those. Each fit: the normal matrix and right-hand side summed in sample order (one
vectorised outer-product addition per sample), the pivoted elimination and the centre solve written
out, T, R and M with every 4-term sum in index order, then numpy.linalg.eigh of M. Clouds of 2,000
and 23,000 samples from the shared generator, axis-aligned and rotated, offsets up to 200."""
import math

import numpy

from oracle_common import Fixture, ellipsoid_cloud

SEED = 3801
BAND = 4.0
IDENTITY = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]


def rotation(yaw, pitch, roll):
    """A rotation matrix, row by row (stored in the fixture, so libm rounding does not matter)."""
    cy, sy = math.cos(yaw), math.sin(yaw)
    cp, sp = math.cos(pitch), math.sin(pitch)
    cr, sr = math.cos(roll), math.sin(roll)
    rz = numpy.array([[cy, -sy, 0.0], [sy, cy, 0.0], [0.0, 0.0, 1.0]])
    ry = numpy.array([[cp, 0.0, sp], [0.0, 1.0, 0.0], [-sp, 0.0, cp]])
    rx = numpy.array([[1.0, 0.0, 0.0], [0.0, cr, -sr], [0.0, sr, cr]])
    return [float(v) for v in (rz @ ry @ rx).reshape(9)]


def normal_equations(x, y, z):
    d = numpy.column_stack([x * x, y * y, z * z, (x + x) * y, (x + x) * z, (y + y) * z, x + x, y + y, z + z])
    nm = numpy.zeros((9, 9))
    w = numpy.zeros(9)
    for s in range(len(x)):
        nm += numpy.outer(d[s], d[s])
        w += d[s]
    return [[float(v) for v in row] for row in nm], [float(v) for v in w]


def solve_normal_equations(a, w):
    """Elimination with partial pivoting (first largest on ties; a zero pivot left in place, zero
    entries skipped in the update and both substitutions)."""
    n = 9
    pivots = []
    for k in range(n):
        p = k
        big = abs(a[k][k])
        for r in range(k + 1, n):
            if abs(a[r][k]) > big:
                big = abs(a[r][k])
                p = r
        pivots.append(p)
        if a[p][k] != 0.0:
            if p != k:
                a[k], a[p] = a[p], a[k]
            for r in range(k + 1, n):
                a[r][k] = a[r][k] / a[k][k]
        for c in range(k + 1, n):
            t = a[k][c]
            if t == 0.0:
                continue
            for r in range(k + 1, n):
                a[r][c] = a[r][c] - a[r][k] * t
    w = list(w)
    for k in range(n):
        w[k], w[pivots[k]] = w[pivots[k]], w[k]
    for k in range(n):
        if w[k] != 0.0:
            for i in range(k + 1, n):
                w[i] = w[i] - w[k] * a[i][k]
    for k in range(n - 1, -1, -1):
        if w[k] != 0.0:
            w[k] = w[k] / a[k][k]
            for i in range(k):
                w[i] = w[i] - w[k] * a[i][k]
    return w


def centre_of(b, q):
    """B·c = q in the fixed pivoted form."""
    r1, r2, r3 = 0, 1, 2
    maxval = abs(b[0][0])
    if abs(b[1][0]) > maxval:
        maxval = abs(b[1][0])
        r1, r2 = 1, 0
    if abs(b[2][0]) > maxval:
        r1, r2, r3 = 2, 1, 0
    b[r2][0] = b[r2][0] / b[r1][0]
    b[r3][0] = b[r3][0] / b[r1][0]
    b[r2][1] = b[r2][1] - b[r2][0] * b[r1][1]
    b[r3][1] = b[r3][1] - b[r3][0] * b[r1][1]
    b[r2][2] = b[r2][2] - b[r2][0] * b[r1][2]
    b[r3][2] = b[r3][2] - b[r3][0] * b[r1][2]
    if abs(b[r3][1]) > abs(b[r2][1]):
        r2, r3 = r3, r2
    b[r3][1] = b[r3][1] / b[r2][1]
    b[r3][2] = b[r3][2] - b[r3][1] * b[r2][2]
    y1 = q[r2] - q[r1] * b[r2][0]
    c2 = (q[r3] - q[r1] * b[r3][0] - y1 * b[r3][1]) / b[r3][2]
    c1 = (y1 - c2 * b[r2][2]) / b[r2][1]
    c0 = (q[r1] - c2 * b[r1][2] - c1 * b[r1][1]) / b[r1][0]
    return [c0, c1, c2]


def product4(a, b):
    return [[((a[i][0] * b[0][j] + a[i][1] * b[1][j]) + a[i][2] * b[2][j]) + a[i][3] * b[3][j] for j in range(4)]
            for i in range(4)]


def fit_pass(x, y, z):
    nm, w = normal_equations(x, y, z)
    v = solve_normal_equations(nm, w)
    a, b_, c, d, e, f, g, h, i = v
    quadric = [[a, d, e, g], [d, b_, f, h], [e, f, c, i], [g, h, i, -1.0]]
    b = [[-quadric[r][k] for k in range(3)] for r in range(3)]
    centre = centre_of(b, [g, h, i])
    t = [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], centre + [1.0]]
    tt = [[t[j][i] for j in range(4)] for i in range(4)]
    r = product4(product4(t, quadric), tt)
    m = numpy.array([[-(r[i][j] / r[3][3]) for j in range(3)] for i in range(3)])
    assert (m == m.T).all(), "M is not symmetric"
    values, vectors = numpy.linalg.eigh(m)
    radii = [math.sqrt(1.0 / lam) if lam > 0 else 0.0 for lam in values]
    return v, centre, radii, vectors


def fit(x, y, z):
    """The two fits; also the zero samples removed, the samples kept and the smallest distance of
    a band decision from 4.0."""
    mag = numpy.sqrt((x * x + y * y) + z * z)
    zero = mag == 0.0
    x, y, z = x[~zero], y[~zero], z[~zero]
    _, centre, _, _ = fit_pass(x, y, z)
    dx, dy, dz = x - centre[0], y - centre[1], z - centre[2]
    dist = numpy.sqrt((dx * dx + dy * dy) + dz * dz)
    mean = numpy.cumsum(dist)[-1] / len(dist)
    off = numpy.abs(mean - dist)
    kept = BAND > off
    coefficients, centre, radii, vectors = fit_pass(x[kept], y[kept], z[kept])
    return coefficients, centre, radii, vectors, int(zero.sum()), int(kept.sum()), float(numpy.min(numpy.abs(off - BAND)))


def main():
    cases = [
        ("ellipsoid_aligned2000.txt", "Ellipsoid fit of 2,000 samples, axis-aligned, centre (35, -60, 20)",
         (SEED, 2000, [35.0, -60.0, 20.0], [44.0, 48.0, 51.0], IDENTITY, 0.5, 0, 0.0, 0)),
        ("ellipsoid_rotated2000.txt", "Ellipsoid fit of 2,000 samples, rotated, centre (-200, 140, 75)",
         (SEED + 1, 2000, [-200.0, 140.0, 75.0], [47.0, 53.0, 42.0], rotation(0.7, -0.4, 1.1), 0.6, 0, 0.0, 0)),
        ("ellipsoid_aligned23000.txt",
         "Ellipsoid fit of 23,000 samples, axis-aligned, centre (150, 200, -110), spikes and zero samples",
         (SEED + 2, 23000, [150.0, 200.0, -110.0], [49.0, 45.0, 53.0], IDENTITY, 0.5, 997, 60.0, 1499)),
        ("ellipsoid_rotated23000.txt",
         "Ellipsoid fit of 23,000 samples, rotated, centre (-120, -200, 190), spikes and zero samples",
         (SEED + 3, 23000, [-120.0, -200.0, 190.0], [52.0, 40.0, 46.0], rotation(-1.3, 0.5, 2.2), 0.8, 1201,
          -80.0, 2003)),
    ]
    for name, title, params in cases:
        seed, n, centre, radii, rot, noise, spike_period, spike, zero_period = params
        x, y, z = ellipsoid_cloud(*params)
        coefficients, fitted_centre, fitted_radii, vectors, removed, kept, near = fit(x, y, z)
        assert near > 1e-6, "a band decision lies within rounding of its threshold"
        for got, want in zip(sorted(fitted_radii), sorted(radii)):
            assert abs(got - want) < 0.01 * want, (name, fitted_radii, radii)
        fixture = Fixture(name, "ellipsoid_oracle.py", seed, title)
        fixture.value("generated", " ".join([str(seed), str(n)] + [float(v).hex() for v in centre + radii + rot]
                                            + [float(noise).hex(), str(spike_period), float(spike).hex(),
                                               str(zero_period)]))
        fixture.value("removed", removed)
        fixture.value("kept", kept)
        fixture.array("coefficients", coefficients)
        fixture.array("centre", fitted_centre)
        fixture.array("radii", fitted_radii)
        fixture.array("axes", vectors.reshape(9, order="F"))
        fixture.write()
        print("%s: %d zero samples removed, %d of %d kept, closest band decision %.3g from 4.0; centre %s, radii %s"
              % (name, removed, kept, n - removed, near, ["%.4f" % c for c in fitted_centre],
                 ["%.4f" % r for r in fitted_radii]))


if __name__ == "__main__":
    main()
