/*
 * Serves a sensor and its bootloader in turn, each on a pseudo-terminal of its own. A reboot
 * command or a bootloader signal only notes the next role and sets m_switching; the change itself
 * happens once the terminal reports that it closed, when linkClosed() calls start() for that role.
 * A close without m_switching ends in gone(). start() replaces the terminal, publishes its name
 * and emits served().
 */
#include "simusbdevice.h"

#include "ptyserver.h"
#include "simbootloader.h"
#include "simulatedsensor.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
constexpr quint16 RebootIntoBootloader = 1;
constexpr int FirmwareTextLength = 16;
}

SimUsbDevice::SimUsbDevice(SimulatedSensor* sensor, SimBootloader* bootloader, QObject* parent)
    : QObject(parent)
    , m_sensor(sensor)
    , m_bootloader(bootloader)
{
    connect(m_sensor, &SimulatedSensor::commandHandled, this, [this](const QByteArray& tag) {
        if (m_role != SensorRole || tag != "<Reboot>" || m_sensor->values().lastRebootMode != RebootIntoBootloader)
            return;
        // Set before the close is asked for, so that linkClosed() takes it for a switch and not
        // for a removal.
        m_switching = true;
        m_nextRole = BootloaderRole;
        m_pty->closeWhenDelivered();
    });
    connect(m_bootloader, &SimBootloader::reappearing, this, [this] {
        m_switching = true;
        m_nextRole = BootloaderRole;
    });
    connect(m_bootloader, &SimBootloader::resetting, this, [this] {
        m_switching = true;
        m_nextRole = SensorRole;
        // A reset without a finished transfer still leads back to the sensor role, but with the
        // old firmware text.
        if (!m_bootloader->transferEnded())
            return;
        const QByteArray text = m_newFirmware.isEmpty() ? m_bootloader->received().left(FirmwareTextLength)
                                                        : m_newFirmware;
        // An image shorter than 16 bytes gives too short a text, and the old one stays.
        if (text.size() == FirmwareTextLength)
            m_sensor->values().firmware = text;
    });
}

SimUsbDevice::~SimUsbDevice()
{
    if (m_pty)
        disconnect(m_pty, nullptr, this, nullptr);
}

QString SimUsbDevice::path() const
{
    if (!m_pty)
        return QString();
    return m_role == BootloaderRole && m_linkDir ? m_linkDir->filePath(QStringLiteral("ttyBOOT0")) : m_pty->slavePath();
}

QString SimUsbDevice::publish(Role role)
{
    if (role != BootloaderRole || !m_bootloader->faults().samePortName)
        return m_pty->slavePath();
    if (!m_linkDir)
        m_linkDir = std::make_unique<QTemporaryDir>();
    const QString link = m_linkDir->filePath(QStringLiteral("ttyBOOT0"));
    // QFile::link() fails when the name exists, so the link to the previous terminal has to go
    // first.
    QFile::remove(link);
    if (!m_linkDir->isValid() || !QFile::link(m_pty->slavePath(), link)) {
        m_error = QStringLiteral("cannot link %1 to %2").arg(link, m_pty->slavePath());
        return QString();
    }
    return link;
}

bool SimUsbDevice::start(Role role)
{
    if (m_pty) {
        disconnect(m_pty, nullptr, this, nullptr);
        m_pty->deleteLater();
    }
    m_role = role;
    m_switching = false;
    if (role == BootloaderRole)
        m_bootloader->restart();
    m_pty = new PtyServer(role == SensorRole ? static_cast<SimBytePeer*>(m_sensor) : m_bootloader, this);
    // Queued, because linkClosed() may replace the very terminal that emits the signal.
    connect(m_pty, &PtyServer::closed, this, &SimUsbDevice::linkClosed, Qt::QueuedConnection);
    if (!m_pty->open()) {
        m_error = m_pty->errorString();
        return false;
    }
    const QString name = publish(role);
    if (name.isEmpty())
        return false;
    emit served(role, name);
    return true;
}

void SimUsbDevice::linkClosed()
{
    if (!m_switching) {
        emit gone();
        return;
    }
    if (!start(m_nextRole))
        emit gone();
}
