#include "cloudsyncmodels.h"

#include "cloudsyncworker.h"
#include "devicemanager.h"
#include "kitmodel.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "movisordevice.h"

#include <QPointer>

CloudSyncModels::CloudSyncModels(MeasurementController* measurements, DeviceManager* devices, KitModel* kits,
                                 QObject* parent)
    : QObject(parent)
    , m_measurements(measurements)
    , m_devices(devices)
    , m_kits(kits)
{
}

void CloudSyncModels::snapshot(int category, QObject* receiver, Done done)
{
    const QPointer<QObject> target(receiver);
    QMetaObject::invokeMethod(
            this,
            [this, category, target, done = std::move(done)]() mutable {
                bool loading = false;
                Items items = take(category, &loading);
                if (!target)
                    return;
                // A call the receiver's end drops takes the holds along.
                QMetaObject::invokeMethod(
                        target.data(),
                        [loading, items = std::move(items), done = std::move(done)]() mutable {
                            done(loading, std::move(items));
                        },
                        Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
}

QList<Storable*> CloudSyncModels::listed(int category) const
{
    QList<Storable*> objects;
    if (category == CloudSyncWorker::Kits && m_kits) {
        objects = *m_kits->getItems();
    } else if (category == CloudSyncWorker::Devices && m_devices) {
        for (MovisorDevice* device : m_devices->getAllDevices())
            objects << device;
    } else if (category == CloudSyncWorker::Data && m_measurements) {
        for (Measurement* measurement : m_measurements->getMeasurements())
            objects << measurement;
    }
    return objects;
}

CloudSyncSource::Items CloudSyncModels::take(int category, bool* loading) const
{
    *loading = category == CloudSyncWorker::Data && m_measurements && m_measurements->isLoading();
    Items items;
    if (*loading)
        return items;
    const QList<Storable*> objects = listed(category);
    items.reserve(size_t(objects.size()));
    for (Storable* object : objects)
        items.push_back(Item { object, MeasurementUse(qobject_cast<Measurement*>(object)) });
    return items;
}

void CloudSyncModels::reload(int category, QObject* receiver, Reloaded done)
{
    const QPointer<QObject> target(receiver);
    QMetaObject::invokeMethod(
            this,
            [this, category, target, done = std::move(done)]() mutable {
                // Told once, when the list read again is whole.
                auto connection = std::make_shared<QMetaObject::Connection>();
                auto answer = [this, category, target, done, connection] {
                    QObject::disconnect(*connection);
                    Listed ids;
                    for (Storable* object : listed(category))
                        ids.insert(object->getId(), !object->isStale());
                    if (target)
                        QMetaObject::invokeMethod(target.data(), [done, ids] { done(ids); }, Qt::QueuedConnection);
                };
                if (category == CloudSyncWorker::Kits && m_kits) {
                    *connection = connect(m_kits, &KitModel::reloaded, this, answer);
                    m_kits->reloadStorables();
                } else if (category == CloudSyncWorker::Devices && m_devices) {
                    *connection = connect(m_devices, &DeviceManager::storedRecordsReloaded, this, answer);
                    m_devices->reloadStoredRecords();
                } else if (category == CloudSyncWorker::Data && m_measurements) {
                    *connection = connect(m_measurements, &MeasurementController::reloaded, this, answer);
                    m_measurements->reloadStorables();
                } else {
                    answer();
                }
            },
            Qt::QueuedConnection);
}
