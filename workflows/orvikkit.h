#pragma once
// The kit of the ORVIK edition: the sensors taken into one measurement with their range
// configuration. It keeps its own copies of the sensor records, stores them inside its record and
// shows them as a devices model of their own. A clone shares the copies of its source, so that
// live values mirrored into one are seen by both; each copy lives as long as a kit holds it.
#include "kit.h"

#include <QList>
#include <QSharedPointer>

class DevicesModel;
class MovisorDevice;

class OrvikKit : public Kit
{
    Q_OBJECT
public:
    enum KitState { STATE_CONFIGURED = 0, STATE_RUNNING = 1, STATE_STOPPED = 2, STATE_UPLOADED = 3, STATE_EXPORTED = 4 };
    Q_ENUM(KitState)
    enum OrvikKitAttribute { ATTR_KIT_STATE = 0, ATTR_KIT_SENSOR_CONFIG = 1 };
    Q_ENUM(OrvikKitAttribute)

    // The kit id is also the id the kit is stored under.
    explicit OrvikKit(quint64 kitId = 0, QObject* parent = nullptr);
    ~OrvikKit() override;

    // A kit with the same id and attributes sharing the source's sensor copies; null for null.
    static OrvikKit* clone(const OrvikKit* source);

    QString getLabel() const override;
    QString getSuffix() const override;
    void writeToStream(QDataStream& stream) override;
    // The serials of the sensor copies, in the order they were added.
    QList<quint64> getDeviceSerials() const override;

    // Appends a copy of the sensor record at that body position and saves the kit; a sensor whose
    // serial is already in the kit is skipped.
    void addDevice(MovisorDevice* device, uchar position);
    // The copy of that sensor; null (logged) when the kit holds none.
    MovisorDevice* getDeviceBySerial(quint64 serial) const;
    QList<MovisorDevice*> getDevices() const;
    // The kit's devices model for the screens; it stays the kit's.
    Q_INVOKABLE QObject* getDevicesModel();

Q_SIGNALS:
    // The kit's sensor list gained or lost a sensor.
    void devicesChanged();

protected:
    Kit* createEmpty() const override;
    // The ORVIK record: version, kit id, attributes and the sensor records.
    bool readRecord(QDataStream& stream) override;

private:
    void setRecords(const QList<QSharedPointer<MovisorDevice>>& records);
    void listRemovalChanged();

    // Made by the kit and deleted with it (deferred: a kit read by a scan is made on the pool).
    DevicesModel* m_devicesModel = nullptr;
    // The sensor copies as the devices model lists them.
    QList<Storable*> m_deviceItems;
    // Keeps every copy this kit has held alive as long as the kit, shared with its clones.
    QList<QSharedPointer<MovisorDevice>> m_records;
};
