#pragma once
// Receives beacon reports on a UDP port in its own thread and emits one newRSSI per report.
#include "beacondatagram.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <atomic>

class QThread;
class QUdpSocket;

class BeaconReceiver : public QObject
{
    Q_OBJECT
public:
    // The receiver listens on every local address unless told otherwise.
    explicit BeaconReceiver(const QHostAddress& bindAddress = QHostAddress::Any);

    // Stores and names the thread, runs init() when it starts and moves the receiver there;
    // the caller starts the thread.
    void startInThread(QThread* thread, const QString& name);

    // The port actually bound (useful when the setting asks for port 0), or 0 before init().
    quint16 boundPort() const { return m_boundPort.load(); }

signals:
    void newRSSI(const QString& MacAnchor, const QString& MacTag, qulonglong timeStamp, schar RSSI);

public slots:
    void readBeacon();
    void init();

private:
    QHostAddress m_bindAddress;
    QUdpSocket* m_socket = nullptr;
    QThread* m_thread = nullptr;
    std::atomic<quint16> m_boundPort { 0 };
};
