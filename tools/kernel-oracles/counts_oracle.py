"""Activity counts oracle: FIR (delay-line order below 258 samples through lfilter, tap by tap
from 258 on), the order-16 recursive filter through lfilter (transposed direct form, the kernel's
order operation for operation) and the inclusive epoch sums in a plain loop."""
import numpy
import scipy.signal

from oracle_common import Fixture, walk_with_pulses

SEED = 2801

FIR_HALF = [
    -0.023556051018875767, -0.0026145117416334906, -0.0027555987228388163, -0.002901144769004259,
    -0.003047965044043353, -0.003199536489462217, -0.0033513921214734996, -0.0035079000801320325,
    -0.003663590524408257, -0.0038239808944238924, -0.003981956909094471, -0.004145827061502942,
    -0.0043053549744526175, -0.004471372164891191, -0.004636972535839581, -0.004802043614734643,
    -0.004968578807333462, -0.005137064378228968, -0.005306277143180265, -0.005475806716657273,
    -0.00564539721647975, -0.005815394616305387, -0.005985291918597834, -0.006155440086882828,
    -0.0063237677191304974, -0.006490429783556082, -0.00665309426030374, -0.006818033220617748,
    -0.006978776218314163, -0.007141188537912381, -0.007302075072507072, -0.007462961921573051,
    -0.007622080794843437, -0.0077763193400370995, -0.00792579865415971, -0.008065647594707364,
    -0.00820573094513221, -0.008344088636856352, -0.00850757629097307, -0.008622306006637206,
    -0.008751323939124908, -0.00888613559290711, -0.009001568723920939, -0.009124727028348049,
    -0.009233419001740344, -0.009346882969531713, -0.009447181422543428, -0.009551326657457868,
    -0.009641411345677746, -0.009736271220759232, -0.009814736074910232, -0.009897358894506584,
    -0.009973591183837588, -0.010038674170784433, -0.010101028201396875, -0.010160872530614392,
    -0.010212942110660322, -0.010258965371845919, -0.010295987908522855, -0.010329351542400637,
    -0.010355337994895571, -0.010379307217748537, -0.010394430300742639, -0.010406735178413931,
    0.9895927062069493,
]
FIR = numpy.array(FIR_HALF + FIR_HALF[-2::-1], dtype=numpy.float64)
assert len(FIR) == 129

B = numpy.array([
    0.026322080157116706, -0.059520556068408066, -0.021561409941166045, 0.14916586324714823,
    -0.08969318312541544, -0.08658059524249229, 0.1387654973632769, -0.049700258381816985,
    -0.04174494466431896, 0.044539046665446634, 0.002924879613282702, -0.0028279830564098764,
    -0.050435504271554805, 0.048804833939798266, 0.021632585557943004, -0.04635083103764264,
    0.016263497231440067])
A = numpy.array([
    1.0, -4.988363675834873, 8.470770562878412, -2.5717924532306684, -8.707353931556629,
    9.249740550488667, -0.20232732882532467, -2.7058075008997644, -1.1363483463044877,
    2.1027037549761465, -0.030881057250623567, -0.8336389456309288, 0.6330001775317023,
    -0.6598928494101074, 0.6456184761310146, -0.3334983659549694, 0.06807629010013413])


def fir129(x):
    n = len(x)
    if n < 258:
        return scipy.signal.lfilter(FIR, [1.0], x)
    y = numpy.zeros(n)
    for j in range(min(129, n)):
        y[j:] += FIR[j] * x[:n - j]
    return y


def epoch_boundaries(rate, n):
    """Boundaries 1, 1 + 2 rate, … up to n for the rates used here (whole steps)."""
    step = 2 * rate
    assert step == int(step)
    return list(range(1, n + 1, int(step)))


def counts(x, rate):
    f2 = scipy.signal.lfilter(B, A, fir129(x))
    t = epoch_boundaries(rate, len(x))
    result = []
    for i in range(len(t) - 1):
        total = 0.0
        for p in range(t[i], t[i + 1] + 1):
            total += abs(f2[p - 1])
        result.append(total)
    return t[:-1], result


def write(name, title, x, rate, stored, generator=None):
    fixture = Fixture(name, "counts_oracle.py", SEED, title)
    fixture.value("rate", float(rate))
    if stored:
        fixture.array("signal", x)
        fixture.array("fir", fir129(x))
    else:
        fixture.value("generated", " ".join(v.hex() if isinstance(v, float) else str(v) for v in generator))
    starts, result = counts(x, rate)
    fixture.array("starts", [float(s) for s in starts])
    fixture.array("counts", result)
    fixture.write()


def main():
    # seed, samples, pulse period, pulse width, pulse amplitude, walk step
    short = (SEED, 200, 37, 5, 2.0, 0.05)
    medium = (SEED + 1, 1000, 53, 7, 1.5, 0.1)
    long = (SEED + 2, 10000, 64, 9, 3.0, 0.08)
    write("counts_walk200_64hz.txt", "Activity counts of a 200-sample walk with pulses at 64 Hz",
          walk_with_pulses(*short), 64.0, True)
    x = walk_with_pulses(*medium)
    write("counts_walk1000_64hz.txt", "Activity counts of a 1000-sample walk with pulses at 64 Hz", x, 64.0, True)
    write("counts_walk1000_50hz.txt", "Activity counts of a 1000-sample walk with pulses at 50 Hz", x, 50.0, True)
    write("counts_walk10000_64hz.txt", "Activity counts of a generated 10000-sample walk with pulses at 64 Hz",
          walk_with_pulses(*long), 64.0, False, long)


if __name__ == "__main__":
    main()
