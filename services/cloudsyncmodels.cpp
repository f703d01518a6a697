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

CloudSyncSource::Items CloudSyncModels::take(int category, bool* loading) const
{
    QList<Storable*> objects;
    *loading = false;
    if (category == CloudSyncWorker::Kits && m_kits) {
        objects = *m_kits->getItems();
    } else if (category == CloudSyncWorker::Devices && m_devices) {
        for (MovisorDevice* device : m_devices->getAllDevices())
            objects << device;
    } else if (category == CloudSyncWorker::Data && m_measurements) {
        *loading = m_measurements->isLoading();
        for (Measurement* measurement : m_measurements->getMeasurements())
            objects << measurement;
    }
    Items items;
    if (*loading)
        return items;
    items.reserve(size_t(objects.size()));
    for (Storable* object : qAsConst(objects))
        items.push_back(Item { object, MeasurementUse(qobject_cast<Measurement*>(object)) });
    return items;
}

void CloudSyncModels::reload(int category)
{
    QMetaObject::invokeMethod(
            this,
            [this, category] {
                if (category == CloudSyncWorker::Kits && m_kits)
                    m_kits->reloadStorables();
                else if (category == CloudSyncWorker::Devices && m_devices)
                    m_devices->reloadStoredRecords();
                else if (category == CloudSyncWorker::Data && m_measurements)
                    m_measurements->reloadStorables();
            },
            Qt::QueuedConnection);
}
