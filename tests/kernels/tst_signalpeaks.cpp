/*
 * Feeds hand-made and generated signals to findSignalPeaks and compares the 1-based positions and
 * the values it returns. The table rows pin down one rule at a time: a height above 0.5, a
 * prominence of at least 1 and more than 200 positions between kept peaks, with the higher peak
 * winning. Oracle walks then check the rules together, and a long rising signal checks the base
 * search and the distance rule at scale.
 */
#include "kernelarray.h"
#include "nonfinite.h"
#include "oraclefixture.h"
#include "oraclesignals.h"
#include "signalpeaks.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

// Lets QTest carry this vector type through addColumn and QFETCH.
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// n zeros with single-sample spikes of the given heights at the given 1-based positions.
std::vector<double> spikes(int n, const std::vector<std::pair<int, double>>& at)
{
    std::vector<double> y(size_t(n), 0.0);
    // Positions must lie in 1 … n, since position 1 is index 0.
    for (const auto& [position, height] : at)
        y[size_t(position - 1)] = height;
    return y;
}

std::vector<double> repeated(int n, double value)
{
    return std::vector<double>(size_t(n), value);
}

}

class TestSignalPeaks : public QObject
{
    Q_OBJECT

private slots:
    void findsThePeaksThatMeetTheLimits_data();
    void findsThePeaksThatMeetTheLimits();
    void reportsValuesAtThePositions();
    void followsTheOracleOnRandomWalks();
    void coversSteadilyRisingPeaks();
};

void TestSignalPeaks::findsThePeaksThatMeetTheLimits_data()
{
    QTest::addColumn<std::vector<double>>("signal");
    QTest::addColumn<std::vector<double>>("positions");

    QTest::newRow("empty") << std::vector<double>{} << std::vector<double>{};
    QTest::newRow("one sample") << std::vector<double>{5.0} << std::vector<double>{};
    QTest::newRow("flat") << repeated(50, 3.0) << std::vector<double>{};
    // An end sample has a neighbour on one side only, so a finite value there is no peak however
    // high it is.
    QTest::newRow("ends are never peaks") << std::vector<double>{5, 0, 0, 0, 5} << std::vector<double>{};
    QTest::newRow("flat top at its first position") << std::vector<double>{0, 1, 3, 3, 3, 1, 0}
                                                    << std::vector<double>{3};
    // The sample stands 1.5 above both neighbours, so it is the height that rejects it: 0.5 must
    // be exceeded. The next row passes with the next larger double.
    QTest::newRow("exactly the height is no peak") << std::vector<double>{-1, 0.5, -1} << std::vector<double>{};
    QTest::newRow("just above the height") << std::vector<double>{-1, std::nextafter(0.5, 1.0), -1}
                                           << std::vector<double>{2};
    // Sample 2 equals its right neighbour, so its rise on that side is 0, and that is still
    // accepted.
    QTest::newRow("rise exactly at its limit") << std::vector<double>{0, 2, 2, 0} << std::vector<double>{2};
    // 1.5 − 0.5 = 1 is enough. In the next row the higher base is 0.6, and 1.5 − 0.6 = 0.9 is not.
    QTest::newRow("prominence exactly at its limit") << std::vector<double>{0.5, 1.5, 0.5}
                                                     << std::vector<double>{2};
    QTest::newRow("prominence below its limit") << std::vector<double>{0.6, 1.5, 0.5} << std::vector<double>{};
    // The 4 has a left base of −5 and a right base of 3.5, reached before the higher 4.2. The
    // higher base counts, so its prominence is 0.5. For the 4.2 both bases are −5.
    QTest::newRow("higher base of the two sides") << std::vector<double>{-5, 4, 3.5, 4.2, -5}
                                                  << std::vector<double>{4};
    QTest::newRow("no peak next to NaN") << std::vector<double>{0, 3, kNaN, 3, 0} << std::vector<double>{};
    // Walking left from the 3 at position 5 stops at the NaN, so the left base is 2.5 and the
    // prominence 0.5. In the next row the walk goes on to −10.5; the right base of −10 is then the
    // higher one and the prominence is 13.
    QTest::newRow("base walk restarts after NaN") << std::vector<double>{0, -10, kNaN, 2.5, 3, -10, 0}
                                                  << std::vector<double>{};
    QTest::newRow("the same without NaN") << std::vector<double>{0, -10, -10.5, 2.5, 3, -10, 0}
                                          << std::vector<double>{5};
    std::vector<double> run = spikes(1100, {});
    // Positions 2 to 1001 become +Inf, and each of them is a candidate. Among equals the lowest
    // position wins and removes the 200 after it, which gives steps of 201. After 806 the next
    // would be 1007, past the run.
    std::fill(run.begin() + 1, run.begin() + 1001, kInf);
    QTest::newRow("+Inf run between zeros") << run << std::vector<double>{2, 203, 404, 605, 806};
    // +Inf counts even at the first sample, where a finite value does not.
    QTest::newRow("+Inf from the first position") << repeated(500, kInf) << std::vector<double>{1, 202, 403};
    QTest::newRow("+Inf beside a NaN") << std::vector<double>{0, kNaN, kInf, 0} << std::vector<double>{3};
    QTest::newRow("200 apart: the lower goes") << spikes(600, {{100, 3}, {300, 2}}) << std::vector<double>{100};
    QTest::newRow("200 apart, higher later") << spikes(600, {{100, 2}, {300, 3}}) << std::vector<double>{300};
    QTest::newRow("201 apart: both stay") << spikes(600, {{100, 3}, {301, 2}}) << std::vector<double>{100, 301};
    QTest::newRow("equal peaks: the lower position stays") << spikes(600, {{100, 3}, {250, 3}})
                                                          << std::vector<double>{100};
    // The peak at 250 is 150 from the higher one at 100 and goes. The one at 400 is 150 from 250
    // but 300 from 100, so it stays.
    QTest::newRow("a removed peak removes nothing") << spikes(700, {{100, 3}, {250, 2}, {400, 1.5}})
                                                   << std::vector<double>{100, 400};
}

void TestSignalPeaks::findsThePeaksThatMeetTheLimits()
{
    QFETCH(std::vector<double>, signal);
    QFETCH(std::vector<double>, positions);
    Array y(signal), values, found;
    findSignalPeaks(y.a, values.a, found.a);
    QCOMPARE(found.values(), positions);
    // Only the number of values is compared here; reportsValuesAtThePositions() checks the values
    // themselves.
    QCOMPARE(values.values().size(), positions.size());
}

void TestSignalPeaks::reportsValuesAtThePositions()
{
    std::vector<double> signal = spikes(1000, {{100, 3.25}, {400, kInf}, {800, 1.75}});
    Array y(signal), values, found;
    findSignalPeaks(y.a, values.a, found.a);
    QCOMPARE(found.values(), (std::vector<double>{100, 400, 800}));
    QCOMPARE(values.values(), (std::vector<double>{3.25, kInf, 1.75}));

    // Outputs that held more before are cut to the new count.
    Array flat(repeated(10, 1.0));
    findSignalPeaks(flat.a, values.a, found.a);
    QCOMPARE(numArrayCount(values.a), int64_t(0));
    QCOMPARE(numArrayCount(found.a), int64_t(0));
}

void TestSignalPeaks::followsTheOracleOnRandomWalks()
{
    const OracleFixture fixture("signalpeaks_walks.txt");
    QVERIFY(fixture.isValid());
    int walks = 0;
    // Walks are numbered from 0 without gaps and the loop ends at the first missing key. The count
    // after it keeps a shortened fixture from passing unnoticed.
    for (; fixture.has("walk" + std::to_string(walks)); ++walks) {
        const std::string key = "walk" + std::to_string(walks);
        const std::vector<double> seedAndLength = fixture.numbers(key);
        QCOMPARE(seedAndLength.size(), size_t(2));
        // The fixture holds a seed and a length, not samples, so the generator must give the same
        // signal for the same arguments.
        const std::vector<double> signal =
            walkWithPulses(uint64_t(seedAndLength[0]), int(seedAndLength[1]), 1, 0, 0.0, 2.0);
        Array y(signal), values, found;
        findSignalPeaks(y.a, values.a, found.a);
        QCOMPARE(found.values(), fixture.array(key + "_peaks"));
        QVERIFY(!found.values().empty());
    }
    QCOMPARE(walks, 4);
}

// Peaks rising steadily between zeros: each left base lies at the start of the signal. Every
// peak is more prominent than the limit, and the distance leaves one per 201 positions.
void TestSignalPeaks::coversSteadilyRisingPeaks()
{
    // Each peak is higher than all before it, so a search for its left base begun afresh would run
    // back to the start: some 50000 peaks times 50000 samples on average, or 2.5 billion steps.
    const int n = 100000;
    std::vector<double> signal(size_t(n), 0.0);
    // Odd indexes are the even positions 2, 4, … 99998, with heights from just above 1.5 to just
    // below 3.
    for (int i = 1; i < n - 1; i += 2)
        signal[size_t(i)] = 1.5 + 1.5 * double(i) / double(n);
    Array y(signal), values, found;
    findSignalPeaks(y.a, values.a, found.a);
    const std::vector<double> positions = found.values();
    QVERIFY(!positions.empty());
    // The highest peak, the last one, wins its window; the others follow downward every 202
    // positions, the nearest peak outside each window.
    QCOMPARE(positions.back(), double(n - 2));
    // Peaks lie only on even positions, so the first one more than 200 away is at 202.
    for (size_t i = 1; i < positions.size(); ++i)
        QCOMPARE(positions[i] - positions[i - 1], 202.0);
}

QTEST_APPLESS_MAIN(TestSignalPeaks)
#include "tst_signalpeaks.moc"
