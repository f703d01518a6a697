/*
 * Thins a line to a few points per pixel column in one pass. Points go to add in x order; a change
 * of column flushes the one gathered so far, and finish flushes the last. Up to four points are
 * held as they came, after which the same four places take on fixed roles.
 */
#include "plotcolumns.h"

#include <algorithm>
#include <cmath>

namespace {
enum Slot { First = 0, Low = 1, High = 2, Last = 3 };
}

// The cap of 2^24 keeps the count within an int.
PlotColumns::PlotColumns(double left, double right, quint32 count)
    : m_left(left)
    , m_width(right > left ? right - left : 0.0)
    , m_count(count == 0 || !(right > left) ? 1 : int(qMin<quint32>(count, 1u << 24)))
{
}

int PlotColumns::columnOf(double x) const
{
    if (!(m_width > 0.0))
        return 0;
    const double column = std::floor((x - m_left) / m_width * m_count);
    // Written as a negation so that NaN also lands in column 0, before any conversion to int.
    if (!(column > 0))
        return 0;
    return column >= m_count ? m_count - 1 : int(column);
}

void PlotColumns::add(const QPointF& point)
{
    // A value that is no number has no place on the line, and would win no comparison.
    if (std::isnan(point.y()))
        return;
    const int column = columnOf(point.x());
    // The first point always differs from -1; the flush then finds nothing to append.
    if (column != m_column) {
        flush();
        m_column = column;
    }
    const Kept kept { point, m_index++ };
    if (m_inColumn < 4) {
        m_kept[m_inColumn++] = kept;
        return;
    }
    if (m_inColumn == 4) {
        // A fifth point: the four become first, lowest, highest and last.
        const Kept all[4] = { m_kept[0], m_kept[1], m_kept[2], m_kept[3] };
        const auto lower = [](const Kept& a, const Kept& b) { return a.point.y() < b.point.y(); };
        m_kept[First] = all[0];
        m_kept[Low] = *std::min_element(all, all + 4, lower);
        m_kept[High] = *std::max_element(all, all + 4, lower);
    }
    ++m_inColumn;
    m_kept[Last] = kept;
    // Strict comparisons keep the earlier of equal values.
    if (point.y() < m_kept[Low].point.y())
        m_kept[Low] = kept;
    if (point.y() > m_kept[High].point.y())
        m_kept[High] = kept;
}

void PlotColumns::flush()
{
    if (m_inColumn <= 4) {
        for (int i = 0; i < m_inColumn; ++i)
            m_points.append(m_kept[i].point);
    } else {
        Kept order[4] = { m_kept[First], m_kept[Low], m_kept[High], m_kept[Last] };
        // One point can hold several roles, and sorting by index puts its copies side by side: y
        // values 3, 1, 4, 2, 5 leave 3, 1, 5, with 5 both highest and last.
        std::sort(order, order + 4, [](const Kept& a, const Kept& b) { return a.index < b.index; });
        for (int i = 0; i < 4; ++i) {
            if (i == 0 || order[i].index != order[i - 1].index)
                m_points.append(order[i].point);
        }
    }
    m_inColumn = 0;
}

QVector<QPointF> PlotColumns::finish()
{
    flush();
    m_column = -1;
    return std::move(m_points);
}
