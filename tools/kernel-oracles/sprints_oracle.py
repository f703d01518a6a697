"""Sprint detection oracle: run lengths of the samples strictly above the minimum speed, each run's
maximum, mean (a sum in position order over the count) and duration ((end − start) × (1 / rate)),
then the runs shorter than the minimum duration dropped."""
import math

import numpy

from oracle_common import Fixture, walk_with_pulses

SEED = 3924


def sprints(v, min_speed, min_duration, rate):
    period = 1.0 / rate
    rows = []
    i, n = 0, len(v)
    while i < n:
        if not v[i] > min_speed:
            i += 1
            continue
        start = i
        while i < n and v[i] > min_speed:
            i += 1
        run = v[start:i]
        total = 0.0
        for s in run:
            total += s
        duration = float(i - 1 - start) * period
        if duration >= min_duration:
            rows.append((start + 1, i, max(run), total / len(run), duration))
    return rows


def speed_series(params, ends, exact, gaps):
    """A walk with pulses lifted into the range of running speeds and by 10 more over the first
    and last ends samples, with samples of exactly the minimum speed and NaN gaps at the given
    positions."""
    v = 12.0 + walk_with_pulses(*params)
    v[:ends] += 10.0
    v[len(v) - ends:] += 10.0
    v[exact] = 15.0
    v[gaps] = math.nan
    return v


def main():
    # seed, samples, pulse period, pulse width, pulse amplitude, walk step
    params = (SEED, 4000, 211, 47, 6.0, 0.3)
    v = speed_series(params, 40, [29, 500, 1001, 2999], [35, 700, 1500, 1501, 3970])
    rows = sprints(v, 15.0, 1.0, 20.0)
    fixture = Fixture("sprints_walk4000.txt", "sprints_oracle.py", SEED,
                      "Sprints of a 4000-sample speed walk with pulses at 20 Hz, at least 15 km/h for 1 s")
    fixture.value("limits", "15.0 1.0 20.0")
    fixture.array("speed", v)
    for col, name in enumerate(["start", "end", "max", "mean", "duration"]):
        fixture.array(name, [float(r[col]) for r in rows])
    fixture.write()
    print("%d sprints, %d runs in all" % (len(rows), len(sprints(v, 15.0, 0.0, 20.0))))


if __name__ == "__main__":
    main()
