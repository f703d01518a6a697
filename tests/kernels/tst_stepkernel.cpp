/*
 * Checks detectSteps, which takes sample numbers, a signal and a rate and gives a start and a step
 * count for each epoch. At rate 64 the expected counts fit epochs that begin every 128 samples and
 * include both boundary samples, so sample 129 belongs to two of them. Impulses serve as test
 * steps because the filter moves their peak by a known 64 samples. infiniteSample() also runs the
 * filter and the peak selection on their own before the whole kernel.
 */
#include "firfilter.h"
#include "kernelarray.h"
#include "nonfinite.h"
#include "oraclefixture.h"
#include "oraclesignals.h"
#include "stepkernel.h"
#include "steppeaks.h"

#include <QtTest>

#include <vector>

using Values = std::vector<double>;

namespace {

// Entry i of both vectors belongs to the same epoch; starts holds sample numbers, not indexes.
struct Steps
{
    Values starts;
    Values steps;
};

// One static handle serves all runs, so it is initialized again before each detectSteps call.
Steps runSteps(const Values& signal, double rate, const Values& numbers)
{
    static StepKernelHandle handle;
    detectStepsInitialize(&handle);
    Array n(numbers), x(signal), starts, steps;
    detectSteps(&handle, n.a, x.a, rate, starts.a, steps.a);
    return {starts.values(), steps.values()};
}

Steps runSteps(const Values& signal, double rate = 64)
{
    return runSteps(signal, rate, samplePositions(signal.size()));
}

// An impulse at p filters to the FIR coefficients from p on: one peak of 0.99 at p + 64.
Values impulseAt(size_t n, std::initializer_list<int> positions, double value = 1.0)
{
    Values x(n, 0.0);
    for (int p : positions)
        x[size_t(p - 1)] = value;
    return x;
}

}

// Steps per epoch against the oracle fixtures, boundary peaks, an infinite sample, bad input and
// the length of the sample numbers.
class TestStepKernel : public QObject
{
    Q_OBJECT

private slots:
    void oracleFixtures_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* name : {"steps_walk1000_64hz.txt", "steps_walk10000_64hz.txt", "steps_walk200_50hz.txt"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void oracleFixtures()
    {
        QFETCH(QString, file);
        const OracleFixture f(file.toStdString());
        QVERIFY(f.isValid());
        // The signal is regenerated from these six numbers, seed and length first, so it must
        // match the one behind the stored epochs.
        const Values g = f.numbers("generated");
        const Values x = walkWithPulses(uint64_t(g[0]), int(g[1]), int(g[2]), int(g[3]), g[4], g[5]);
        const Steps s = runSteps(x, f.number("rate"));
        QCOMPARE(s.starts, f.array("starts"));
        QCOMPARE(s.steps, f.array("steps"));
    }

    void stepsPerEpoch_data()
    {
        QTest::addColumn<Values>("signal");
        QTest::addColumn<Values>("expected");
        // The first epoch needs samples 1 to 129, so 128 are one short. The 300 samples of the
        // other rows reach 257 but not 385, hence two epochs.
        QTest::newRow("128 samples: no epochs") << impulseAt(128, {10}) << Values{};
        QTest::newRow("one peak inside") << impulseAt(300, {20}) << Values{1, 0};
        // The impulse at 65 peaks at 65 + 64 = 129, the last sample of the first epoch and the
        // first of the second.
        QTest::newRow("peak on boundary 129 counts twice") << impulseAt(300, {65}) << Values{1, 1};
        QTest::newRow("peaks 16 apart: the later, higher one") << [] {
            Values x = impulseAt(300, {30});
            // The two peaks fall at 94 and 110, which is too close for both, and 1.1 makes the
            // later one win.
            x[46 - 1] = 1.1;
            return x;
        }() << Values{1, 0};
        QTest::newRow("peaks 17 apart: both") << impulseAt(300, {30, 47}) << Values{2, 0};
        // The filtered maxima are 0.25 × 0.99 = 0.2475, below the height limit.
        QTest::newRow("maxima at most 0.25") << impulseAt(300, {20, 100, 200}, 0.25) << Values{0, 0};
        QTest::newRow("zero signal") << Values(300, 0.0) << Values{0, 0};
    }
    void stepsPerEpoch()
    {
        QFETCH(Values, signal);
        QFETCH(Values, expected);
        QCOMPARE(runSteps(signal).steps, expected);
    }

    // +Inf at p filters to +Inf at p + 64 and −Inf elsewhere in p … p + 128: one peak there.
    void infiniteSample()
    {
        // The infinite sample peaks at 164, in the second epoch (129 to 257), and the ordinary one
        // at 300 + 64 = 364, in the third (257 to 385).
        const int p = 100;
        Values x = impulseAt(400, {p}, positiveInfinity());
        x[p + 200 - 1] = 1.0; // an ordinary peak well away from it
        Values f(x.size());
        firFilter129(firCoefficients129.data(), x.data(), x.size(), f.data());
        // +Inf times a coefficient takes the coefficient's sign, positive at the centre and
        // negative at both ends. The 1.0 at p + 200 cannot disturb this, because the filter
        // reaches no further than p + 128.
        QCOMPARE(f[p + 64 - 1], positiveInfinity());
        QCOMPARE(f[p - 1], negativeInfinity());
        QCOMPARE(f[p + 128 - 1], negativeInfinity());
        QCOMPARE(selectPeakPositions(f.data(), f.size(), 16), (std::vector<int32_t>{p + 64, p + 264}));
        QCOMPARE(runSteps(x).steps, (Values{0, 1, 1}));
    }

    void nanSampleIsNoStep()
    {
        Values x = impulseAt(300, {20, 150});
        // The NaN spoils the filter outputs 100 to 228. The first impulse peaks before them at 84
        // and counts; the second would peak at 214 and is lost.
        x[100 - 1] = quietNaN();
        QCOMPARE(runSteps(x).steps, (Values{1, 0}));
    }

    // A rate that is zero, negative, infinite or NaN gives no usable epoch length, and both
    // outputs must then be empty.
    void noEpochs_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("rate");
        QTest::newRow("empty signal") << 0 << 64.0;
        QTest::newRow("empty signal, rate -0.1") << 0 << -0.1;
        QTest::newRow("rate 0") << 1000 << 0.0;
        QTest::newRow("rate -1") << 1000 << -1.0;
        QTest::newRow("rate +Inf") << 1000 << positiveInfinity();
        QTest::newRow("rate NaN") << 1000 << quietNaN();
    }
    void noEpochs()
    {
        QFETCH(int, samples);
        QFETCH(double, rate);
        const Steps s = runSteps(walkWithPulses(9, samples, 50, 5, 1.0, 0.1), rate);
        QVERIFY(s.steps.empty());
        QVERIFY(s.starts.empty());
    }

    // Fewer sample numbers than samples would be read and marked past their end: no epochs. More
    // give the result of an equal number.
    void sampleNumbersLength()
    {
        const Values x = walkWithPulses(12, 1000, 37, 5, 2.0, 0.05);
        const Steps equal = runSteps(x);
        // Seven epochs end at sample 7 × 128 + 1 = 897; an eighth would need sample 1025.
        QCOMPARE(equal.steps.size(), size_t(7));
        const Steps shorter = runSteps(x, 64, samplePositions(999));
        QVERIFY(shorter.starts.empty() && shorter.steps.empty());
        const Steps longer = runSteps(x, 64, samplePositions(1500));
        QCOMPARE(longer.starts, equal.starts);
        QCOMPARE(longer.steps, equal.steps);
        // Epoch starts are taken from the sample numbers, so an offset of 1000000 shifts them and
        // leaves the counts alone.
        const Steps offset = runSteps(x, 64, samplePositions(1000, 1000000));
        QCOMPARE(offset.starts.front(), 1000001.0);
        QCOMPARE(offset.steps, equal.steps);
    }
};

QTEST_APPLESS_MAIN(TestStepKernel)
#include "tst_stepkernel.moc"
