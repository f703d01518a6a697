/*
 * Narrows the measurements by up to three conditions that must all hold: the status fixed by the
 * mode, a start date and a label. Setting a date or name replaces the former one, filters again
 * and announces the count.
 */
#include "filteredmeasurementsmodel.h"

#include "logcategories.h"

namespace {
constexpr int kStatusRole = 270;
constexpr int kStartTimeRole = 262;
constexpr int kLabelRole = 259;
}

FilteredMeasurementsModel::FilteredMeasurementsModel(QAbstractItemModel* source, uint mode)
    : m_mode(mode)
{
    setSourceModel(source);
    if (source)
        connect(source, SIGNAL(modelCountChanged()), this, SIGNAL(modelCountChanged()));
}

void FilteredMeasurementsModel::showFromDate(QDateTime dateTime)
{
    m_fromDate = dateTime;
    updateFilter();
}

void FilteredMeasurementsModel::showFromMeasurementName(QString name)
{
    m_name = name;
    updateFilter();
}

void FilteredMeasurementsModel::updateFilter()
{
    qCDebug(vnData) << "Filtered measurements model: updating filter";
    invalidateFilter();
    emit modelCountChanged();
}

bool FilteredMeasurementsModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const int status = sourceModel()->data(index, kStatusRole).toInt();
    bool accept = true;
    // Status is one below the mode: mode 2 accepts status 1. Other modes accept any status.
    if (m_mode >= 1 && m_mode <= 3)
        accept = status == int(m_mode) - 1;
    // An invalid date switches this condition off; a start exactly at the date is left out.
    if (m_fromDate.isValid())
        accept = accept && m_fromDate < sourceModel()->data(index, kStartTimeRole).toDateTime();
    // The label must match whole and in case; an empty name accepts all.
    if (!m_name.isEmpty())
        accept = accept && sourceModel()->data(index, kLabelRole).toString() == m_name;
    return accept;
}
