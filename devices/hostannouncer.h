#pragma once
// Tells the WiFi bridges where the host is: broadcasts "Announcing Host" to every broadcast
// address of the machine at a fixed period.
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

class QUdpSocket;

class HostAnnouncer : public QObject
{
    Q_OBJECT
public:
    static const QByteArray Announcement;

    // Announces to the broadcast addresses of every interface of the machine.
    explicit HostAnnouncer(QObject* parent = nullptr);
    // Announces to the given addresses instead.
    HostAnnouncer(const QList<QHostAddress>& broadcastAddresses, QObject* parent = nullptr);

    QList<QHostAddress> broadcastAddresses() const { return m_broadcastAddresses; }
    // The broadcast address of every address entry of every interface that has one.
    static QList<QHostAddress> machineBroadcastAddresses();

public Q_SLOTS:
    void announceHost();

private:
    void start();

    QTimer m_announceTimer;
    QUdpSocket* m_udpSocket = nullptr;
    QList<QHostAddress> m_broadcastAddresses;
};
