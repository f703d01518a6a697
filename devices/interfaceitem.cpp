/*
 * Stores one discovered Bluetooth device on disk and reads it back. The address doubles as the
 * record's id. writeToStream and readFromStream have to agree on order and width: a qint64
 * version, the name, then a quint64 address. A finished read goes through completeRead, together
 * with a callback that emits loadedInterfaceItemFromDisk.
 */
#include "interfaceitem.h"

#include "blueman.h"
#include "helper.h"
#include "logcategories.h"
#include "streamcheck.h"

#include <QDataStream>

InterfaceItem::InterfaceItem(quint64 address, QString name, Blueman* blueman)
    : Storable(nullptr)
    , m_address(address)
    , m_name(name)
    , m_blueman(blueman)
{
    setId(address);
}

QString InterfaceItem::getLabel() const
{
    return m_name;
}

QString InterfaceItem::generateFileName() const
{
    const QString name = Helper::sanitizeName(m_name);
    if (name.isEmpty())
        return getAddressText();
    // A sanitised name "Belt" with address 0xA1B2 gives "Belt_a1b2".
    return name + QLatin1Char('_') + getAddressText();
}

QString InterfaceItem::storagePath() const
{
    QString folder = Helper::instance().getInterfacesPath();
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString InterfaceItem::getTypeName() const
{
    return QStringLiteral("InterfaceItem");
}

QString InterfaceItem::getSuffix() const
{
    return QStringLiteral("pwi");
}

bool InterfaceItem::isPaired() const
{
    return m_blueman && m_blueman->isPaired(m_address);
}

bool InterfaceItem::readFromStream(QDataStream& stream, bool inPlace, Storable** loaded)
{
    // An in-place read refills this object; otherwise a new item is made with the same Blueman.
    InterfaceItem* target = inPlace ? this : new InterfaceItem(0, QString(), m_blueman);
    target->setLoadLevel(m_loadLevel);
    qint64 version = 0;
    QString name;
    quint64 address = 0;
    stream >> version;
    if (!StreamCheck::readString(stream, name)) {
        qCWarning(vnBluetooth) << "Bluetooth interface record cut short";
        StreamCheck::fail(stream);
    }
    stream >> address;
    // Set only after a complete read, so a damaged record leaves the target's name, address and id
    // as they were.
    if (stream.status() == QDataStream::Ok) {
        target->m_name = name;
        target->m_address = address;
        target->setId(address);
    }
    return completeRead(stream, target, inPlace, loaded,
                        [this, target] { emit loadedInterfaceItemFromDisk(target); });
}

void InterfaceItem::writeToStream(QDataStream& stream)
{
    stream << qint64(Helper::getStorageVersion()) << m_name << m_address;
}
