#pragma once
// The session's kit model, device manager and measurement controller as the cloud sync reads them:
// each category's list is read, and its measurements held, in the thread the models live in, and
// their reloads run there too. Made in that thread by the one that owns the models.
#include "cloudsyncsource.h"

#include <QList>
#include <QObject>

class DeviceManager;
class KitModel;
class MeasurementController;
class Storable;

class CloudSyncModels : public QObject, public CloudSyncSource
{
    Q_OBJECT
public:
    // Any of them may be missing: its category then has no local objects.
    CloudSyncModels(MeasurementController* measurements, DeviceManager* devices, KitModel* kits,
                    QObject* parent = nullptr);

    void snapshot(int category, QObject* receiver, Done done) override;
    void reload(int category, QObject* receiver, Reloaded done) override;

private:
    // In this object's thread.
    Items take(int category, bool* loading) const;
    QList<Storable*> listed(int category) const;

    MeasurementController* m_measurements = nullptr;
    DeviceManager* m_devices = nullptr;
    KitModel* m_kits = nullptr;
};
