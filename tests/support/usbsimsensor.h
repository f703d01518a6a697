#pragma once
// A simulated sensor on a pseudo-terminal with its boot loader, in a thread of its own, listed by a
// fake port enumerator as the system would list it. Header-only: only tests that link the simulated
// sensor include it.
#include "fakeportenumerator.h"
#include "simbootloader.h"
#include "simthread.h"
#include "simulatedsensor.h"
#include "simusbdevice.h"

#include <QSharedPointer>

// One simulated sensor on USB in a thread of its own: the shared enumerator lists its sensor or
// bootloader port as the system would, the old port gone at each switch.
class UsbSensor
{
public:
    UsbSensor(QSharedPointer<FakePortEnumerator> ports, quint64 serial, SimUsbDevice::Role role,
              const QByteArray& firmware, const SimBootloader::Faults& faults = {})
    {
        m_thread.run([&] {
            m_sensor = new SimulatedSensor;
            m_sensor->values().serial = serial;
            m_sensor->values().firmware = firmware;
            m_bootloader = new SimBootloader;
            m_bootloader->setSerial(serial);
            m_bootloader->setFaults(faults);
            m_device = new SimUsbDevice(m_sensor, m_bootloader);
            QObject::connect(m_device, &SimUsbDevice::served, m_device,
                             [this, ports](SimUsbDevice::Role served, const QString& path) {
                                 ports->remove(m_path);
                                 m_path = path;
                                 ports->add(path, PortEnumerator::SensorVendorId,
                                            served == SimUsbDevice::BootloaderRole
                                                    ? PortEnumerator::BootloaderProductId
                                                    : PortEnumerator::SensorProductId);
                             });
            m_started = m_device->start(role);
        });
    }
    ~UsbSensor()
    {
        m_thread.run([this] {
            delete m_device;
            delete m_bootloader;
            delete m_sensor;
        });
    }

    bool isStarted() const { return m_started; }
    // The firmware text the sensor reports after a flash, whatever the image.
    void setNewFirmware(const QByteArray& text)
    {
        m_thread.run([&] { m_device->setNewFirmware(text); });
    }
    SimulatedSensor::Values values()
    {
        SimulatedSensor::Values values;
        m_thread.run([&] { values = m_sensor->values(); });
        return values;
    }
    QByteArray received()
    {
        QByteArray bytes;
        m_thread.run([&] { bytes = m_bootloader->received(); });
        return bytes;
    }

private:
    SimThread m_thread;
    SimulatedSensor* m_sensor = nullptr;
    SimBootloader* m_bootloader = nullptr;
    SimUsbDevice* m_device = nullptr;
    QString m_path;
    bool m_started = false;
};
