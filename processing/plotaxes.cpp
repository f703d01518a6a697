#include "plotaxes.h"

#include "logcategories.h"

#include <QDateTime>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QtCharts/QChart>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <iterator>

QT_CHARTS_USE_NAMESPACE

namespace {

// low .. high, a single value with room on both sides.
void widenSingle(double* low, double* high)
{
    if (*low == *high) {
        *low -= 1;
        *high += 1;
    }
}

// The axis labelled on the round times within left .. right: a label on each, as its clock shows
// it, with the day where the times cross one.
void labelTimes(QCategoryAxis* axis, qint64 left, qint64 right)
{
    const QVector<qint64> times = PlotAxes::roundTimes(left, right);
    const bool days = !times.isEmpty()
            && QDateTime::fromMSecsSinceEpoch(times.first()).date() != QDateTime::fromMSecsSinceEpoch(times.last()).date();
    const QString format = days ? QStringLiteral("dd.MM. hh:mm") : QStringLiteral("hh:mm:ss");
    for (const QString& label : axis->categoriesLabels())
        axis->remove(label);
    // A category ends beyond its start: the first starts before the first time.
    axis->setStartValue(double(times.isEmpty() ? left : qMin(left, times.first())) - 1);
    for (qint64 time : times)
        axis->append(QDateTime::fromMSecsSinceEpoch(time).toString(format), double(time));
}

} // namespace

bool PlotAxes::fit(QObject* xAxis, QObject* yAxis, const QRectF& bounds)
{
    auto* xTimes = qobject_cast<QCategoryAxis*>(xAxis);
    auto* xValues = qobject_cast<QValueAxis*>(xAxis);
    auto* y = qobject_cast<QValueAxis*>(yAxis);
    if (!xValues || (yAxis && !y)) {
        qCWarning(vnProcessing) << "plot axes of an unknown kind, not fitted:" << xAxis << yAxis;
        return false;
    }
    double left = bounds.left();
    double right = bounds.right();
    widenSingle(&left, &right);
    // The labels first: they lay out the axis only, the range the series too.
    if (xTimes)
        labelTimes(xTimes, qint64(std::floor(left)), qint64(std::ceil(right)));
    xValues->setRange(left, right);
    if (!y)
        return true;
    double low = bounds.top();
    double high = bounds.bottom();
    widenSingle(&low, &high);
    int ticks = y->tickCount();
    niceRange(&low, &high, &ticks);
    // The ticks first: they lay out the axis only, the range the series too.
    y->setTickCount(ticks);
    y->setRange(low, high);
    return true;
}

bool PlotAxes::settle(QObject* chartView)
{
    if (!layOut(chartView))
        return false;
    if (!QMetaObject::invokeMethod(chartView, "renderScene", Qt::DirectConnection)) {
        qCWarning(vnProcessing) << "the chart view cannot draw its image ahead:" << chartView;
        return false;
    }
    return true;
}

bool PlotAxes::layOut(QObject* chartView)
{
    auto* scene = chartView ? chartView->findChild<QGraphicsScene*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    QChart* chart = nullptr;
    for (QGraphicsItem* item : scene ? scene->items() : QList<QGraphicsItem*>()) {
        if ((chart = qobject_cast<QChart*>(item->toGraphicsObject())) != nullptr)
            break;
    }
    if (!chart) {
        qCWarning(vnProcessing) << "not a chart view, not laid out:" << chartView;
        return false;
    }
    // The layout a change asked for, else done on a later turn of the event loop.
    if (chart->layout())
        chart->layout()->activate();
    return true;
}

void PlotAxes::niceRange(double* low, double* high, int* ticks)
{
    const double range = niceNumber(*high - *low, true);
    const double step = niceNumber(range / (*ticks - 1), false);
    const double first = std::floor(*low / step);
    const double last = std::ceil(*high / step);
    *ticks = int(last - first) + 1;
    *low = first * step;
    *high = last * step;
}

QVector<qint64> PlotAxes::roundTimes(qint64 left, qint64 right)
{
    constexpr qint64 kSecond = 1000;
    constexpr qint64 kMinute = 60 * kSecond;
    constexpr qint64 kHour = 60 * kMinute;
    constexpr qint64 kDay = 24 * kHour;
    static const qint64 kSteps[] = { kSecond,      2 * kSecond,  5 * kSecond,  10 * kSecond, 15 * kSecond,
                                     20 * kSecond, 30 * kSecond, kMinute,      2 * kMinute,  5 * kMinute,
                                     10 * kMinute, 15 * kMinute, 20 * kMinute, 30 * kMinute, kHour,
                                     2 * kHour,    3 * kHour,    6 * kHour,    12 * kHour,   kDay };
    constexpr qint64 kIntervals = 5;
    const qint64 wanted = qMax<qint64>(1, (right - left + kIntervals - 1) / kIntervals);
    const qint64* found = std::lower_bound(std::begin(kSteps), std::end(kSteps), wanted);
    const qint64 step = found != std::end(kSteps) ? *found : qint64(niceNumber(double(wanted) / kDay, true) * kDay);
    // On the clock the labels show.
    const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(left).offsetFromUtc()) * kSecond;
    const auto floorOf = [step](qint64 t) { return t / step - (t % step < 0 ? 1 : 0); };
    QVector<qint64> times;
    for (qint64 n = floorOf(left + offset); n * step - offset <= right; ++n) {
        if (n * step - offset >= left)
            times << n * step - offset;
    }
    return times;
}

double PlotAxes::niceNumber(double x, bool ceiling)
{
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    const double q = x / power;
    double nice = 10;
    if (ceiling)
        nice = q <= 1.0 ? 1 : q <= 2.0 ? 2 : q <= 5.0 ? 5 : 10;
    else
        nice = q < 1.5 ? 1 : q < 3.0 ? 2 : q < 7.0 ? 5 : 10;
    return nice * power;
}
