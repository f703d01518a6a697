#include "plotaxes.h"

#include "logcategories.h"

#include <QDateTime>
#include <QtCharts/QDateTimeAxis>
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

} // namespace

bool PlotAxes::fit(QObject* xAxis, QObject* yAxis, const QRectF& bounds)
{
    auto* xValues = qobject_cast<QValueAxis*>(xAxis);
    auto* xTimes = qobject_cast<QDateTimeAxis*>(xAxis);
    auto* y = qobject_cast<QValueAxis*>(yAxis);
    if ((!xValues && !xTimes) || (yAxis && !y)) {
        qCWarning(vnProcessing) << "plot axes of an unknown kind, not fitted:" << xAxis << yAxis;
        return false;
    }
    double left = bounds.left();
    double right = bounds.right();
    widenSingle(&left, &right);
    if (xValues) {
        xValues->setRange(left, right);
    } else {
        qint64 first = qint64(std::floor(left));
        qint64 last = qint64(std::ceil(right));
        int ticks = 0;
        roundTimes(&first, &last, &ticks);
        xTimes->setTickCount(ticks);
        xTimes->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    }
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

void PlotAxes::roundTimes(qint64* left, qint64* right, int* ticks)
{
    constexpr qint64 kSecond = 1000;
    constexpr qint64 kMinute = 60 * kSecond;
    constexpr qint64 kHour = 60 * kMinute;
    constexpr qint64 kDay = 24 * kHour;
    static const qint64 kSteps[] = { kSecond,      2 * kSecond,  5 * kSecond,  10 * kSecond, 15 * kSecond,
                                     20 * kSecond, 30 * kSecond, kMinute,      2 * kMinute,  5 * kMinute,
                                     10 * kMinute, 15 * kMinute, 20 * kMinute, 30 * kMinute, kHour,
                                     2 * kHour,    3 * kHour,    6 * kHour,    12 * kHour,   kDay };
    constexpr qint64 kIntervals = 4;
    const qint64 wanted = (*right - *left + kIntervals - 1) / kIntervals;
    const qint64* found = std::lower_bound(std::begin(kSteps), std::end(kSteps), wanted);
    const qint64 step = found != std::end(kSteps) ? *found : qint64(niceNumber(double(wanted) / kDay, true) * kDay);
    // On the clock the labels show.
    const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(*left).offsetFromUtc()) * kSecond;
    const auto floorOf = [step](qint64 t) { return t / step - (t % step < 0 ? 1 : 0); };
    const qint64 first = floorOf(*left + offset);
    qint64 last = floorOf(*right + offset);
    if (last * step < *right + offset || last == first)
        ++last;
    *left = first * step - offset;
    *right = last * step - offset;
    *ticks = int(last - first) + 1;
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
