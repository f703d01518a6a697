/*
 * Checks countsKernel(), which filters a signal and gives one activity count for each epoch, the
 * sum of the absolute filtered values. At 64 samples per second an epoch spans 128 steps, and
 * neighbouring epochs share their boundary sample. runCounts() wraps one kernel call, while
 * filtered() and absSum() rebuild the same result from the separate filter stages. Fixture files
 * and generated signals supply the input, so every run sees the same data. The last test runs the
 * kernels in two threads while a third keeps initialising their handles.
 */
#include "countsinternal.h"
#include "countskernel.h"
#include "firfilter.h"
#include "kernelarray.h"
#include "nonfinite.h"
#include "numarray.h"
#include "oraclefixture.h"
#include "oraclesignals.h"
#include "stepkernel.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Parallel vectors: starts[i] is the sample number at which epoch i begins and counts[i] its
// count.
struct Counts
{
    std::vector<double> starts;
    std::vector<double> counts;
};

// The handle is static, so from the second call on the initialiser meets one that is already set
// up. The outputs start empty and are sized by the kernel; their values are copied out before the
// arrays are freed.
Counts runCounts(const std::vector<double>& signal, double rate, const std::vector<double>& numbers)
{
    static CountsKernelHandle handle;
    countsKernelInitialize(&handle);
    Array n(numbers), x(signal), starts, counts;
    countsKernel(&handle, n.a, x.a, rate, starts.a, counts.a);
    return {starts.values(), counts.values()};
}

// Numbers the samples 1 to n, so that epoch starts can be read as positions in the signal.
Counts runCounts(const std::vector<double>& signal, double rate = 64)
{
    return runCounts(signal, rate, samplePositions(signal.size()));
}

// The kernel's own stages: FIR, then the recursive filter.
std::vector<double> filtered(const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    firFilter129(firCoefficients129.data(), x.data(), x.size(), y.data());
    countsRecursiveFilter(y.data(), y.size());
    return y;
}

// Positions are counted from 1 and both ends are included: absSum(f, 1, 129) adds f[0] to f[128].
double absSum(const std::vector<double>& f, int first, int last)
{
    double s = 0;
    for (int p = first; p <= last; ++p)
        s += std::fabs(f[size_t(p - 1)]);
    return s;
}

// A fixture holds either the signal itself or the six arguments of walkWithPulses() in order:
// seed, length, period, width, amplitude and step. The second form relies on the generator giving
// the same bits as the oracle's.
std::vector<double> fixtureSignal(const OracleFixture& f)
{
    if (f.has("signal"))
        return f.array("signal");
    const std::vector<double> g = f.numbers("generated");
    return walkWithPulses(uint64_t(g[0]), int(g[1]), int(g[2]), int(g[3]), g[4], g[5]);
}

// One full oscillation per second, starting at 0, for a rate in samples per second.
std::vector<double> sine(int n, double rate)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        x[size_t(k)] = std::sin(2 * M_PI * k / rate);
    return x;
}

}

// Activity counts against the oracle fixtures and a closed form, the epoch boundaries, the two FIR
// orders, non-finite and bad input, short sample numbers, and initialisation beside running kernels.
class TestCountsKernel : public QObject
{
    Q_OBJECT

private slots:
    void oracleFixtures_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* name : {"counts_walk200_64hz.txt", "counts_walk1000_64hz.txt", "counts_walk1000_50hz.txt",
                                 "counts_walk10000_64hz.txt"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void oracleFixtures()
    {
        QFETCH(QString, file);
        const OracleFixture f(file.toStdString());
        QVERIFY(f.isValid());
        const std::vector<double> x = fixtureSignal(f);
        const Counts c = runCounts(x, f.number("rate"));
        const std::vector<double>& expected = f.array("counts");
        // With no expected counts the loop below would check nothing and still pass.
        QVERIFY(!expected.empty());
        QCOMPARE(c.counts.size(), expected.size());
        // Vectors are compared with ==, so the starts have to match exactly; only the counts get a
        // tolerance.
        QCOMPARE(c.starts, f.array("starts"));
        double worst = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            const double deviation = std::fabs(c.counts[i] - expected[i]) / std::fabs(expected[i]);
            worst = std::max(worst, deviation);
            QVERIFY2(deviation <= 1e-9, qPrintable(QString("epoch %1: %2 against %3").arg(i).arg(c.counts[i], 0, 'g', 17)
                                                       .arg(expected[i], 0, 'g', 17)));
        }
        // Not every fixture stores the FIR stage. Where it does, the error is measured against the
        // largest input, because single outputs can lie close to 0 and would blow up a relative
        // error.
        if (f.has("fir")) {
            const std::vector<double>& fir = f.array("fir");
            std::vector<double> y(x.size());
            firFilter129(firCoefficients129.data(), x.data(), x.size(), y.data());
            double largest = 0, firWorst = 0;
            for (double v : x)
                largest = std::max(largest, std::fabs(v));
            for (size_t i = 0; i < x.size(); ++i)
                firWorst = std::max(firWorst, std::fabs(y[i] - fir[i]) / largest);
            QVERIFY(firWorst <= 1e-12);
            qInfo("%s: largest FIR deviation %.3g of the largest |input|", qPrintable(file), firWorst);
        }
        qInfo("%s: largest relative count deviation %.3g over %zu epochs", qPrintable(file), worst, expected.size());
    }

    void sineClosedForm()
    {
        // 64 * 2 * 20 + 1 = 2561 samples: 20 epochs of 128 steps, plus the sample that closes the
        // last one.
        const Counts c = runCounts(sine(64 * 2 * 20 + 1, 64));
        QCOMPARE(c.counts.size(), size_t(20));
        // The first six epochs, twelve seconds, are left out because the filters are still
        // settling; from then on each count has to equal the steady value.
        for (size_t i = 6; i < c.counts.size(); ++i)
            QVERIFY2(std::fabs(c.counts[i] / 606.9008 - 1) <= 1e-6, qPrintable(QString::number(c.counts[i], 'g', 10)));
    }

    void epochBoundaries_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<QVector<int>>("bounds");
        // One sample short: an epoch starting at 1 is complete only once sample 129 exists.
        QTest::newRow("128: none") << 128 << QVector<int>{};
        QTest::newRow("129: one") << 129 << QVector<int>{1, 129};
        QTest::newRow("257: shared sample 129") << 257 << QVector<int>{1, 129, 257};
        // The epoch starting at 257 would need sample 385.
        QTest::newRow("384: partial epoch dropped") << 384 << QVector<int>{1, 129, 257};
        // The last boundary is 897; the next, 897 + 128 = 1025, lies past the end.
        QTest::newRow("1000: seven") << 1000 << QVector<int>{1, 129, 257, 385, 513, 641, 769, 897};
    }
    void epochBoundaries()
    {
        QFETCH(int, samples);
        QFETCH(QVector<int>, bounds);
        const std::vector<double> x = walkWithPulses(11, samples, 41, 6, 2.5, 0.1);
        const std::vector<double> f = filtered(x);
        const Counts c = runCounts(x);
        // Eight bounds enclose seven epochs. An empty list is handled apart, since its size less
        // one would be -1.
        const size_t epochs = bounds.isEmpty() ? 0 : size_t(bounds.size() - 1);
        QCOMPARE(c.counts.size(), epochs);
        QCOMPARE(c.starts.size(), epochs);
        for (size_t i = 0; i < epochs; ++i) {
            QCOMPARE(c.starts[i], double(bounds[int(i)]));
            // Each inner bound is used twice, as the end of one sum and the start of the next, so
            // the shared sample counts in both epochs.
            QCOMPARE(c.counts[i], absSum(f, bounds[int(i)], bounds[int(i) + 1]));
        }
    }

    // Below 258 samples the FIR runs through a delay line, from 258 on tap by tap.
    void firOrdersAgree()
    {
        // 257 and 258 samples lie on either side of the switch. An output depends only on inputs
        // up to its own position, so the first 257 values of both runs can be compared although
        // the lengths differ. The two orders add the products differently, hence the small
        // tolerance.
        const std::vector<double> x = walkWithPulses(5, 258, 29, 4, 3.0, 0.2);
        std::vector<double> shortOut(257), longOut(258);
        firFilter129(firCoefficients129.data(), x.data(), 257, shortOut.data());
        firFilter129(firCoefficients129.data(), x.data(), 258, longOut.data());
        double largest = 0;
        for (double v : x)
            largest = std::max(largest, std::fabs(v));
        for (size_t k = 0; k < 257; ++k)
            QVERIFY(std::fabs(shortOut[k] - longOut[k]) <= 1e-12 * largest);

        // The array form sizes its output to the input.
        Array in(std::vector<double>(x.begin(), x.begin() + 200)), out;
        firFilter129(firCoefficients129.data(), in.a, out.a);
        // Both 200 and 257 samples take the delay line, so the common part has to be identical,
        // not merely close.
        QCOMPARE(out.values(), std::vector<double>(shortOut.begin(), shortOut.begin() + 200));
    }

    void zeroSignalCountsZero()
    {
        const Counts c = runCounts(std::vector<double>(1000, 0.0));
        QCOMPARE(c.counts, std::vector<double>(7, 0.0));
    }

    // Positions count from 1, epochs from 0. The third epoch, index 2, covers samples 257 to 385,
    // so a NaN at 385 spoils it as well as the fourth, while one at 386 spoils only the fourth and
    // later ones. The recursive filter carries a NaN on to every later output. Position 990 lies
    // behind the last boundary, 897, so 7 stands for no epoch affected.
    void nanFromItsEpochOn_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("firstNanEpoch");
        QTest::newRow("first sample") << 1 << 0;
        QTest::newRow("inside the third epoch") << 300 << 2;
        QTest::newRow("boundary of the third and fourth") << 385 << 2;
        QTest::newRow("just after that boundary") << 386 << 3;
        QTest::newRow("after the last epoch") << 990 << 7;
    }
    void nanFromItsEpochOn()
    {
        QFETCH(int, position);
        QFETCH(int, firstNanEpoch);
        std::vector<double> x = walkWithPulses(3, 1000, 61, 8, 2.0, 0.1);
        const Counts clean = runCounts(x);
        x[size_t(position - 1)] = quietNaN();
        const Counts c = runCounts(x);
        QCOMPARE(c.counts.size(), size_t(7));
        for (int i = 0; i < 7; ++i) {
            if (i < firstNanEpoch)
                QCOMPARE(c.counts[size_t(i)], clean.counts[size_t(i)]);
            else
                QVERIFY(isNotANumber(c.counts[size_t(i)]));
        }
        // The starts come from the sample numbers and are untouched by a NaN in the signal.
        QCOMPARE(c.starts, clean.starts);
    }

    // An unusable rate gives empty results, not an error. An empty signal does so too, even with a
    // rate far below one sample per second.
    void noEpochs_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("rate");
        QTest::newRow("empty signal") << 0 << 64.0;
        QTest::newRow("rate 0") << 1000 << 0.0;
        QTest::newRow("rate -1") << 1000 << -1.0;
        QTest::newRow("rate +Inf") << 1000 << positiveInfinity();
        QTest::newRow("rate NaN") << 1000 << quietNaN();
        QTest::newRow("128 samples at 64 Hz") << 128 << 64.0;
        QTest::newRow("empty signal, rate -0.1") << 0 << -0.1;
        QTest::newRow("empty signal, rate 0.1") << 0 << 0.1;
    }
    void noEpochs()
    {
        QFETCH(int, samples);
        QFETCH(double, rate);
        const Counts c = runCounts(walkWithPulses(9, samples, 50, 5, 1.0, 0.1), rate);
        QVERIFY(c.counts.empty());
        QVERIFY(c.starts.empty());
    }

    void epochStartsTakeTheSampleNumbers()
    {
        const std::vector<double> x = walkWithPulses(21, 640 + 1000, 64, 9, 3.0, 0.08);
        // The numbers begin at 1000001, so starts computed from the position alone would be found
        // out. 1640 samples hold 12 whole epochs, as 1639 / 128 is 12.8.
        const Counts c = runCounts(x, 64, samplePositions(x.size(), 1000000));
        QCOMPARE(c.starts.size(), size_t(12));
        for (size_t i = 0; i < c.starts.size(); ++i)
            QCOMPARE(c.starts[i], 1000001.0 + 128.0 * double(i));
        QCOMPARE(c.counts, runCounts(x).counts);
    }

    // Sample numbers are read at epoch starts: fewer than the samples would be read past their
    // end, so the kernel gives no epochs; more are accepted.
    void sampleNumbersLength()
    {
        const std::vector<double> x = walkWithPulses(8, 1000, 64, 9, 3.0, 0.08);
        static CountsKernelHandle handle;
        countsKernelInitialize(&handle);
        // One number too few for the 1000 samples. The outputs are filled with five values
        // beforehand, which shows that the kernel empties them and doesn't just leave them alone.
        Array numbers(samplePositions(999)), signal(x), starts(samplePositions(5)), counts(samplePositions(5));
        countsKernel(&handle, numbers.a, signal.a, 64, starts.a, counts.a);
        QCOMPARE(numArrayCount(starts.a), int64_t(0));
        QCOMPARE(numArrayCount(counts.a), int64_t(0));

        const Counts longer = runCounts(x, 64, samplePositions(1500));
        const Counts equal = runCounts(x);
        QCOMPARE(longer.starts, equal.starts);
        QCOMPARE(longer.counts, equal.counts);
    }

    // Re-initialisation writes nothing once a handle points at its tables, so it never races with
    // kernels running in other threads (the thread sanitizer build checks this). The step kernel,
    // which shares the FIR table, runs beside its own initialiser too.
    void initialiseBesideRunningKernels()
    {
        static CountsKernelHandle counts;
        static StepKernelHandle steps;
        countsKernelInitialize(&counts);
        detectStepsInitialize(&steps);
        QCOMPARE(counts.state.load(), &countsKernelTables);
        QCOMPARE(steps.state.load(), &stepKernelTables);
        const std::vector<double> x = walkWithPulses(4, 2000, 64, 9, 3.0, 0.08);
        Array numbers(samplePositions(x.size())), signal(x);
        // The inputs are shared by all threads and only read; each call has output arrays of its
        // own.
        auto run = [&](bool stepKernel) {
            Array starts, values;
            if (stepKernel)
                detectSteps(&steps, numbers.a, signal.a, 64, starts.a, values.a);
            else
                countsKernel(&counts, numbers.a, signal.a, 64, starts.a, values.a);
            return values.values();
        };
        // Taken before any thread starts, as the results that the concurrent runs have to
        // reproduce exactly.
        const std::vector<double> referenceCounts = run(false);
        const std::vector<double> referenceSteps = run(true);
        std::atomic<bool> stop{false};
        std::atomic<int> mismatches{0};
        // Mismatches are counted and judged later in the test's own thread: a failing QCOMPARE
        // only returns from the function it stands in, which here would be the lambda.
        auto worker = [&] {
            for (int i = 0; i < 20; ++i) {
                if (run(false) != referenceCounts || run(true) != referenceSteps)
                    ++mismatches;
            }
        };
        std::thread a(worker), b(worker);
        std::thread init([&] {
            while (!stop.load()) {
                countsKernelInitialize(&counts);
                detectStepsInitialize(&steps);
                std::this_thread::yield();
            }
        });
        // The workers are joined first, so the initialiser keeps going for as long as they run.
        // stop has to be set before init.join(), which would otherwise wait forever.
        a.join();
        b.join();
        stop = true;
        init.join();
        QCOMPARE(mismatches.load(), 0);
    }
};

// No application object is made, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestCountsKernel)
#include "tst_countskernel.moc"
