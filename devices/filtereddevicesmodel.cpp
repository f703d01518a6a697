/*
 * Chooses which rows of a source DevicesModel a screen sees, testing first the sensor type and
 * then the mode given at construction. The exclusion list matters only to the UnassignedAnchors
 * and NotExcluded modes. The base class knows nothing of that list, so a change to it must be
 * followed by updateFilter(), which runs the filter again and reports the count.
 */
#include "filtereddevicesmodel.h"

#include "devicesmodel.h"
#include "helper.h"
#include "kitlookup.h"
#include "logcategories.h"
#include "movisordevice.h"

FilteredDevicesModel::FilteredDevicesModel(DevicesModel* source, int mode,
                                           MeasurementController* measurementController,
                                           KitLookup* kitModel, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_measurementController(measurementController)
    , m_kitModel(kitModel)
    , m_mode(mode)
    , m_deviceTypeLetter(Helper::instance().getAppShortCode().left(1))
{
    // The filter reads the mode and the type letter, so both are set in the initializer list
    // before a source is attached.
    setSourceModel(source);
    if (source)
        connect(source, &StandardModel::modelCountChanged, this, &FilteredDevicesModel::modelCountChanged);
    // A sensor going online or offline changes the count without a row being added to the source.
    connect(this, &QAbstractItemModel::rowsInserted, this, &FilteredDevicesModel::modelCountChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &FilteredDevicesModel::modelCountChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &FilteredDevicesModel::modelCountChanged);
}

void FilteredDevicesModel::setMeasurementID(QString measurementID)
{
    // Without a measurement controller no measurement is known: nothing is excluded.
    m_exclusionList.clear();
    qCDebug(vnData) << "measurementID: " << measurementID << " has " << m_exclusionList.size() << " devices";
    updateFilter();
}

void FilteredDevicesModel::setMeasurementID()
{
    setMeasurementID(QString());
}

void FilteredDevicesModel::setTaloKitID(QString kitID)
{
    m_exclusionList.clear();
    // A side reported as 0 is not listed: left 0x1A with right 0 excludes one sensor. Without a
    // kit lookup the list stays empty.
    quint64 left = 0;
    quint64 right = 0;
    if (m_kitModel && m_kitModel->getTaloKitSerials(Helper::hexToQuint64(kitID), &left, &right)) {
        if (left != 0)
            m_exclusionList.append(left);
        if (right != 0)
            m_exclusionList.append(right);
    }
    // Also when no kit matched: the emptied list must show again.
    updateFilter();
}

void FilteredDevicesModel::updateFilter()
{
    qCDebug(vnData) << "updating device filter";
    // Filter first, then signal, so that a listener reading Count gets the new number. Rows that
    // come or go here also signal by themselves, so one change may be announced several times.
    invalidateFilter();
    emit modelCountChanged();
}

bool FilteredDevicesModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QModelIndex index = source->index(sourceRow, 0, sourceParent);
    const bool online = source->data(index, DevicesModel::OnlineRole).toBool();

    // This test precedes the modes and so narrows each of them. Changing the setting shows only
    // once rows are filtered again.
    if (!Helper::instance().getSetting(QStringLiteral("ShowAllDeviceTypes")).toBool()) {
        const QString firmware = source->data(index, DevicesModel::FirmwareRole).toString();
        if (MovisorDevice::deviceTypeLetter(firmware) != m_deviceTypeLetter)
            return false;
    }

    const QString serialText = source->data(index, DevicesModel::DeviceSerialRole).toString();
    switch (m_mode) {
    case Online:
        return online;
    case Offline:
        return !online;
    case OnlineUnassigned:
        // Without a kit lookup every online sensor counts as unassigned.
        return online && !(m_kitModel && m_kitModel->isDeviceAssignedToKit(serialText));
    // A time master is accepted as an anchor too; tags and offline sensors are not.
    case UnassignedAnchors: {
        const int role = source->data(index, DevicesModel::DeviceRole).toInt();
        if (!online || (role != MovisorDevice::ROLE_ANCHOR && role != MovisorDevice::ROLE_TIMEMASTER))
            return false;
        return m_exclusionList.isEmpty() || !m_exclusionList.contains(Helper::hexToQuint64(serialText));
    }
    case Tags:
        return online && source->data(index, DevicesModel::DeviceRole).toInt() == MovisorDevice::ROLE_TAG;
    case NotExcluded:
        // The online state plays no part here, so offline sensors stay listed.
        return !m_exclusionList.contains(Helper::hexToQuint64(serialText));
    default:
        return true;
    }
}
