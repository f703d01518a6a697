#pragma once
// Lists the serial ports the system offers, with their USB ids; the USB scans ask it, so that tests
// can offer pseudo-terminals in place of real sensors.
#include <QList>
#include <QString>

struct SerialPortEntry
{
    QString name;      // the port name a QSerialPort opens, and the link's identifier
    QString location;  // a filesystem path that exists while the port does, or "" when unknown
    quint16 vendorId = 0;
    quint16 productId = 0;
    bool hasIds = false;
};

class PortEnumerator
{
public:
    // USB ids of the sensors and of their bootloader.
    static constexpr quint16 SensorVendorId = 0x10C4;
    static constexpr quint16 SensorProductId = 0x8AE8;
    static constexpr quint16 BootloaderProductId = 0x8B43;

    virtual ~PortEnumerator();
    virtual QList<SerialPortEntry> ports() const = 0;

    static bool isSensor(const SerialPortEntry& port);
    static bool isBootloader(const SerialPortEntry& port);
};

// The ports that QSerialPortInfo lists.
class SystemPortEnumerator : public PortEnumerator
{
public:
    QList<SerialPortEntry> ports() const override;
};
