#pragma once
// Fits a line chart's axes to the bounds of its points, each axis in one step: every change of an
// axis's range lays the chart's series out anew, so a fit changes each range once at most.
#include <QRectF>

class QObject;

class PlotAxes
{
public:
    // The x axis (a value or a date-time axis, times in milliseconds since the epoch) spans the
    // bounds, the y axis (a value axis) spans them widened to the nice numbers its applyNiceNumbers
    // gives, with as many ticks; a single value gets room on both sides. Without a y axis only the x
    // axis is fitted. False (logged) when an axis is of another kind: the axes are left as they are.
    static bool fit(QObject* xAxis, QObject* yAxis, const QRectF& bounds);

    // low .. high widened to multiples of a nice step (1, 2 or 5 times a power of ten) that gives
    // about `ticks` ticks, and the ticks that range has; high must exceed low.
    static void niceRange(double* low, double* high, int* ticks);

private:
    // A number of the form 1, 2 or 5 times a power of ten near x: at least x with `ceiling`.
    static double niceNumber(double x, bool ceiling);
};
