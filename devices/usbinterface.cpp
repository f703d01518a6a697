#include "usbinterface.h"

#include "logcategories.h"

#include <QFileInfo>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QSerialPortInfo>
#include <QTimer>

#include <limits>

namespace {

const char* errorName(QSerialPort::SerialPortError error)
{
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
    delete m_port;
    delete m_portInfo;
}

void USBinterface::init()
{
    if (m_port)
        return;
    m_port = new QSerialPort(m_portName);
    m_checkTimer = new QTimer(this);
    connect(m_port, &QSerialPort::readyRead, this, &USBinterface::readData);
    m_portInfo = new QSerialPortInfo(m_portName);
#ifdef Q_OS_UNIX
    if (m_location.isEmpty() && !m_portInfo->isNull())
        m_location = m_portInfo->systemLocation();
#endif
    qCDebug(vnData) << "Constructed USB-Interface :" << m_portName;
    connect(m_port, &QSerialPort::errorOccurred, this, &USBinterface::error);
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
    // The sensor's port is used with the settings it has: nothing is configured here.
    const bool opened = m_port->isOpen() || m_port->open(QIODevice::ReadWrite);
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
    if (m_port)
        m_port->blockSignals(true);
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
    QMutexLocker lock(&m_readMutex);
    // What the port holds, copied into one array of its size: the port hands out its whole read
    // buffer (tens of KB) for a read that fills it, and the received chunks are kept for a while.
    const qint64 available = qMin<qint64>(m_port->bytesAvailable(), std::numeric_limits<int>::max());
    if (available <= 0)
        return;
    QByteArray data(int(available), Qt::Uninitialized);
    const qint64 read = m_port->read(data.data(), available);
    if (read <= 0)
        return;
    data.resize(int(read));
    receive(data);
}

void USBinterface::error(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::PermissionError:
        emit interfaceIsBlocked(getIdentifier());
        break;
    case QSerialPort::ResourceError:
        qCDebug(vnData) << " Port " << m_portName << " unplugged. ";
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
