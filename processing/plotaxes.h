#pragma once
// Fits a line chart's axes to the bounds of its points, each axis in one step: every change of an
// axis's range lays the chart's series out anew, so a fit changes each range once at most.
#include <QRectF>

class QObject;

class PlotAxes
{
public:
    // The x axis spans the bounds: a value axis exactly, a date-time axis (times in milliseconds since
    // the epoch) widened to round times of day with a tick on each (roundTimes), as it spaces its
    // ticks evenly from its minimum. The y axis (a value axis) spans them widened to the nice numbers
    // its applyNiceNumbers gives, with as many ticks; a single value gets room on both sides. Without a
    // y axis only the x axis is fitted. False (logged) when an axis is of another kind: the axes are
    // left as they are.
    static bool fit(QObject* xAxis, QObject* yAxis, const QRectF& bounds);

    // low .. high widened to multiples of a nice step (1, 2 or 5 times a power of ten) that gives
    // about `ticks` ticks, and the ticks that range has; high must exceed low.
    static void niceRange(double* low, double* high, int* ticks);

    // left .. right (milliseconds since the epoch) widened to multiples, in local time, of a round
    // step of at least a second (1, 2, 5, 10, 15, 20 or 30 seconds or minutes, 1, 2, 3, 6 or 12 hours,
    // or days) that gives about five ticks, and the ticks that range has; right must not be below left.
    static void roundTimes(qint64* left, qint64* right, int* ticks);

private:
    // A number of the form 1, 2 or 5 times a power of ten near x: at least x with `ceiling`.
    static double niceNumber(double x, bool ceiling);
};
