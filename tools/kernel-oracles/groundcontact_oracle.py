"""Prominence peak search and ground-contact oracles.

Peaks: scipy's find_peaks above 0.5 (strictly) and peak_prominences, prominences kept from 1.0,
then the greedy distance pass written here: highest first, ties to the lower position, a window of
200 positions either side, both ends included. scipy's own distance option prunes before the
prominence test and gives other peaks, so it is not used.

Ground contact: the kernel's stages one by one, in its orders of evaluation: the moving mean with
each window summed afresh in position order (one vectorised addition per offset), the low-pass as
a plain loop of the difference equation (not lfilter, whose order differs), the delayed difference
with its floor, the advance, the peak search above and the pairing with the angle gate.
"""
import bisect

import numpy
import scipy.signal

from oracle_common import Fixture, SplitMix64, walk_with_pulses

SEED = 3301
MIN_HEIGHT = 0.5
MIN_PROMINENCE = 1.0
MIN_DISTANCE = 200
ADVANCE = 100
FLOOR = 0.2
ANGLE_LIMIT = -40.0
STAGE_STEP = 37  # positions 1, 38, 75, … of each stage are stored

B = numpy.array([float.fromhex(h) for h in [
    "0x1.c1p-46", "0x1.f92p-43", "0x1.f92p-41", "0x1.26a8p-39", "0x1.b9fcp-39",
    "0x1.b9fcp-39", "0x1.26a8p-39", "0x1.f92p-41", "0x1.f92p-43", "0x1.c1p-46"]])
A = numpy.array([float.fromhex(h) for h in [
    "0x1p+0", "-0x1.146be51681a64p+3", "0x1.095d58298046ep+5", "-0x1.29453fd7ba626p+6",
    "0x1.ac3f4c771dc6cp+6", "-0x1.9b5f28a87d2e4p+6", "0x1.077e60155f80fp+6",
    "-0x1.b2139cc5fc1f9p+4", "0x1.a138204f37894p+2", "-0x1.648728d4ef22ep-1"]])


def peak_candidates(y):
    """Indices (0-based) of the peaks above the height with their prominences."""
    cand, _ = scipy.signal.find_peaks(y, height=numpy.nextafter(MIN_HEIGHT, numpy.inf))
    prominences = scipy.signal.peak_prominences(y, cand)[0]
    return cand, prominences


def select_by_distance(y, peaks):
    """Highest first, ties to the lower position; a kept peak removes every peak within the
    distance, a removed one removes nothing."""
    peaks = list(peaks)
    removed = [False] * len(peaks)
    for i in sorted(range(len(peaks)), key=lambda i: (-y[peaks[i]], peaks[i])):
        if removed[i]:
            continue
        lo = bisect.bisect_left(peaks, peaks[i] - MIN_DISTANCE)
        hi = bisect.bisect_right(peaks, peaks[i] + MIN_DISTANCE)
        for j in range(lo, hi):
            if j != i:
                removed[j] = True
    return [p for p, r in zip(peaks, removed) if not r]


def find_peaks(y):
    """1-based positions of the kept peaks."""
    cand, prominences = peak_candidates(y)
    kept = cand[prominences >= MIN_PROMINENCE]
    return [int(p) + 1 for p in select_by_distance(y, kept)]


def check_margins(y, what, margin):
    """Every decision of the search lies more than margin away from its limit, so that rounding in
    the last places cannot move a peak."""
    if numpy.any(numpy.diff(y) == 0.0):
        raise SystemExit("%s: equal neighbouring samples" % what)
    maxima, _ = scipy.signal.find_peaks(y)
    heights = y[maxima]
    if numpy.any(numpy.abs(heights - MIN_HEIGHT) < margin):
        raise SystemExit("%s: a local maximum next to the height limit" % what)
    if len(numpy.unique(heights)) != len(heights):
        raise SystemExit("%s: equal peaks" % what)
    cand, prominences = peak_candidates(y)
    if numpy.any(numpy.abs(prominences - MIN_PROMINENCE) < margin):
        raise SystemExit("%s: a prominence next to its limit" % what)
    kept = cand[prominences >= MIN_PROMINENCE]
    for i in range(len(kept)):
        for j in range(i + 1, len(kept)):
            if kept[j] - kept[i] > MIN_DISTANCE:
                break
            if abs(y[kept[i]] - y[kept[j]]) < margin:
                raise SystemExit("%s: two competing peaks of nearly one height" % what)


def walk(seed, n):
    """A random walk of steps in [-1, 1), as the tests build it."""
    return walk_with_pulses(seed, n, 1, 0, 0.0, 2.0)


def contact_inputs(seed, n):
    """Acceleration and angle of a foot: a pulse every 300 samples (rising over 30 samples, then
    dropping to half and falling to 0 over 30), sometimes missing, sometimes with a lower second
    pulse 100 samples later, plus noise; the angle dips by 90 around some of the main pulses over
    a slow drift. The C++ tests rebuild it with the same operations in the same order."""
    gen = SplitMix64(seed)
    x, y, z, angle = [], [], [], []
    drift = 0.0
    main = second = dip = 0.0
    for k in range(n):
        t = k % 300
        if t == 0:
            main = 3.0 + gen.uniform() if gen.uniform() >= 0.15 else 0.0
            second = 1.6 + gen.uniform() * 0.4 if gen.uniform() < 0.5 else 0.0
            dip = -90.0 if gen.uniform() < 0.6 else 0.0
        pulse = 0.0
        if t < 30:
            pulse = main * (t / 30.0)
        elif t < 60:
            pulse = main * 0.5 * ((60 - t) / 30.0)
        elif 100 <= t < 130:
            pulse = second * ((t - 100) / 30.0)
        elif 130 <= t < 160:
            pulse = second * 0.5 * ((160 - t) / 30.0)
        x.append(pulse + (gen.uniform() - 0.5) * 0.04)
        y.append((gen.uniform() - 0.5) * 0.04)
        z.append(1.0 + (gen.uniform() - 0.5) * 0.04)
        drift = drift + (gen.uniform() - 0.5) * 0.2
        angle.append(drift + (dip if t < 60 else 0.0))
    return [numpy.array(v, dtype=numpy.float64) for v in (x, y, z, angle)]


def moving_mean(x, before, after):
    n = len(x)
    sums = numpy.zeros(n)
    counts = numpy.zeros(n)
    index = numpy.arange(n)
    for offset in range(-before, after + 1):
        j = index + offset
        inside = (j >= 0) & (j < n)
        sums[inside] += x[j[inside]]
        counts[inside] += 1.0
    return sums / counts


def low_pass(m):
    order = len(B) - 1
    mp = [0.0] * order + list(m)
    fp = [0.0] * (order + len(m))
    for i in range(order, len(mp)):
        forward = B[0] * mp[i]
        for j in range(1, order + 1):
            forward += B[j] * mp[i - j]
        feedback = A[1] * fp[i - 1]
        for j in range(2, order + 1):
            feedback += A[j] * fp[i - j]
        fp[i] = forward - feedback
    return numpy.array(fp[order:])


def contact_signal(m, f):
    n = len(m)
    s = numpy.zeros(n)
    d = numpy.abs(m[1:n - ADVANCE + 1] - m[:n - ADVANCE])
    d[d < FLOOR] = 0.0
    s[:n - ADVANCE] = f[ADVANCE:] + 2.0 * d
    return s


def write_peaks():
    fixture = Fixture("signalpeaks_walks.txt", "groundcontact_oracle.py", SEED,
                      "peak positions of random walks (1-based)")
    for i, n in enumerate([5000, 9000, 14000, 20000]):
        seed = SEED + i
        y = walk(seed, n)
        peaks = find_peaks(y)
        check_margins(y, "walk %d" % seed, 1e-9)
        fixture.value("walk%d" % i, "%d %d" % (seed, n))
        fixture.array("walk%d_peaks" % i, peaks)
        print("walk %d: %d samples, %d peaks" % (seed, n, len(peaks)))
    fixture.write()


def write_contacts():
    fixture = Fixture("groundcontact_pulses.txt", "groundcontact_oracle.py", SEED,
                      "ground contact of pulse trains: events, contact times and stages at every "
                      "%dth position from 1" % STAGE_STEP)
    first_sample = 4000000.0
    for i, n in enumerate([6000, 12000, 20000]):
        seed = SEED + 100 + i
        x, y, z, angle = contact_inputs(seed, n)
        samples = first_sample + numpy.arange(n, dtype=numpy.float64)
        m = numpy.sqrt((x * x + y * y) + z * z)
        f = low_pass(m)
        spread = numpy.max(numpy.abs(f - scipy.signal.lfilter(B, A, m))) / numpy.max(numpy.abs(f))
        if spread <= 1e-6:
            raise SystemExit("contacts %d: lfilter agrees with the loop, the fixture cannot tell the "
                             "orders apart" % seed)
        s = contact_signal(m, f)
        peaks = find_peaks(s)
        check_margins(s[:n - ADVANCE], "contacts %d" % seed, 0.01)
        mean = moving_mean(angle, 1000, 999)
        g = angle - mean
        if numpy.any(numpy.abs(g[numpy.array(peaks) - 1] - ANGLE_LIMIT) < 5.0):
            raise SystemExit("contacts %d: a peak's angle next to the limit" % seed)
        starts = [r for r in range(len(peaks) - 1) if g[peaks[r] - 1] < ANGLE_LIMIT]
        toe_off = [samples[peaks[r] - 1] for r in starts]
        impact = [samples[peaks[r + 1] - 1] for r in starts]
        stage = numpy.arange(0, n, STAGE_STEP)
        fixture.value("contacts%d" % i, "%d %d %s" % (seed, n, first_sample.hex()))
        fixture.array("contacts%d_toeoff" % i, toe_off)
        fixture.array("contacts%d_impact" % i, impact)
        fixture.array("contacts%d_time" % i, [b - a for a, b in zip(toe_off, impact)])
        fixture.array("contacts%d_mean" % i, mean[stage])
        fixture.array("contacts%d_m" % i, m[stage])
        fixture.array("contacts%d_f" % i, f[stage])
        fixture.array("contacts%d_s" % i, s[stage])
        print("contacts %d: %d samples, %d peaks, %d contacts, lfilter apart by %.2e of the largest |f|"
              % (seed, n, len(peaks), len(starts), spread))
    fixture.write()


if __name__ == "__main__":
    write_peaks()
    write_contacts()
