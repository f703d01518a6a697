#pragma once
// Gathers the points of a line, in x order, into the pixel columns of its x range and keeps of each
// column its first and last point and its lowest and highest, in their order: at most four points a
// column (a column of four or fewer keeps them all); points whose y is NaN are left out, and a column
// of them keeps nothing. A line through the kept points covers the same
// pixels of each column as a line through every point, at the cost of one pass over the points.
#include <QPointF>
#include <QVector>

class PlotColumns
{
public:
    // `count` columns of equal width from `left` to `right`: x lies in column
    // floor((x - left) / (right - left) * count), and points beyond either end count to the column at
    // that end. A count of 0, or an empty range, is one column.
    PlotColumns(double left, double right, quint32 count);

    // The column of an x value, 0 .. count - 1.
    int columnOf(double x) const;
    // The next point; x never below the last one's. A point whose y is NaN is left out.
    void add(const QPointF& point);
    // The kept points of every column, once every point was added.
    QVector<QPointF> finish();

private:
    struct Kept
    {
        QPointF point;
        qint64 index = 0;
    };
    // Appends the kept points of the column gathered so far and starts an empty one.
    void flush();

    double m_left = 0.0;
    double m_width = 0.0;
    int m_count = 1;
    int m_column = -1;
    // The points added so far, and those of the current column.
    qint64 m_index = 0;
    int m_inColumn = 0;
    // The column's first, lowest, highest and last point (its first four while it has no more).
    Kept m_kept[4];
    QVector<QPointF> m_points;
};
