#include "measurementsmodel.h"

#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "storeduses.h"

#include <QQmlEngine>
#include <QtAlgorithms>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTalo = 3;

bool isTalo()
{
    return Helper::instance().getSelectedApp() == kTalo;
}

QVariant duration(const Measurement* m)
{
    if (!(m->getStartTime() < m->getStopTime()))
        return 0;
    return std::round(m->getStartTime().msecsTo(m->getStopTime()) / 1000.0);
}

QVariant runAttribute(const Measurement* m, int role)
{
    const QString key = QString::number(role - MeasurementsModel::RunNumberRole);
    switch (role) {
    case MeasurementsModel::RunNumberRole:
        return m->getAttribute(key, 0);
    case MeasurementsModel::RunDescriptionRole:
        return m->getAttribute(key, QString());
    case MeasurementsModel::RunStartTimeRole:
    case MeasurementsModel::RunStopTimeRole:
        return m->getAttribute(key, QVariant());
    default:
        return QVariant();
    }
}

}

MeasurementsModel::MeasurementsModel()
    : m_talo(isTalo())
{
    setEraseOnRemove(true);
    enableReorderOnChange();
}

MeasurementsModel::~MeasurementsModel()
{
    qCDebug(vnData) << " Measurements model deleted.";
}

Measurement* MeasurementsModel::measurementAt(int row) const
{
    if (row < 0 || row >= m_items->size())
        return nullptr;
    return qobject_cast<Measurement*>(m_items->at(row));
}

Measurement* MeasurementsModel::findById(quint64 id) const
{
    for (Storable* item : qAsConst(*m_items)) {
        auto* m = qobject_cast<Measurement*>(item);
        if (m && m->getId() == id)
            return m;
    }
    return nullptr;
}

QVariant MeasurementsModel::data(const QModelIndex& index, int role) const
{
    const Measurement* m = measurementAt(index.row());
    if (!m || !index.isValid())
        return QVariant();
    // In the TALO edition the roles from 270 on are the run attributes; elsewhere 270 is the status.
    if (m_talo && role >= RunNumberRole)
        return runAttribute(m, role);
    switch (role) {
    case MeasurementIDRole:
        return m->getMeasurementIdString();
    case UserNameRole:
        return m->getUserName();
    case LabelTextRole:
        return m->getLabelText();
    case AppNameRole:
        return m->getAppName();
    case SetupNameRole:
        return m->getSetupName();
    case StartTimeRole:
        return m->getStartTime();
    case StopTimeRole:
        return m->getStopTime();
    case BtIdentificationsRole:
        return m->getBtIdentificationsString();
    case MeasurementTypeRole:
        return m->getMeasurementType();
    case NumberOfKitsRole:
        return m->getNumberOfKits();
    case NumberOfDevicesRole:
        return m->getDeviceSerials().size();
    case DurationRole:
        return duration(m);
    case TrackIDsRole:
        return const_cast<Measurement*>(m)->getTrackIDsForMeasurement();
    case MeasurementStatusRole:
        return int(m->getStatus());
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> MeasurementsModel::roleNames() const
{
    QHash<int, QByteArray> roles{{MeasurementIDRole, "MeasurementID"},
                                 {UserNameRole, "UserName"},
                                 {LabelTextRole, "LabelText"},
                                 {AppNameRole, "AppName"},
                                 {SetupNameRole, "SetupName"},
                                 {StartTimeRole, "StartTime"},
                                 {StopTimeRole, "StopTime"},
                                 {BtIdentificationsRole, "BtIdentifications"},
                                 {MeasurementTypeRole, "MeasurementType"},
                                 {NumberOfKitsRole, "NumberOfKits"},
                                 {NumberOfDevicesRole, "NumberOfDevices"},
                                 {DurationRole, "Duration"},
                                 {TrackIDsRole, "TrackIDs"}};
    if (m_talo) {
        roles.insert(RunNumberRole, "RunNumber");
        roles.insert(RunDescriptionRole, "RunDescription");
        roles.insert(RunStartTimeRole, "RunStartTime");
        roles.insert(RunStopTimeRole, "RunStopTime");
    } else {
        roles.insert(MeasurementStatusRole, "MeasurementStatus");
    }
    return roles;
}

void MeasurementsModel::reorder()
{
    const auto newerFirst = [](const Storable* a, const Storable* b) {
        const auto* ma = qobject_cast<const Measurement*>(a);
        const auto* mb = qobject_cast<const Measurement*>(b);
        return ma && mb && mb->getStartTime() < ma->getStartTime();
    };
    // Called after every change of a measurement: a list already in order (and of the same
    // edition's roles) is left as it is, so that the views keep their rows instead of making
    // every delegate anew.
    const bool talo = isTalo();
    if (talo == m_talo && std::is_sorted(m_items->cbegin(), m_items->cend(), newerFirst))
        return;
    beginResetModel();
    m_talo = talo;
    std::sort(m_items->begin(), m_items->end(), newerFirst);
    endResetModel();
}

QString MeasurementsModel::deleteMeasurement(QString measurementID)
{
    // Asked of the stored id, not of the listed object: work that holds an object read before a
    // reload holds the same files.
    const StoredClaim claim =
            StoredUses::claim(StoredUses::Kind::Delete, StoredUses::keyOf(Helper::hexToQuint64(measurementID)));
    if (!claim.isHeld())
        return refuseDelete(measurementID, claim.refusal());
    QList<int> rows;
    for (int row = m_items->size() - 1; row >= 0; --row) {
        const Measurement* m = measurementAt(row);
        if (m && m->getMeasurementIdString() == measurementID)
            rows.append(row);
    }
    // While the list is read again it may lack the measurement for a moment: nothing is erased then,
    // and the asker is told, instead of a delete that is undone once the list is whole.
    if (rows.isEmpty())
        return refuseDelete(measurementID, QStringLiteral("it is not listed (the list may be being read again)"));
    // No save through an object read before brings its files back.
    StoredUses::moveOn(claim.key());
    bool erased = true;
    for (int row : qAsConst(rows)) {
        // Listed until its files are gone (its record goes last), so that a failed erase can be
        // tried again.
        if (removeRow(row, QModelIndex()))
            emit measurementDeleted();
        else
            erased = false;
    }
    return erased ? QString() : refuseDelete(measurementID, QStringLiteral("its files could not all be erased"));
}

QString MeasurementsModel::refuseDelete(const QString& measurementID, const QString& reason)
{
    qCWarning(vnData).noquote() << "Measurement " + measurementID + " is not deleted: " + reason;
    emit deleteRefused(measurementID, reason);
    return reason;
}

void MeasurementsModel::updateMeasurementsStatus()
{
    const QList<Storable*> items = *m_items;
    for (Storable* item : items) {
        auto* m = qobject_cast<Measurement*>(item);
        if (m && m->updateMeasurementStatus())
            emit modelCountChanged();
    }
}

QStringList MeasurementsModel::getMeasurementNames() const
{
    QStringList names;
    for (int row = 0; row < rowCount(); ++row) {
        const QString label = data(index(row, 0), LabelTextRole).toString();
        if (!names.contains(label))
            names.append(label);
    }
    return names;
}

Measurement* MeasurementsModel::getByIdString(QString Id) const
{
    const quint64 id = Helper::hexToQuint64(Id);
    Measurement* m = findById(id);
    if (!m) {
        qCDebug(vnData).noquote() << " MeasurementController was asked for non-existing measurement: "
                                  << Helper::toHex(id);
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(m, QQmlEngine::CppOwnership);
    return m;
}
