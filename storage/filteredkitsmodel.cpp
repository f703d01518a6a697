/*
 * Filters the rows of a kit model by mode, mostly against m_idList. The list is replaced as a
 * whole, either by a measurement's kits or by ids given as hex texts, and each replacement filters
 * again and announces a new count. The source doubles as the KitQueries object that turns a row
 * into a kit id.
 */
#include "filteredkitsmodel.h"

#include "helper.h"
#include "kitqueries.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"

namespace {
constexpr int kKitFully = 2;
constexpr int kKitRole = 264;
}

FilteredKitsModel::FilteredKitsModel(QAbstractItemModel* source, uint mode, MeasurementController* controller,
                                     DevicesModel*, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_measurementController(controller)
    , m_kitModel(dynamic_cast<KitQueries*>(source))
    , m_mode(mode)
{
    setSourceModel(source);
    // Connected by name because QAbstractItemModel itself declares no such signal.
    if (source)
        connect(source, SIGNAL(modelCountChanged()), this, SIGNAL(modelCountChanged()));
}

void FilteredKitsModel::setMeasurementID(QString measurementID)
{
    const quint64 id = Helper::hexToQuint64(measurementID);
    Measurement* measurement = m_measurementController ? m_measurementController->getMeasurement(id) : nullptr;
    // An unknown measurement empties the list, after which mode 3 shows no kit and mode 1 leaves
    // none out.
    if (measurement)
        m_idList = measurement->getKitIds();
    else
        m_idList.clear();
    qCDebug(vnData).noquote() << "measurementID: " << measurementID << " has " << m_idList.size() << " kits";
    updateFilter();
}

void FilteredKitsModel::setMeasurementID()
{
    setMeasurementID(QString());
}

void FilteredKitsModel::showWithIDs(QStringList ids)
{
    m_idList.clear();
    for (const QString& id : qAsConst(ids))
        m_idList.append(Helper::hexToQuint64(id));
    updateFilter();
}

void FilteredKitsModel::updateFilter()
{
    qCDebug(vnData) << "updating device filter";
    invalidateFilter();
    emit modelCountChanged();
}

bool FilteredKitsModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Without KitQueries every row has id 0, and mode 0 then accepts nothing.
    const quint64 kitId = m_kitModel ? m_kitModel->kitIdAt(sourceRow) : 0;
    switch (m_mode) {
    case 0:
        return m_kitModel && m_kitModel->isKitOnlineById(kitId) == kKitFully && !m_idList.contains(kitId);
    case 1:
        return !m_idList.contains(kitId);
    case 2:
        // This mode looks at the row's own data and ignores the id list.
        return !sourceModel()->data(sourceModel()->index(sourceRow, 0, sourceParent), kKitRole).toBool();
    case 3:
        return !m_idList.isEmpty() && m_idList.contains(kitId);
    default:
        // An unknown mode hides every row.
        return false;
    }
}
