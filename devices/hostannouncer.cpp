/*
 * Sends a fixed datagram to a list of broadcast addresses, once during construction and then on
 * each timer tick. Both constructors end in start(), which creates the socket before
 * announceHost() first uses it. The address list is filled at construction and not refreshed
 * afterwards, and the ticks need a running event loop.
 */
#include "hostannouncer.h"

#include "logcategories.h"
#include "networksetting.h"

#include <QNetworkInterface>
#include <QUdpSocket>

const QByteArray HostAnnouncer::Announcement = QByteArrayLiteral("Announcing Host");

HostAnnouncer::HostAnnouncer(QObject* parent)
    : HostAnnouncer(machineBroadcastAddresses(), parent)
{
}

HostAnnouncer::HostAnnouncer(const QList<QHostAddress>& broadcastAddresses, QObject* parent)
    : QObject(parent)
    , m_broadcastAddresses(broadcastAddresses)
{
    start();
}

QList<QHostAddress> HostAnnouncer::machineBroadcastAddresses()
{
    QList<QHostAddress> addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        // An interface may carry several entries, and two in the same subnet add the same address
        // twice.
        for (const QNetworkAddressEntry& entry : entries) {
            // Loopback and IPv6 entries have none: nothing could be sent there.
            if (!entry.broadcast().isNull())
                addresses.append(entry.broadcast());
        }
    }
    return addresses;
}

void HostAnnouncer::start()
{
    m_udpSocket = new QUdpSocket(this);
    connect(&m_announceTimer, &QTimer::timeout, this, &HostAnnouncer::announceHost);
    // The interval is read once here, whereas announceHost() asks for the port on every round.
    m_announceTimer.start(NetworkSetting::value("Network/HostAnnouncerInterval", 10000, 1,
                                                NetworkSetting::MaxInterval));
    qCInfo(vnNetwork) << " Start to announce host";
    announceHost();
}

void HostAnnouncer::announceHost()
{
    const quint16 port =
        quint16(NetworkSetting::value("Network/WifiBridgeUdpPort", 45678, 1, 65535));
    for (const QHostAddress& address : qAsConst(m_broadcastAddresses)) {
        qCInfo(vnNetwork) << "Announcing Host in network on address: " << address.toString();
        // writeDatagram returns -1 on failure, which differs from the size too. A failed address
        // is only logged, and the remaining ones still get their datagram.
        if (m_udpSocket->writeDatagram(Announcement, address, port) != Announcement.size())
            qCWarning(vnNetwork) << " Could not announce host on " << address.toString() << ": "
                                 << m_udpSocket->errorString();
    }
}
