"""UWB speed oracle: the zero-phase filter as odd reflection by 15 values and two lfilter passes
(scipy's transposed form performs the kernel's filter operation for operation), differences
divided by dt = 1 / fs, sqrt(vx·vx + vy·vy), 3.6 × the filtered magnitude. The heading is
degrees(atan2(dy, dx)) mod 360, which the tests compare on the circle."""
import numpy
import scipy.signal

from oracle_common import Fixture, SplitMix64

SEED = 3901

B = numpy.array([2.3409914930890008e-06, 1.1704957465445004e-05, 2.3409914930890008e-05,
                 2.3409914930890008e-05, 1.1704957465445004e-05, 2.3409914930890008e-06])
A = numpy.array([1.0, -4.491830965077048, 8.09405541782665, -7.312081280150386,
                 3.3110475619884006, -0.6011158228598389])
Z0 = numpy.array([0.9999976589984179, -3.491845010990777, 4.602186996839283,
                  -2.709917693152263, 0.6011181638452673])


def tag_track(seed, n, accel, damping, dt):
    """A tag moving with a randomly accelerated, damped velocity. Only +, -, * on doubles, in the
    order of tagTrack() in the tests."""
    gen = SplitMix64(seed)
    x, y, vx, vy = 0.0, 0.0, 0.0, 0.0
    xs, ys = [], []
    for _ in range(n):
        vx = vx * damping + (gen.uniform() - 0.5) * accel
        vy = vy * damping + (gen.uniform() - 0.5) * accel
        x = x + vx * dt
        y = y + vy * dt
        xs.append(x)
        ys.append(y)
    return numpy.array(xs), numpy.array(ys)


def zero_phase(v):
    n = len(v)
    e = numpy.concatenate([2.0 * v[0] - v[15:0:-1], v, 2.0 * v[-1] - v[-2:-17:-1]])
    y1, _ = scipy.signal.lfilter(B, A, e, zi=Z0 * e[0])
    r = y1[::-1]
    y2, _ = scipy.signal.lfilter(B, A, r, zi=Z0 * r[0])
    y2 = y2[::-1]
    same = scipy.signal.filtfilt(B, A, v, padtype="odd", padlen=15)
    assert numpy.array_equal(y2[15:15 + n], same)
    return y2[15:15 + n]


def speed_and_heading(x, y, fs):
    dt = 1.0 / fs
    dx = numpy.diff(zero_phase(x))
    dy = numpy.diff(zero_phase(y))
    vx = dx / dt
    vy = dy / dt
    v = numpy.sqrt(vx * vx + vy * vy)
    speed = 3.6 * zero_phase(v)
    assert numpy.all(numpy.abs(dx) + numpy.abs(dy) > 0) and numpy.all((dy != 0) | (dx > 0))
    heading = numpy.mod(numpy.degrees(numpy.arctan2(dy, dx)), 360.0)
    return speed, heading


def constant_step(n, step, fs):
    """The transients of a constant step along x, in percent of the true speed."""
    x = numpy.arange(n) * step
    speed, _ = speed_and_heading(x, numpy.zeros(n), fs)
    true = step * fs * 3.6
    return 100.0 * (speed[0] / true - 1.0), 100.0 * (speed[-1] / true - 1.0)


def main():
    fs = 20.0
    # seed, samples, acceleration, damping, time step of the generator
    for k, params in enumerate([(SEED, 2000, 0.6, 0.98, 0.05), (SEED + 1, 2000, 2.0, 0.9, 0.05)]):
        x, y = tag_track(*params)
        speed, heading = speed_and_heading(x, y, fs)
        name = "uwbspeed_track%d.txt" % (k + 1)
        fixture = Fixture(name, "uwbspeed_oracle.py", params[0],
                          "Speed and heading of a generated 2000-sample tag track at 20 Hz")
        fixture.value("fs", fs)
        fixture.value("generated", " ".join(v.hex() if isinstance(v, float) else str(v) for v in params))
        fixture.array("speed", speed)
        fixture.array("heading", heading)
        fixture.write()
    print("constant step of 0.5 at 20 Hz, first and last speed off by %.4f %% and %.4f %%"
          % constant_step(1000, 0.5, fs))


if __name__ == "__main__":
    main()
