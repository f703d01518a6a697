/*
 * Exchanges serialized maps with another process through two shared-memory segments, one for each
 * direction. A write replaces the outgoing segment and stays attached to it, while a read attaches
 * to the incoming one only long enough to copy its bytes.
 */
#include "updaterlink.h"

#include "logcategories.h"

#include <QBuffer>
#include <QDataStream>

#include <cstring>

UpdaterLink::UpdaterLink()
    : m_toUpdater(QStringLiteral("HostToUpdater"))
    , m_toHost(QStringLiteral("UpdaterToHost"))
{
}

QByteArray UpdaterLink::encode(const Map& map)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Both directions fix the same stream version, since the layout of a QVariant can differ
    // between versions.
    out.setVersion(QDataStream::Qt_5_12);
    out << map;
    return bytes;
}

UpdaterLink::Map UpdaterLink::decode(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_12);
    Map map;
    in >> map;
    return in.status() == QDataStream::Ok ? map : Map();
}

bool UpdaterLink::writeToUpdater(const Map& map)
{
    qCDebug(vnUpdate) << " SoftwareUpdate writes to Shared Mem ";
    // create() fails on an object that is still attached.
    if (m_toUpdater.isAttached())
        m_toUpdater.detach();
    const QByteArray bytes = encode(map);
    if (!m_toUpdater.create(bytes.size(), QSharedMemory::ReadWrite)) {
        qCDebug(vnUpdate) << "HostToUpdater not created:" << m_toUpdater.errorString();
        return false;
    }
    m_toUpdater.lock();
    // The segment may be larger than asked for, as some systems round up to whole pages; decoding
    // ignores the surplus behind the map.
    std::memcpy(m_toUpdater.data(), bytes.constData(), size_t(qMin(m_toUpdater.size(), bytes.size())));
    m_toUpdater.unlock();
    return true;
}

bool UpdaterLink::readFromUpdater(Map* map)
{
    if (!m_toHost.attach(QSharedMemory::ReadWrite))
        return false;
    m_toHost.lock();
    // A deep copy, so the bytes outlive the detach.
    const QByteArray bytes(static_cast<const char*>(m_toHost.constData()), m_toHost.size());
    m_toHost.unlock();
    m_toHost.detach();
    *map = decode(bytes);
    qCDebug(vnUpdate) << " shared Mem contents: " << *map;
    return true;
}
