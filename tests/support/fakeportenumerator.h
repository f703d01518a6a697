#pragma once
// Offers the serial ports a test chooses (pseudo-terminals) instead of the system's, to the USB scans
// of the interface manager. Header-only: only tests that link the devices layer include it.
#include "portenumerator.h"

#include <QMutex>

class FakePortEnumerator : public PortEnumerator
{
public:
    QList<SerialPortEntry> ports() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_ports;
    }
    void add(const QString& path, quint16 vendor = SensorVendorId, quint16 product = SensorProductId)
    {
        QMutexLocker lock(&m_mutex);
        m_ports.append({ path, path, vendor, product, true });
    }
    // The port vanishes, as an unplugged or re-enumerating USB device's does.
    void remove(const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        for (int i = m_ports.size() - 1; i >= 0; --i)
            if (m_ports.at(i).name == path)
                m_ports.removeAt(i);
    }

private:
    mutable QMutex m_mutex;
    QList<SerialPortEntry> m_ports;
};
