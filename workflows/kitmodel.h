#pragma once
// The item model of the kits of the running edition: the kit library, or the kits of the
// measurement on screen. Finds kits by row and id and tells how many of a kit's sensors are online.
#include "kitlookup.h"
#include "kitqueries.h"
#include "standardmodel.h"

#include <QVariant>

class DeviceManager;
class DevicesModel;
class Kit;
class MeasurementController;

class KitModel : public StandardModel, public KitQueries, public KitLookup
{
    Q_OBJECT
public:
    // How many of a kit's sensors meet a condition; a kit without sensors meets none.
    enum KitStateStatus { KIT_NONE = 0, KIT_PARTLY = 1, KIT_FULLY = 2 };
    Q_ENUM(KitStateStatus)

    // Role of the devices model telling whether a sensor is online.
    static constexpr int kDeviceOnlineRole = 264;

    explicit KitModel(DevicesModel* devicesModel = nullptr, MeasurementController* measurementController = nullptr,
                      bool isKitInMeasurement = false, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;

    // Null for a row outside the list.
    Kit* getKitAt(int row) const;
    // Null when no kit has the id.
    Kit* getKitById(quint64 kitId) const;
    int getKitIndexById(quint64 kitId) const;
    // Whether the sensor (hexadecimal serial) belongs to any kit of the model.
    bool isDeviceAssignedToKit(QString serial) const override;
    // The left and right sensors of a TALO kit of the model; false when the id names no such kit.
    bool getTaloKitSerials(quint64 kitId, quint64* left, quint64* right) const override;
    KitStateStatus isKitOnline(Kit* kit) const;
    // KIT_NONE for an unknown id.
    int isKitOnlineById(quint64 kitId) const override;
    // Id of the kit at that row (0 outside the list).
    quint64 kitIdAt(int row) const override;
    // No kit of the base model uses a heart-rate belt.
    bool isHrBeltAssigned(QString address) const override;
    // A sensor's value of the devices model; false while the devices model does not know it.
    virtual QVariant getDeviceData(quint64 serial, int role) const;

    void setDeviceManager(DeviceManager* deviceManager);
    DeviceManager* getDeviceManager() const { return m_deviceManager; }
    DevicesModel* getDevicesModel() const { return m_devicesModel; }
    MeasurementController* getMeasurementController() const { return m_measurementController; }
    bool isKitInMeasurement() const { return m_isKitInMeasurement; }

public Q_SLOTS:
    void addKit(Kit* kit);

Q_SIGNALS:
    void stopKit(Kit* kit);
    void startUploadKit(qulonglong measurementID, Kit* kit);
    void startProcessKit(qulonglong measurementID, Kit* kit, int processorID);

protected:
    DevicesModel* m_devicesModel = nullptr;
    MeasurementController* m_measurementController = nullptr;
    DeviceManager* m_deviceManager = nullptr;
    bool m_isKitInMeasurement = false;
};
