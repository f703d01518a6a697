// A line chart's axes fitted to the bounds of its points: each axis changed in one step, the y axis
// on the same nice numbers and ticks as the axis's own applyNiceNumbers, a single value with room on
// both sides, times on a date-time axis with round ticks, the x axis alone when there is no y axis,
// and axes of another kind left as they are.
#include "plotaxes.h"

#include <QApplication>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <cmath>

QT_CHARTS_USE_NAMESPACE

class TestPlotAxes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fitsEachAxisOnce_data();
    void fitsEachAxisOnce();
    void timesOnRoundTicks_data();
    void timesOnRoundTicks();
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

// A time axis runs from the first sample to the last and is labelled on the round times of day
// within, on the clock the labels show, each label on its time.
void TestPlotAxes::timesOnRoundTicks_data()
{
    const QDate day(2026, 6, 15);
    const auto at = [day](int h, int m, int s, int ms) { return QDateTime(day, QTime(h, m, s, ms), Qt::LocalTime); };
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("an hour") << at(10, 0, 0, 0) << at(10, 59, 59, 991)
                             << QStringList { "10:00:00", "10:15:00", "10:30:00", "10:45:00" };
    QTest::newRow("an hour from an odd second")
            << at(10, 3, 17, 400) << at(11, 3, 17, 391)
            << QStringList { "10:15:00", "10:30:00", "10:45:00", "11:00:00" };
    QTest::newRow("62 seconds") << at(10, 3, 17, 400) << at(10, 4, 19, 401)
                                << QStringList { "10:03:30", "10:03:45", "10:04:00", "10:04:15" };
    QTest::newRow("9 seconds") << at(12, 0, 0, 0) << at(12, 0, 8, 991)
                               << QStringList { "12:00:00", "12:00:02", "12:00:04", "12:00:06", "12:00:08" };
    QTest::newRow("two days") << at(0, 0, 0, 0) << at(0, 0, 0, 0).addSecs(2 * 86400 - 1)
                              << QStringList { "15.06. 00:00", "15.06. 12:00", "16.06. 00:00", "16.06. 12:00" };
    QTest::newRow("a single time on a second") << at(12, 0, 1, 0) << at(12, 0, 1, 0) << QStringList { "12:00:01" };
}

void TestPlotAxes::timesOnRoundTicks()
{
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, last);
    QFETCH(QStringList, labels);
    QCategoryAxis x;
    x.setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    QValueAxis y;
    QSignalSpy xChanges(&x, &QValueAxis::rangeChanged);
    const qint64 left = first.toMSecsSinceEpoch();
    const qint64 right = last.toMSecsSinceEpoch();
    for (int fit = 0; fit < 2; ++fit) {
        // A second fit, as after a zoom, labels the axis anew.
        QVERIFY(PlotAxes::fit(&x, &y, QRectF(QPointF(left, 0), QPointF(right, 1))));
        QCOMPARE(xChanges.count(), 1);
        // The axis ends at the first and the last sample (a single one with a millisecond of room).
        QCOMPARE(qint64(x.min()), left == right ? left - 1 : left);
        QCOMPARE(qint64(x.max()), left == right ? right + 1 : right);
        QCOMPARE(x.categoriesLabels(), labels);
        for (const QString& label : x.categoriesLabels()) {
            const double tick = x.endValue(label);
            QVERIFY(tick >= x.min() && tick <= x.max());
            const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(tick));
            QCOMPARE(time.time().msec(), 0);
            QCOMPARE(label, time.toString(label.contains('.') ? "dd.MM. hh:mm" : "hh:mm:ss"));
        }
    }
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
