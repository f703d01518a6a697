#pragma once
// A simulated sensor on USB as the host sees it: the sensor's port, or, once the sensor is rebooted
// into its bootloader, the bootloader's port. Each role gets a pseudo-terminal of its own, and the
// old one vanishes at the switch, as a re-enumerating USB device does. With the bootloader's
// samePortName switch its ports are served under one link name, as a re-plugged device often gets its
// old name back.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class PtyServer;
class QTemporaryDir;
class SimBootloader;
class SimulatedSensor;

class SimUsbDevice : public QObject
{
    Q_OBJECT
public:
    enum Role { SensorRole, BootloaderRole };
    Q_ENUM(Role)

    SimUsbDevice(SimulatedSensor* sensor, SimBootloader* bootloader, QObject* parent = nullptr);
    ~SimUsbDevice() override;

    // Serves the role on a new pseudo-terminal; false (with errorString()) when none can be made.
    bool start(Role role);
    Role role() const { return m_role; }
    QString path() const;
    QString errorString() const { return m_error; }
    // The firmware text the sensor reports after a flash; by default the image's first 16 bytes.
    void setNewFirmware(const QByteArray& text) { m_newFirmware = text; }

signals:
    // The role's port appeared at `path`.
    void served(SimUsbDevice::Role role, const QString& path);
    // The port went away without a switch (the device was removed), or the next could not be made.
    void gone();

private:
    void linkClosed();
    // The name the role's port is published under: the pseudo-terminal's, or the fixed link's.
    QString publish(Role role);

    SimulatedSensor* m_sensor;
    SimBootloader* m_bootloader;
    PtyServer* m_pty = nullptr;
    Role m_role = SensorRole;
    // Set when the port is closed on purpose: the role served on the next port.
    bool m_switching = false;
    Role m_nextRole = SensorRole;
    QByteArray m_newFirmware;
    QString m_error;
    std::unique_ptr<QTemporaryDir> m_linkDir;
};
