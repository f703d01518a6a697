/*
 * Passes the belts of the source model through, in mode 1 without those whose address the kit
 * model reports as assigned; the kit model is not listened to, so updateFilter() is what makes a
 * changed assignment show.
 */
#include "filteredhrbeltmodel.h"

#include "kitqueries.h"
#include "logcategories.h"

namespace {
constexpr int kBtAddressRole = 257;
}

FilteredHrBeltModel::FilteredHrBeltModel(QAbstractItemModel* source, uint mode, QObject* kitModel, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_kitModel(dynamic_cast<KitQueries*>(kitModel))
    , m_mode(mode)
{
    setSourceModel(source);
    if (source)
        connect(source, SIGNAL(modelCountChanged()), this, SIGNAL(modelCountChanged()));
}

void FilteredHrBeltModel::updateFilter()
{
    qCDebug(vnData) << "updating heartrate filter";
    invalidateFilter();
    emit modelCountChanged();
}

bool FilteredHrBeltModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Without a kit model to ask, mode 1 shows every belt too.
    if (m_mode != 1 || !m_kitModel)
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return !m_kitModel->isHrBeltAssigned(sourceModel()->data(index, kBtAddressRole).toString());
}
