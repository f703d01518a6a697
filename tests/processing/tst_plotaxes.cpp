// A line chart's axes fitted to the bounds of its points: each axis changed in one step, the y axis
// on the same nice numbers and ticks as the axis's own applyNiceNumbers, a single value with room on
// both sides, times on a date-time axis, the x axis alone when there is no y axis, and axes of
// another kind left as they are.
#include "plotaxes.h"

#include <QApplication>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>
#include <QtTest>

QT_CHARTS_USE_NAMESPACE

class TestPlotAxes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fitsEachAxisOnce_data();
    void fitsEachAxisOnce();
    void timesOnADateTimeAxis();
    void otherAxesLeftAlone();
    void xAxisAlone();
};

void TestPlotAxes::fitsEachAxisOnce_data()
{
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::newRow("acceleration") << QRectF(QPointF(0, -0.98), QPointF(6166, 1.1)) << 5 << 0.0 << 6166.0;
    QTest::newRow("temperature") << QRectF(QPointF(0, 0), QPointF(9001, 80)) << 5 << 0.0 << 9001.0;
    QTest::newRow("ticks of a previous fit") << QRectF(QPointF(10, 24), QPointF(20, 25.3)) << 7 << 10.0 << 20.0;
    QTest::newRow("small values") << QRectF(QPointF(-5, 0.0012), QPointF(5, 0.0047)) << 5 << -5.0 << 5.0;
    QTest::newRow("a single point") << QRectF(QPointF(7, 3), QPointF(7, 3)) << 5 << 6.0 << 8.0;
}

void TestPlotAxes::fitsEachAxisOnce()
{
    QFETCH(QRectF, bounds);
    QFETCH(int, ticks);
    QFETCH(double, left);
    QFETCH(double, right);
    QValueAxis x;
    QValueAxis y;
    y.setTickCount(ticks);
    // What the axis itself makes of the bounds, a single value widened by one either way.
    QValueAxis nice;
    nice.setTickCount(ticks);
    const double low = bounds.top() == bounds.bottom() ? bounds.top() - 1 : bounds.top();
    const double high = bounds.top() == bounds.bottom() ? bounds.bottom() + 1 : bounds.bottom();
    nice.setRange(low, high);
    nice.applyNiceNumbers();
    QSignalSpy xChanges(&x, &QValueAxis::rangeChanged);
    QSignalSpy yChanges(&y, &QValueAxis::rangeChanged);

    QVERIFY(PlotAxes::fit(&x, &y, bounds));
    QCOMPARE(xChanges.count(), 1);
    QCOMPARE(yChanges.count(), 1);
    QCOMPARE(x.min(), left);
    QCOMPARE(x.max(), right);
    QCOMPARE(y.min(), nice.min());
    QCOMPARE(y.max(), nice.max());
    QCOMPARE(y.tickCount(), nice.tickCount());
    QVERIFY(y.min() <= low && y.max() >= high);
}

void TestPlotAxes::timesOnADateTimeAxis()
{
    const qint64 start = 1780000000000;
    QDateTimeAxis x;
    QValueAxis y;
    QSignalSpy xChanges(&x, &QDateTimeAxis::rangeChanged);
    QVERIFY(PlotAxes::fit(&x, &y, QRectF(QPointF(start, 0), QPointF(start + 8991, 1))));
    QCOMPARE(xChanges.count(), 1);
    QCOMPARE(x.min().toMSecsSinceEpoch(), start);
    QCOMPARE(x.max().toMSecsSinceEpoch(), start + 8991);
}

void TestPlotAxes::otherAxesLeftAlone()
{
    QBarCategoryAxis categories;
    QValueAxis x;
    QValueAxis y;
    x.setRange(1, 2);
    y.setRange(3, 4);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("plot axes of an unknown kind"));
    QVERIFY(!PlotAxes::fit(&categories, &y, QRectF(0, 0, 10, 10)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("plot axes of an unknown kind"));
    QVERIFY(!PlotAxes::fit(&x, &categories, QRectF(0, 0, 10, 10)));
    QCOMPARE(x.min(), 1.0);
    QCOMPARE(y.max(), 4.0);
}

void TestPlotAxes::xAxisAlone()
{
    QValueAxis x;
    QVERIFY(PlotAxes::fit(&x, nullptr, QRectF(QPointF(-1, 0), QPointF(6166, 0))));
    QCOMPARE(x.min(), -1.0);
    QCOMPARE(x.max(), 6166.0);
}

QTEST_MAIN(TestPlotAxes)
#include "tst_plotaxes.moc"
