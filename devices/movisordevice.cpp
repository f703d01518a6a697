#include "movisordevice.h"

MovisorDevice::MovisorDevice() = default;

MovisorDevice::MovisorDevice(quint64 serial, QString btAddress)
    : m_btAddress(btAddress)
    , m_serial(serial)
{
}

void MovisorDevice::setDeviceSerial(quint64 serial)
{
    m_serial = serial;
}

void MovisorDevice::setBtAddress(QString btAddress)
{
    m_btAddress = btAddress;
}

void MovisorDevice::setUsbConnected(bool connected)
{
    if (m_usbConnected == connected)
        return;
    m_usbConnected = connected;
    emit volatileChanged(this);
}

void MovisorDevice::setBtConnected(bool connected)
{
    if (m_btConnected == connected)
        return;
    m_btConnected = connected;
    emit volatileChanged(this);
}

void MovisorDevice::setWifiConnected(bool connected)
{
    if (m_wifiConnected == connected)
        return;
    m_wifiConnected = connected;
    emit volatileChanged(this);
}

void MovisorDevice::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    emit volatileChanged(this);
    if (online)
        emit connected(this);
    else
        emit disconnected(this);
}

void MovisorDevice::newWifiLinkQuality(qint8 quality)
{
    if (m_wifiQuality == quality)
        return;
    m_wifiQuality = quality;
    emit volatileChanged(this);
}

void MovisorDevice::newPingTime(double time)
{
    if (m_pingTime == time)
        return;
    m_pingTime = time;
    emit volatileChanged(this);
}
