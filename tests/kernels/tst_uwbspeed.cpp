/*
 * Tests computeSpeedDeca, which turns x and y positions taken at a fixed rate into a speed and a
 * heading for each step, and on their own UwbSpeed::stepHeading and UwbSpeed::zeroPhaseLowPass.
 * For the oracle comparison the track is generated again from the parameters in the fixture, and
 * only the results are read from it. The other slots use synthetic positions and signals whose
 * results follow by hand or are pinned as numbers. Non-finite positions are checked for the output
 * lengths only.
 */
#include "kernelarray.h"
#include "oraclefixture.h"
#include "oraclesignals.h"
#include "uwbspeed.h"
#include "uwbspeed_internal.h"

#include <QtTest>

#include <cmath>

namespace {

struct Motion
{
    std::vector<double> speed, heading;
};

// Starts with empty outputs and leaves their sizing to computeSpeedDeca; n positions give n - 1
// values, or none when n is below 17.
Motion run(const std::vector<double>& x, const std::vector<double>& y, double fs)
{
    Array ix(x), iy(y), speed, heading;
    computeSpeedDeca(ix.a, iy.a, fs, speed.a, heading.a);
    return {speed.values(), heading.values()};
}

// The generator of tools/kernel-oracles/uwbspeed_oracle.py: a tag with a randomly accelerated,
// damped velocity.
void tagTrack(const std::vector<double>& g, std::vector<double>& xs, std::vector<double>& ys)
{
    SplitMix64 gen{uint64_t(g[0])};
    // g holds the seed, the number of positions, the acceleration scale, the damping and the time
    // step, in that order.
    const double accel = g[2], damping = g[3], dt = g[4];
    double x = 0, y = 0, vx = 0, vy = 0;
    for (int i = 0; i < int(g[1]); ++i) {
        // The order is part of the fixture: x draws before y, and the position moves with the
        // velocity just updated. Swapping either gives another track, and the recorded speeds no
        // longer apply.
        vx = vx * damping + (gen.uniform() - 0.5) * accel;
        vy = vy * damping + (gen.uniform() - 0.5) * accel;
        x = x + vx * dt;
        y = y + vy * dt;
        xs.push_back(x);
        ys.push_back(y);
    }
}

// Distance of two directions in degrees, on the circle.
double angleBetween(double a, double b)
{
    // 359.5 and 0.5 differ by 359, and the smaller of 359 and 360 - 359 gives 1. A heading of 360
    // against 0 gives 0.
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

}

class TestUwbSpeed : public QObject
{
    Q_OBJECT
private slots:
    void matchesOracle_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("slow track") << "uwbspeed_track1.txt";
        QTest::newRow("lively track") << "uwbspeed_track2.txt";
    }
    void matchesOracle()
    {
        QFETCH(QString, fixture);
        const OracleFixture f(fixture.toStdString());
        QVERIFY(f.isValid());
        std::vector<double> x, y;
        tagTrack(f.numbers("generated"), x, y);
        const Motion m = run(x, y, f.number("fs"));
        const std::vector<double>& speed = f.array("speed");
        const std::vector<double>& heading = f.array("heading");
        QCOMPARE(m.speed.size(), speed.size());
        QCOMPARE(m.heading.size(), heading.size());
        double fastest = 0, worstSpeed = 0, worstHeading = 0;
        for (size_t i = 0; i < speed.size(); ++i) {
            fastest = std::max(fastest, std::fabs(speed[i]));
            worstSpeed = std::max(worstSpeed, std::fabs(m.speed[i] - speed[i]));
            worstHeading = std::max(worstHeading, angleBetween(m.heading[i], heading[i]));
        }
        // Logged before the checks, so the figures are there when one of them fails.
        qInfo("largest deviation: speed %.3g (%.3g of the largest), heading %.3g degrees", worstSpeed,
              worstSpeed / fastest, worstHeading);
        // The limit is relative to the fastest recorded speed, so steps near standstill are not
        // held to twelve digits of their own small value.
        QVERIFY(worstSpeed <= 1e-12 * fastest);
        QVERIFY(worstHeading <= 1e-9);
    }

    void outputLengths_data()
    {
        QTest::addColumn<int>("nx");
        QTest::addColumn<int>("ny");
        QTest::addColumn<int>("steps");
        QTest::newRow("empty") << 0 << 0 << 0;
        QTest::newRow("one position") << 1 << 1 << 0;
        QTest::newRow("16 positions") << 16 << 16 << 0;
        // 17 positions are 16 steps, the shortest input with an output. Below that, or when x and
        // y differ in length, both outputs are empty.
        QTest::newRow("17 positions") << 17 << 17 << 16;
        QTest::newRow("1000 positions") << 1000 << 1000 << 999;
        QTest::newRow("short y") << 40 << 39 << 0;
        QTest::newRow("long y") << 40 << 41 << 0;
    }
    void outputLengths()
    {
        QFETCH(int, nx);
        QFETCH(int, ny);
        QFETCH(int, steps);
        std::vector<double> x(static_cast<size_t>(nx)), y(static_cast<size_t>(ny));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.25 * double(i);
        // The outputs start with three values and one value, so a size left over from before shows
        // up, also where 0 is expected.
        Array ix(x), iy(y), speed({1, 2, 3}), heading({4});
        computeSpeedDeca(ix.a, iy.a, 20.0, speed.a, heading.a);
        QCOMPARE(speed.size(0), steps);
        QCOMPARE(heading.size(0), steps);
        for (double v : speed.values())
            QVERIFY(std::fabs(v - 18.0) < 18.0); // finite, about 0.25 × 20 × 3.6
    }

    void stepHeading_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("degrees");
        // The eight compass directions.
        QTest::newRow("east (1, 0)") << 1.0 << 0.0 << 0.0;
        QTest::newRow("north-east (1, 1)") << 1.0 << 1.0 << 45.0;
        QTest::newRow("north (0, 1)") << 0.0 << 1.0 << 90.0;
        QTest::newRow("north-west (-1, 1)") << -1.0 << 1.0 << 135.0;
        QTest::newRow("west (-1, 0)") << -1.0 << 0.0 << 180.0;
        QTest::newRow("south-west (-1, -1)") << -1.0 << -1.0 << 225.0;
        QTest::newRow("south (0, -1)") << 0.0 << -1.0 << 270.0;
        QTest::newRow("south-east (1, -1)") << 1.0 << -1.0 << 315.0;
        QTest::newRow("west with a negative zero (-2, -0)") << -2.0 << -0.0 << 180.0;
        // Just below the +x axis the correction rounds to 360 itself.
        QTest::newRow("(1, -1e-300)") << 1.0 << -1e-300 << 360.0;
        QTest::newRow("(-3, 1e-300)") << -3.0 << 1e-300 << 180.0;
    }
    void stepHeading()
    {
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(double, degrees);
        const double h = UwbSpeed::stepHeading(dx, dy);
        // A plain difference, not angleBetween: 0 and 360 count as different here, because the row
        // just below the +x axis expects 360.
        QVERIFY2(std::fabs(h - degrees) < 1e-9, qPrintable(QString::number(h, 'g', 17)));
        QVERIFY(h >= 0.0 && h <= 360.0);
    }

    // No step at all has no direction.
    void stepHeadingOfDegenerateSteps()
    {
        QVERIFY(std::isnan(UwbSpeed::stepHeading(0.0, 0.0)));
        // std::atan2(0.0, -0.0) is pi, so the sign of a zero dx must not turn standstill into a
        // heading of 180.
        QVERIFY(std::isnan(UwbSpeed::stepHeading(-0.0, 0.0)));
    }

    void constantPassesUnchanged_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("n");
        QTest::newRow("5, shortest") << 5.0 << 16;
        QTest::newRow("-1234.5") << -1234.5 << 17;
        QTest::newRow("1e6, long") << 1e6 << 1000;
    }
    void constantPassesUnchanged()
    {
        QFETCH(double, value);
        QFETCH(int, n);
        const std::vector<double> v(static_cast<size_t>(n), value);
        // zeroPhaseLowPass gets no size for its work buffer; the caller has to provide the signal
        // length plus twice UwbSpeed::reflection.
        std::vector<double> out(static_cast<size_t>(n)), work(out.size() + 2 * UwbSpeed::reflection);
        UwbSpeed::zeroPhaseLowPass(v.data(), v.size(), out.data(), work.data());
        for (double o : out)
            QVERIFY2(std::fabs(o - value) <= 1e-9 * std::fabs(value), qPrintable(QString::number(o, 'g', 17)));
    }

    // 1000 positions stepping 0.5 along x at 20 Hz: 36 km/h between the filters' transients.
    void constantStep()
    {
        std::vector<double> x(1000), y(1000, 3.0);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.5 * double(i);
        const Motion m = run(x, y, 20.0);
        QCOMPARE(m.speed.size(), size_t(999));
        // step counts from 1, so the speed of step 110 is at index 109. The 109 steps before the
        // range and the 149 after it are left to the transients.
        for (size_t step = 110; step <= 850; ++step)
            QVERIFY2(std::fabs(m.speed[step - 1] / 36.0 - 1.0) < 1e-3, qPrintable(QString::number(step)));
        // The ends are pinned in percent of 36 km/h: the first value lies 5.407 % above, about
        // 37.95, and the last 46.057 % below, about 19.42.
        const double first = 100.0 * (m.speed.front() / 36.0 - 1.0);
        const double last = 100.0 * (m.speed.back() / 36.0 - 1.0);
        QVERIFY2(std::fabs(first - 5.407) < 1e-3, qPrintable(QString::number(first)));
        QVERIFY2(std::fabs(last + 46.057) < 1e-3, qPrintable(QString::number(last)));
        for (double h : m.heading)
            QVERIFY(angleBetween(h, 0.0) < 1e-9);
    }

    void badPositionsStayContained_data()
    {
        QTest::addColumn<double>("bad");
        QTest::addColumn<bool>("everywhere");
        QTest::newRow("one NaN") << double(NAN) << false;
        QTest::newRow("one +Inf") << double(INFINITY) << false;
        QTest::newRow("all -Inf") << -double(INFINITY) << true;
        QTest::newRow("all NaN") << double(NAN) << true;
    }
    void badPositionsStayContained()
    {
        QFETCH(double, bad);
        QFETCH(bool, everywhere);
        std::vector<double> x(200, 1.0), y(200, 2.0);
        if (everywhere)
            std::fill(x.begin(), x.end(), bad);
        else
            x[100] = bad;
        const Motion m = run(x, y, 20.0);
        QCOMPARE(m.speed.size(), size_t(199));
        QCOMPARE(m.heading.size(), size_t(199));
    }
};

QTEST_GUILESS_MAIN(TestUwbSpeed)
#include "tst_uwbspeed.moc"
