/*
 * Holds one heart-rate belt's last known state and stores it as a small binary record. The address
 * identifies the belt: it is the storage id, and its hexadecimal text serves as label and file
 * name. readRecord() and writeToStream() must keep the same fields, order and integer widths, or
 * stored records become unreadable.
 */
#include "hrbeltdevice.h"

#include "helper.h"
#include "logcategories.h"
#include "streamcheck.h"

#include <QDataStream>
#include <QTimeZone>

HrBeltDevice::HrBeltDevice()
    : Storable(nullptr)
{
}

HrBeltDevice::HrBeltDevice(QDateTime lastUpdate, quint64 address, qint8 rssi, QString connType, QString name)
    : Storable(nullptr)
    , m_lastUpdate(lastUpdate)
    , m_address(address)
    , m_rssi(rssi)
    , m_connType(connType)
    , m_name(name)
{
    setId(address);
}

QString HrBeltDevice::getLabel() const
{
    return getAddressText();
}

QString HrBeltDevice::generateFileName() const
{
    return Helper::sanitizeName(getAddressText());
}

QString HrBeltDevice::storagePath() const
{
    QString folder = Helper::instance().getHeartRateBeltsPath();
    // Drops one trailing slash, so "belts/" gives "belts".
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString HrBeltDevice::getTypeName() const
{
    return QStringLiteral("Heart Rate Belt");
}

QString HrBeltDevice::getSuffix() const
{
    return QStringLiteral("hrb");
}

QString HrBeltDevice::getAddressText() const
{
    // Leading zeros are not written: 0x0A1B gives "A1B".
    return QString::number(m_address, 16).toUpper();
}

int HrBeltDevice::getSecondsSinceLastUpdate() const
{
    // Negative when the last update lies in the future, and 0 when its time is invalid.
    return int(m_lastUpdate.secsTo(QDateTime::currentDateTime()));
}

void HrBeltDevice::update(QDateTime lastUpdate, qint8 rssi)
{
    m_lastUpdate = lastUpdate;
    m_rssi = rssi;
}

bool HrBeltDevice::readFromStream(QDataStream& stream, bool inPlace, Storable** loaded)
{
    // Reading in place fills this object; otherwise a new one is filled and this one stays as it
    // was. The outcome reaches completeRead() through the stream, not through readRecord()'s
    // return value.
    HrBeltDevice* target = inPlace ? this : new HrBeltDevice();
    target->setLoadLevel(m_loadLevel);
    target->readRecord(stream);
    return completeRead(stream, target, inPlace, loaded,
                        [this, target] { emit loadedHrBeltDeviceFromDisk(target); });
}

bool HrBeltDevice::readRecord(QDataStream& stream)
{
    // Values go into locals first, so a refused record leaves the belt's fields and id untouched.
    // The version must be read to reach the address, but selects nothing.
    qint64 version = 0;
    qint64 address = 0;
    qint8 rssi = 0;
    QString connType;
    QString name;
    QDateTime lastUpdate;
    stream >> version >> address >> rssi;
    if (!StreamCheck::readString(stream, connType) || !StreamCheck::readString(stream, name)) {
        qCWarning(vnData) << "Heart-rate belt record cut short";
        return StreamCheck::fail(stream);
    }
    stream >> lastUpdate;
    // A time in a zone this system does not know could never be written back.
    const bool zoneKnown = lastUpdate.timeSpec() != Qt::TimeZone || lastUpdate.timeZone().isValid();
    if (stream.status() != QDataStream::Ok || address == 0 || !zoneKnown) {
        qCWarning(vnData) << "Heart-rate belt record refused: address" << Helper::toHex(quint64(address));
        return StreamCheck::fail(stream);
    }
    // Written as signed and cast back here, an address keeps all its 64 bits.
    m_address = quint64(address);
    setId(m_address);
    m_rssi = rssi;
    m_connType = connType;
    m_name = name;
    m_lastUpdate = lastUpdate;
    return true;
}

void HrBeltDevice::writeToStream(QDataStream& stream)
{
    stream << qint64(Helper::getStorageVersion()) << qint64(m_address) << m_rssi << m_connType << m_name
           << m_lastUpdate;
}
