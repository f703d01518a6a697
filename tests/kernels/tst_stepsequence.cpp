/*
 * Checks makeStepSequence(first, step, bound) against a table of expected vectors and one long run
 * of whole numbers. Each row carries the three arguments and the complete result, and the shared
 * slot compares the size first and then element by element. Arguments that allow no finite,
 * countable sequence expect an empty vector; an infinite or NaN step is the exception and still
 * gives one value.
 */
#include "nonfinite.h"
#include "stepsequence.h"

#include <QtTest>

#include <vector>

using Sequence = std::vector<double>;
Q_DECLARE_METATYPE(Sequence)

// The evenly spaced sequence of the kernels: counts, landing on the bound, special steps, guards.
class TestStepSequence : public QObject
{
    Q_OBJECT

private slots:
    void sequence_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("bound");
        QTest::addColumn<Sequence>("expected");
        const double inf = positiveInfinity();
        const double nan = quietNaN();
        QTest::newRow("partial step dropped") << 1.0 << 128.0 << 1000.0
                                              << Sequence{1, 129, 257, 385, 513, 641, 769, 897};
        // (1025 - 1) / 128 is exactly 8, so the bound itself is the ninth value.
        QTest::newRow("lands on bound") << 1.0 << 128.0 << 1025.0
                                        << Sequence{1, 129, 257, 385, 513, 641, 769, 897, 1025};
        QTest::newRow("bound below first") << 1.0 << 128.0 << 0.0 << Sequence{};
        QTest::newRow("single") << 1.0 << 128.0 << 1.0 << Sequence{1};
        QTest::newRow("unit step") << 1.0 << 1.0 << 6.0 << Sequence{1, 2, 3, 4, 5, 6};
        QTest::newRow("odd count, middle from both ends") << 0.0 << 0.1 << 0.4
                                                          << Sequence{0, 0.1, (0.0 + 0.4) * 0.5, 0.4 - 0.1, 0.4};
        QTest::newRow("descending") << 5.0 << -2.0 << 0.0 << Sequence{5, 3, 1};
        QTest::newRow("zero step") << 1.0 << 0.0 << 10.0 << Sequence{};
        QTest::newRow("wrong sign") << 1.0 << -1.0 << 10.0 << Sequence{};
        QTest::newRow("infinite step") << 1.0 << inf << 10.0 << Sequence{1};
        QTest::newRow("NaN step") << 1.0 << nan << 10.0 << Sequence{nan};
        QTest::newRow("NaN first") << nan << 1.0 << 10.0 << Sequence{};
        QTest::newRow("NaN bound") << 1.0 << 1.0 << nan << Sequence{};
        QTest::newRow("infinite first") << -inf << 1.0 << 10.0 << Sequence{};
        QTest::newRow("infinite bound") << 1.0 << 1.0 << inf << Sequence{};
        // Steps of 1 from 0 to 3e9 would make 3000000001 values, more than a signed 32-bit count
        // holds; the answer is empty, not a shortened sequence.
        QTest::newRow("count beyond 2^31 - 1") << 0.0 << 1.0 << 3e9 << Sequence{};
        // The count would only be about 2e8, but 1e308 - (-1e308) is beyond the largest double and
        // becomes infinite.
        QTest::newRow("span overflows") << -1e308 << 1e300 << 1e308 << Sequence{};
    }
    void sequence()
    {
        QFETCH(double, first);
        QFETCH(double, step);
        QFETCH(double, bound);
        QFETCH(Sequence, expected);
        const Sequence t = makeStepSequence(first, step, bound);
        // A failed QCOMPARE leaves the slot, so expected[i] stays in range below.
        QCOMPARE(t.size(), expected.size());
        for (size_t i = 0; i < t.size(); ++i) {
            if (isNotANumber(expected[i]))
                QVERIFY(isNotANumber(t[i]));
            else
                QCOMPARE(t[i], expected[i]);
        }
    }

    void longUnitSequence()
    {
        const Sequence t = makeStepSequence(1, 1, 100001);
        QCOMPARE(t.size(), size_t(100001));
        for (size_t i = 0; i < t.size(); ++i)
            QCOMPARE(t[i], double(i + 1));
    }
};

QTEST_APPLESS_MAIN(TestStepSequence)
#include "tst_stepsequence.moc"
