/*
 * Runs detectSprintsKernel on speed signals and compares the table it writes, one row per sprint
 * with start, end, maximum, mean and duration. A sprint is a run of samples strictly above the
 * minimum speed whose duration, (end − start) / rate, reaches the minimum. The oracle and
 * hand-made cases go through detect(), which turns the table into rows, while tableShape() looks
 * at the output array directly.
 */
#include "kernelarray.h"
#include "oraclefixture.h"
#include "sprintdetection.h"

#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(std::vector<double>)

namespace {

using Row = std::array<double, SPRINT_COLUMNS>;

// The output array starts with ten sevens, so stale contents or an old shape would show in the
// result. A wrong column count comes back as one row of −1, which matches no expected row.
std::vector<Row> detect(const std::vector<double>& speed, double minSpeed, double minDuration, double rate)
{
    Array input(speed), sprints({7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, 2);
    detectSprintsKernel(input.a, minSpeed, minDuration, rate, sprints.a);
    const int rows = sprints.size(0);
    if (sprints.size(1) != SPRINT_COLUMNS)
        return {{-1, -1, -1, -1, -1}};
    const std::vector<double> table = sprints.values();
    std::vector<Row> result(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        // The table is stored column by column: with 2 rows, the end (column 1) of the second
        // sprint (row 1) is at 1 + 1 × 2 = 3.
        for (int c = 0; c < SPRINT_COLUMNS; ++c)
            result[size_t(r)][size_t(c)] = table[size_t(r + c * rows)];
    }
    return result;
}

QString describe(const std::vector<Row>& rows)
{
    QStringList text;
    for (const Row& r : rows)
        text << QString("(%1 %2 %3 %4 %5)").arg(r[0]).arg(r[1]).arg(r[2]).arg(r[3]).arg(r[4]);
    return text.join(' ');
}

}

class TestSprintDetection : public QObject
{
    Q_OBJECT
private slots:
    void matchesOracle()
    {
        const OracleFixture f("sprints_walk4000.txt");
        QVERIFY(f.isValid());
        const std::vector<double> limits = f.numbers("limits");
        const std::vector<Row> rows = detect(f.array("speed"), limits[0], limits[1], limits[2]);
        // Fixture keys in the order of the table's columns; entry c must name column c.
        const char* columns[SPRINT_COLUMNS] = {"start", "end", "max", "mean", "duration"};
        // QCOMPARE leaves the test on a mismatch, so the loops below never index the fixture with
        // a different number of rows.
        QCOMPARE(rows.size(), f.array("start").size());
        double worstMean = 0;
        for (int c = 0; c < SPRINT_COLUMNS; ++c) {
            const std::vector<double>& expected = f.array(columns[c]);
            for (size_t r = 0; r < rows.size(); ++r) {
                // A mean carries the rounding of a sum, so its largest relative deviation is
                // collected, logged and then held to 1e-12, while the other columns are compared
                // one by one.
                if (c == SPRINT_MEAN_SPEED)
                    worstMean = std::max(worstMean, std::fabs(rows[r][size_t(c)] / expected[r] - 1.0));
                else
                    QCOMPARE(rows[r][size_t(c)], expected[r]);
            }
        }
        qInfo("%zu sprints, largest relative deviation of a mean %.3g", rows.size(), worstMean);
        QVERIFY(worstMean <= 1e-12);
    }

    // runs() passes a minimum speed of 15 for each of these rows.
    void runs_data()
    {
        QTest::addColumn<std::vector<double>>("speed");
        QTest::addColumn<double>("minDuration");
        QTest::addColumn<double>("rate");
        QTest::addColumn<std::vector<double>>("expected"); // rows one after another
        const double nan = NAN;
        QTest::newRow("empty") << std::vector<double>{} << 1.0 << 20.0 << std::vector<double>{};
        QTest::newRow("all NaN") << std::vector<double>{nan, nan, nan} << 0.0 << 20.0 << std::vector<double>{};
        QTest::newRow("exactly the minimum speed is not fast")
            << std::vector<double>{15, 15, 15, 15, 15} << 0.0 << 1.0 << std::vector<double>{};
        QTest::newRow("single fast sample removed") << std::vector<double>{10, 20, 10} << 1.0 << 20.0
                                                    << std::vector<double>{};
        // A single sample starts and ends at the same position, so its duration is 0 and only a
        // minimum of 0 keeps it.
        QTest::newRow("single fast sample kept at no minimum")
            << std::vector<double>{10, 20, 10} << 0.0 << 20.0 << std::vector<double>{2, 2, 20, 20, 0};
        // The 10 at position 4 separates two runs. The first has mean (20 + 22 + 18) / 3 = 20 and
        // duration (3 − 1) / 1 = 2, the second mean (30 + 30 + 33) / 3 = 31.
        QTest::newRow("one slow sample splits")
            << std::vector<double>{20, 22, 18, 10, 30, 30, 33} << 1.0 << 1.0
            << std::vector<double>{1, 3, 22, 20, 2, 5, 7, 33, 31, 2};
        // Five samples at rate 4 last (5 − 1) / 4 = 1, just enough. The four samples of the next
        // row last 0.75.
        QTest::newRow("duration equal to the minimum kept")
            << std::vector<double>{16, 16, 16, 16, 16} << 1.0 << 4.0 << std::vector<double>{1, 5, 16, 16, 1};
        QTest::newRow("duration short of the minimum removed")
            << std::vector<double>{16, 16, 16, 16} << 1.0 << 4.0 << std::vector<double>{};
        // A run still open at the last sample must be closed and reported too: 5 to 6 at rate 2
        // lasts 0.5.
        QTest::newRow("runs at both ends")
            << std::vector<double>{25, 17, 10, 10, 19, 21} << 0.5 << 2.0
            << std::vector<double>{1, 2, 25, 21, 0.5, 5, 6, 21, 20, 0.5};
        // Comparisons with NaN are false, so it is not above the minimum and splits the run as a
        // slow sample would.
        QTest::newRow("NaN ends a run") << std::vector<double>{20, 20, nan, 20, 20} << 0.5 << 2.0
                                        << std::vector<double>{1, 2, 20, 20, 0.5, 4, 5, 20, 20, 0.5};
        // The infinite sample makes both the maximum and the mean of its run infinite.
        QTest::newRow("+Inf is fast") << std::vector<double>{double(INFINITY), 16} << 0.0 << 1.0
                                      << std::vector<double>{1, 2, double(INFINITY), double(INFINITY), 1};
    }
    void runs()
    {
        QFETCH(std::vector<double>, speed);
        QFETCH(double, minDuration);
        QFETCH(double, rate);
        QFETCH(std::vector<double>, expected);
        std::vector<Row> want(expected.size() / SPRINT_COLUMNS);
        // Element 7, for example, goes to row 7 / 5 = 1 and column 7 % 5 = 2, the maximum of the
        // second sprint.
        for (size_t i = 0; i < expected.size(); ++i)
            want[i / SPRINT_COLUMNS][i % SPRINT_COLUMNS] = expected[i];
        const std::vector<Row> got = detect(speed, 15.0, minDuration, rate);
        // The comparison is exact, so a new case needs means and durations that a double holds
        // exactly, such as 20 or 0.5.
        QVERIFY2(got == want, qPrintable(describe(got) + " instead of " + describe(want)));
    }

    // The table replaces what the array held, shape included; a vector cannot hold it at all.
    void tableShape()
    {
        Array input({20, 20, 20}), table({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2), vector({1, 2, 3});
        detectSprintsKernel(input.a, 15.0, 0.0, 1.0, table.a);
        QCOMPARE(table.size(0), 1);
        QCOMPARE(table.size(1), 5);
        QCOMPARE(table.values(), (std::vector<double>{1, 3, 20, 20, 2}));
        // No sample exceeds 30, so the table has no rows but keeps its five columns.
        detectSprintsKernel(input.a, 30.0, 0.0, 1.0, table.a);
        QCOMPARE(table.size(0), 0);
        QCOMPARE(table.size(1), 5);
        detectSprintsKernel(input.a, 15.0, 0.0, 1.0, vector.a);
        QCOMPARE(vector.size(0), 0);
    }
};

// Creates a QCoreApplication before the tests run, but no GUI.
QTEST_GUILESS_MAIN(TestSprintDetection)
#include "tst_sprintdetection.moc"
