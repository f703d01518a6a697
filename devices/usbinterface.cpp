/*
 * Runs one serial port and chooses how it is read: on the port's own announcements or on a shared
 * beat. init() builds the port and its check timer and connects if asked to. Bytes announced by
 * the port reach readData(), which moves the link to the beat if there is one; readOnBeat() reads
 * there until one beat brings too much. The link then returns to announcements, and streamsFast()
 * measures the rate until it suits the beat again. Both ways read through readPort(), and a lost
 * port ends in doDisconnect().
 */
#include "usbinterface.h"

#include "deliverybatcher.h"
#include "logcategories.h"
#include "serialdevice.h"

#include <QFileInfo>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QSerialPortInfo>
#include <QTimer>

#include <utility>

namespace {

const char* errorName(QSerialPort::SerialPortError error)
{
    // valueToKey() gives null for a value the enum does not name.
    const char* key = QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error);
    return key ? key : "UnknownError";
}

}

USBinterface::USBinterface(QString portName, QString location)
    : m_portName(portName)
    , m_location(location)
{
}

USBinterface::~USBinterface()
{
    qCDebug(vnData) << " destroyed usb interface " << m_portName;
    m_open = false;
}

void USBinterface::init()
{
    // A second call must not replace the port or start another timer.
    if (m_port)
        return;
    m_portInfo = std::make_unique<QSerialPortInfo>(m_portName);
#ifdef Q_OS_UNIX
    if (m_location.isEmpty() && !m_portInfo->isNull())
        m_location = m_portInfo->systemLocation();
#endif
    m_port = std::make_unique<SerialDevice>(m_location.isEmpty() ? m_portName : m_location);
    m_checkTimer = new QTimer(this);
    connect(m_port.get(), &SerialDevice::readyRead, this, &USBinterface::readData);
    qCDebug(vnData) << "Constructed USB-Interface :" << m_portName;
    // Connected before doConnect() below, so that errors raised while opening are handled too.
    connect(m_port.get(), &SerialDevice::errorOccurred, this, &USBinterface::error);
    m_checkTimer->setInterval(CheckInterval);
    connect(m_checkTimer, &QTimer::timeout, this, &USBinterface::checkPort);
    m_checkTimer->start();
    if (m_autoConnect)
        doConnect(false);
}

bool USBinterface::doConnect(bool connectBurst)
{
    Q_UNUSED(connectBurst)
    qCDebug(vnData) << "connect( USB-Interface :" << getIdentifier();
    if (!m_port)
        return false;
    // A port that is already open counts as success, and didConnect is emitted again.
    const bool opened = m_port->isOpen() || m_port->open();
    if (!opened) {
        qCDebug(vnData) << " error happened connecting USB interface " << getIdentifier() << ": "
                        << errorName(m_port->error()) << ", " << m_port->errorString();
        return false;
    }
    m_open = true;
    emit didConnect(getIdentifier());
    return true;
}

void USBinterface::disconnectInterface()
{
    qCDebug(vnData) << "disconnect USB-Interface :" << getIdentifier();
    if (m_port) {
        // The blocked signals also mark the link as dropped: readPort() then reads nothing and
        // leaveBeat() does not turn announcements back on.
        m_port->blockSignals(true);
        m_port->setAnnouncing(false);
    }
    // Off the beat for good: nothing is read any more.
    m_onBeat = false;
    if (m_checkTimer)
        m_checkTimer->stop();
}

void USBinterface::doDisconnect()
{
    qCDebug(vnData) << "disconnect USB-Interface :" << getIdentifier();
    disconnectInterface();
    emit didDisconnect(getIdentifier());
}

qint64 USBinterface::bytesAvailable()
{
    return m_port ? m_port->bytesAvailable() : 0;
}

void USBinterface::write(QByteArray Message)
{
    if (!m_port || !m_port->isOpen()) {
        qCDebug(vnData) << " write to closed USB-Interface :" << getIdentifier();
        return;
    }
    m_port->write(Message);
}

void USBinterface::readData()
{
    const int read = readPort();
    if (read > 0 && !streamsFast(read))
        followBeat();
}

int USBinterface::readPort()
{
    // Held while receive() hands the bytes on, which keeps the chunks in order. The mutex is not
    // recursive, so receive() must not lead back here on the same thread.
    QMutexLocker lock(&m_readMutex);
    if (!m_port || m_port->signalsBlocked())
        return 0;
    const QByteArray data = m_port->readAvailable();
    if (!data.isEmpty())
        receive(data);
    return data.size();
}

bool USBinterface::streamsFast(int read)
{
    // The clock first starts when a link leaves the beat; before that the first bytes lead
    // straight to followBeat().
    if (!m_announcedSince.isValid())
        return false;
    m_announcedBytes += read;
    // Judged over a beat's length at least; until then the link stays on its announcements.
    const qint64 elapsed = m_announcedSince.elapsed();
    if (elapsed < DeliveryBatcher::IntervalMs)
        return true;
    // Compares bytes / elapsed with MaxBeatBytes / IntervalMs, multiplied out to avoid rounding.
    // Were the limits 1000 bytes and 10 ms, 3000 bytes in 20 ms would give 30000 >= 20000: fast.
    // With 1500 bytes it is 15000, and the link goes back to the beat.
    const bool fast = m_announcedBytes * DeliveryBatcher::IntervalMs >= DeliveryBatcher::MaxBeatBytes * elapsed;
    m_announcedSince.start();
    m_announcedBytes = 0;
    return fast;
}

void USBinterface::followBeat()
{
    if (m_onBeat || !readBeat() || !m_port->isAnnouncing())
        return;
    // Announcements go off before the beat takes over, so that the port is not read both ways.
    m_port->setAnnouncing(false);
    m_onBeat = true;
    readBeat()->pace(this);
}

bool USBinterface::readOnBeat()
{
    if (!m_onBeat)
        return false;
    const int read = readPort();
    if (read >= DeliveryBatcher::MaxBeatBytes) {
        // Faster than the beat carries: back to the port's announcements, measured from here on.
        leaveBeat();
        m_announcedSince.start();
        m_announcedBytes = 0;
    }
    return read > 0;
}

void USBinterface::leaveBeat()
{
    // Clears the flag and tests its old value in one step, so a second call does nothing.
    if (std::exchange(m_onBeat, false) && m_port && !m_port->signalsBlocked())
        m_port->setAnnouncing(true);
}

void USBinterface::error(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::PermissionError:
        emit interfaceIsBlocked(getIdentifier());
        break;
    case QSerialPort::ResourceError:
        qCDebug(vnData) << " Port " << m_portName << " unplugged. ";
        // This stops the timer and blocks the port's signals, so neither of them reports the same
        // loss again.
        doDisconnect();
        break;
    case QSerialPort::NotOpenError:
        m_port->clearError();
        qCDebug(vnData) << "error " << errorName(error) << " happened on serport: " << m_portName
                        << "," << m_port->errorString();
        doDisconnect();
        break;
    default:
        break;
    }
}

bool USBinterface::portStillExists() const
{
    // A known location needs only a file check; without one the port is looked up by name among
    // the system's ports.
    if (!m_location.isEmpty())
        return QFileInfo::exists(m_location);
    return !QSerialPortInfo(m_portName).isNull();
}

void USBinterface::checkPort()
{
    // Some drivers raise no error when the sensor is unplugged: look for the port itself.
    if (!portStillExists())
        doDisconnect();
}
