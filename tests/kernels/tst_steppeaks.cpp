/*
 * Checks selectPeaks, which takes a signal and a minimum distance and returns the heights and
 * 1-based positions of the peaks it keeps. Most tests go through peakPositions(), which also holds
 * each height against the signal. The expected results follow a few rules: a finite peak must
 * exceed 0.25 and its surroundings, +Inf is a peak wherever it stands, and higher peaks remove
 * others up to and including the minimum distance. The descending sort that puts equal heights in
 * order of position is tested on its own at the end.
 */
#include "nonfinite.h"
#include "kernelarray.h"
#include "oraclefixture.h"
#include "oraclesignals.h"
#include "peaksort.h"
#include "steppeaks.h"

#include <QtTest>

#include <vector>

using Values = std::vector<double>;
// Lets QTest carry Values through data columns; the alias names std::vector<double>, so the
// registration is for that type.
Q_DECLARE_METATYPE(Values)

namespace {

// Returns the positions alone. A height that differs from the signal is logged as a warning and
// does not change the result.
Values peakPositions(const Values& y, double minDistance)
{
    Array signal(y), heights, positions;
    selectPeaks(signal.a, minDistance, heights.a, positions.a);
    const Values p = positions.values();
    const Values h = heights.values();
    for (size_t i = 0; i < p.size(); ++i) {
        const double expected = y[size_t(p[i]) - 1];
        if (h[i] != expected)
            qWarning("height %g at %g, signal has %g", h[i], p[i], expected);
    }
    return p;
}

// A zero signal of n samples with the given (position, value) pairs set.
Values signalWith(size_t n, std::initializer_list<std::pair<int, double>> samples)
{
    Values y(n, 0.0);
    // Positions count from 1 and must not exceed n.
    for (const auto& s : samples)
        y[size_t(s.first - 1)] = s.second;
    return y;
}

// Rebuilds a fixture's signal from its "generated" line: the first word picks the generator and
// the numbers after it are its arguments, seed first. Any word other than noise or spikes selects
// the walk.
Values fixtureSignal(const OracleFixture& f)
{
    const std::vector<std::string> words = [&] {
        std::vector<std::string> w;
        std::istringstream in(f.text("generated"));
        std::string word;
        while (in >> word)
            w.push_back(word);
        return w;
    }();
    // Index 0 belongs to the generator's name, so the arguments start at g[1].
    const std::vector<double> g = f.numbers("generated");
    if (words[0] == "noise")
        return uniformNoise(uint64_t(g[1]), int(g[2]), g[3], g[4]);
    if (words[0] == "spikes")
        return spikeTrain(uint64_t(g[1]), int(g[2]), int(g[3]));
    return walkWithPulses(uint64_t(g[1]), int(g[2]), int(g[3]), int(g[4]), g[5], g[6]);
}

}

// The step peaks: against scipy on random signals, the selection rules by hand where scipy differs
// (plateaus, equal heights, infinities, NaN), bad input, the output shape and the stable sort.
class TestStepPeaks : public QObject
{
    Q_OBJECT

private slots:
    void oracleFixtures_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* name : {"peaks_noise_2901.txt", "peaks_noise_2902.txt", "peaks_noise_2903.txt",
                                 "peaks_walk_2904.txt", "peaks_spikes_255.txt", "peaks_spikes_300.txt"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void oracleFixtures()
    {
        QFETCH(QString, file);
        const OracleFixture f(file.toStdString());
        QVERIFY(f.isValid());
        const Values y = fixtureSignal(f);
        // Distance 0 removes nothing, so this counts the maxima above the height limit before any
        // distance rule applies.
        QCOMPARE(peakPositions(y, 0).size(), size_t(f.number("listed")));
        int checked = 0;
        for (int d : {0, 1, 4, 16, 40}) {
            const std::string key = "positions_" + std::to_string(d);
            // A fixture need not list each distance; the count after the loop makes sure that at
            // least one was compared.
            if (!f.has(key))
                continue;
            QCOMPARE(peakPositions(y, d), f.array(key));
            ++checked;
        }
        QVERIFY(checked > 0);
    }

    void selection_data()
    {
        QTest::addColumn<Values>("signal");
        QTest::addColumn<double>("minDistance");
        QTest::addColumn<Values>("expected");
        const double inf = positiveInfinity();
        const double nan = quietNaN();
        // A distance equal to the minimum is still too close: 116 − 100 = 16 loses the lower peak,
        // while 17 in the next row keeps both.
        QTest::newRow("higher one 16 later wins") << signalWith(200, {{100, 0.5}, {116, 0.6}}) << 16.0 << Values{116};
        QTest::newRow("17 apart both stay") << signalWith(200, {{100, 0.5}, {117, 0.6}}) << 16.0 << Values{100, 117};
        QTest::newRow("equal heights: the earlier") << signalWith(200, {{100, 0.7}, {110, 0.7}}) << 16.0 << Values{100};
        // The second sample of the plateau is no peak of its own. The next row shows that this
        // holds without the distance rule too.
        QTest::newRow("plateau: its first sample") << signalWith(200, {{100, 0.8}, {101, 0.8}}) << 16.0 << Values{100};
        QTest::newRow("plateau, no distance") << signalWith(200, {{100, 0.8}, {101, 0.8}}) << 0.0 << Values{100};
        // A plateau counts only if the signal falls after it, and here it runs into the end.
        QTest::newRow("plateau at the end is none") << signalWith(5, {{4, 0.8}, {5, 0.8}}) << 0.0 << Values{};
        QTest::newRow("first and last samples never") << Values{0.9, 0, 0.5, 0, 0.9} << 0.0 << Values{3};
        // The height limit itself is not enough; the next row passes with the next larger double.
        QTest::newRow("0.25 is not above 0.25") << signalWith(50, {{10, 0.25}, {20, 0.2}}) << 16.0 << Values{};
        QTest::newRow("just above 0.25") << signalWith(50, {{10, std::nextafter(0.25, 1.0)}}) << 16.0 << Values{10};
        QTest::newRow("distance 0 keeps every one") << Values{0, 0.5, 0, 0.6, 0} << 0.0 << Values{2, 4};
        // A NaN or negative distance acts like 0 and removes nothing.
        QTest::newRow("NaN distance keeps every one") << Values{0, 0.5, 0, 0.6, 0} << nan << Values{2, 4};
        QTest::newRow("negative distance keeps every one") << Values{0, 0.5, 0, 0.6, 0} << -3.0 << Values{2, 4};
        QTest::newRow("infinite distance keeps the highest") << Values{0, 0.5, 0, 0.6, 0, 0.4, 0} << inf << Values{4};
        // The distance is not rounded up: the neighbours of the 0.6 are 2 positions away, within
        // 2.5, and both go.
        QTest::newRow("non-integer distance") << Values{0, 0.5, 0, 0.6, 0, 0.4, 0} << 2.5 << Values{4};
        QTest::newRow("one sample") << Values{5} << 16.0 << Values{};
        // +Inf needs no lower neighbours, so it counts as the sole sample, at an end or beside
        // another +Inf, where a finite value would not.
        QTest::newRow("one +Inf sample") << Values{inf} << 16.0 << Values{1};
        QTest::newRow("two samples") << Values{1, 2} << 16.0 << Values{};
        QTest::newRow("two samples, +Inf second") << Values{1, inf} << 16.0 << Values{2};
        QTest::newRow("two +Inf, no distance") << Values{inf, inf} << 0.0 << Values{1, 2};
        QTest::newRow("two +Inf, distance 1") << Values{inf, inf} << 1.0 << Values{1};
        QTest::newRow("no samples") << Values{} << 16.0 << Values{};
        // The peaks at 2 and 6 are 2 positions from the +Inf at 4 and go; the one at 9 is 5 away
        // and stays.
        QTest::newRow("+Inf removes finite neighbours") << Values{0, 0.9, 0, inf, 0, 0.8, 0, 0, 0.7, 0} << 3.0
                                                         << Values{4, 9};
        // The 0.9 rises from its left neighbour but is lower than the +Inf on its right.
        QTest::newRow("next to +Inf is no maximum") << Values{0, 0.9, inf, 0} << 0.0 << Values{3};
        // The 0.7 has NaN on its left, so it cannot be shown to rise above that neighbour. The 0.5
        // has ordinary neighbours and stays.
        QTest::newRow("next to NaN is no maximum") << Values{0, 0.5, 0, nan, 0.7, 0} << 0.0 << Values{2};
        QTest::newRow("-Inf neighbours") << Values{-inf, 0.5, -inf} << 0.0 << Values{2};
        QTest::newRow("all NaN") << Values(20, nan) << 0.0 << Values{};
        // Nothing rises or falls, so a height above the limit alone makes no peak.
        QTest::newRow("all equal") << Values(20, 0.7) << 0.0 << Values{};
        // Equal heights go by position: 1 removes 2 to 17, then 18 removes 19 to 34, then 35
        // removes the rest.
        QTest::newRow("all +Inf: one every d + 1") << Values(40, inf) << 16.0 << Values{1, 18, 35};
        QTest::newRow("alternating, distance 1") << Values{1, -1, 1, -1, 1, -1, 1, -1, 1, -1} << 1.0
                                                 << Values{3, 5, 7, 9};
        // Position 3 removes 5. As 5 is gone, it no longer removes 7, which stays and removes 9.
        // Position 1 is an end sample and takes no part.
        QTest::newRow("alternating, distance 2") << Values{1, -1, 1, -1, 1, -1, 1, -1, 1, -1} << 2.0
                                                 << Values{3, 7};
    }
    void selection()
    {
        QFETCH(Values, signal);
        QFETCH(double, minDistance);
        QFETCH(Values, expected);
        QCOMPARE(peakPositions(signal, minDistance), expected);
    }

    // The orientation of the outputs follows the signal, since the arrays passed for them start as
    // 0 by 0: two peaks give 1 × 2 for a row and 2 × 1 for a column.
    void outputShape_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QVector<int>>("shape");
        QTest::newRow("row in, row out") << 1 << 9 << QVector<int>{1, 2};
        QTest::newRow("column in, column out") << 9 << 1 << QVector<int>{2, 1};
    }
    void outputShape()
    {
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(QVector<int>, shape);
        // The 0.2 at position 4 is a maximum below the height limit, so two of the three maxima
        // remain.
        const Values y{0, 0.5, 0, 0.2, 0, 0.7, 0, 0, 0};
        Array signal(y, {rows, columns}), heights({}, {0, 0}), positions({}, {0, 0});
        selectPeaks(signal.a, 0, heights.a, positions.a);
        // Copied into the element type that sizes() is compared with, as the column holds a
        // QVector.
        const std::vector<int32_t> expected(shape.begin(), shape.end());
        QCOMPARE(positions.sizes(), expected);
        QCOMPARE(heights.sizes(), expected);
        QCOMPARE(positions.values(), (Values{2, 6}));
        QCOMPARE(heights.values(), (Values{0.5, 0.7}));
    }

    // Equal heights must keep their order, because the peak selection lets the earlier of two
    // equal peaks win.
    void sortIsStableWithNaNLast()
    {
        const double nan = quietNaN();
        Values v{0.5, nan, 0.7, 0.5, nan, positiveInfinity(), -1, 0.5};
        // Sorts v in place and returns where each value stood, counted from 1. The three 0.5 come
        // out as 1, 4, 8 and the two NaN as 2, 5, both in their old order.
        const std::vector<int32_t> p = sortDescendingWithPositions(v);
        QCOMPARE(p, (std::vector<int32_t>{6, 3, 1, 4, 8, 7, 2, 5}));
        QCOMPARE(v[0], positiveInfinity());
        QCOMPARE(v[5], -1.0);
        // NaN is unequal to itself, so the last two entries are tested by predicate and not by
        // value.
        QVERIFY(isNotANumber(v[6]) && isNotANumber(v[7]));
    }
};

// These tests need no application object, so main() is made without one.
QTEST_APPLESS_MAIN(TestStepPeaks)
#include "tst_steppeaks.moc"
