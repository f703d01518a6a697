#pragma once
// Fits a line chart's axes to the bounds of its points, each axis in one step: every change of an
// axis's range lays the chart's series out anew, so a fit changes each range once at most.
#include <QRectF>
#include <QVector>

class QObject;

class PlotAxes
{
public:
    // The x axis spans the bounds exactly: a value axis, or a category axis of times (milliseconds
    // since the epoch) labelled on the round times of day within them (roundTimes), each label on its
    // time, so that the axis ends at the last sample. The y axis (a value axis) spans them widened to
    // the nice numbers its applyNiceNumbers gives, with as many ticks; a single value gets room on
    // both sides. Without a y axis only the x axis is fitted. False (logged) when an axis is of
    // another kind: the axes are left as they are.
    static bool fit(QObject* xAxis, QObject* yAxis, const QRectF& bounds);

    // A chart view (the QML item) laid out and its image of axes, labels and legend drawn at once:
    // it draws that image some event loop turns after a change, its OpenGL lines in the next frame,
    // so that a view shown right after a fit would show the new lines under the old axes for a
    // frame or more. False (logged) when the item is no chart view.
    static bool settle(QObject* chartView);

    // A chart view laid out at once as its size and axes are, its plot area with it; otherwise the
    // view lays itself out some event loop turns after a change. False (logged) when the item is no
    // chart view.
    static bool layOut(QObject* chartView);

    // low .. high widened to multiples of a nice step (1, 2 or 5 times a power of ten) that gives
    // about `ticks` ticks, and the ticks that range has; high must exceed low.
    static void niceRange(double* low, double* high, int* ticks);

    // The multiples, in local time, within left .. right (milliseconds since the epoch) of a round step
    // of at least a second (1, 2, 5, 10, 15, 20 or 30 seconds or minutes, 1, 2, 3, 6 or 12 hours, or
    // days) that gives about five of them, in order; right must not be below left.
    static QVector<qint64> roundTimes(qint64 left, qint64 right);

private:
    // A number of the form 1, 2 or 5 times a power of ten near x: at least x with `ceiling`.
    static double niceNumber(double x, bool ceiling);
};
