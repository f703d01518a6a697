#include "plotaxes.h"

#include "logcategories.h"

#include <QDateTime>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>

#include <cmath>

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
        xTimes->setRange(QDateTime::fromMSecsSinceEpoch(qint64(std::floor(left))),
                         QDateTime::fromMSecsSinceEpoch(qint64(std::ceil(right))));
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
