/*
 * Listens for beacon reports on a UDP socket inside a worker thread and turns each datagram that
 * parses into a newRSSI signal. startInThread() ties init() to the thread's start, init() opens
 * the socket there, and the socket's readyRead then drives readBeacon(). A malformed datagram is
 * logged and skipped without stopping the ones behind it.
 */
#include "beaconreceiver.h"

#include "helper.h"
#include "logcategories.h"

#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

namespace {
constexpr quint16 kDefaultPort = 23458;

// The sender's address as text; IPv4 senders seen through a dual-stack socket are shown as IPv4.
QString senderText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}
}

BeaconReceiver::BeaconReceiver(const QHostAddress& bindAddress)
    : QObject(nullptr)
    , m_bindAddress(bindAddress)
{
    // A queued connection looks up argument types by name, and schar is an alias that has to be
    // registered before newRSSI can cross threads.
    qRegisterMetaType<schar>("schar");
}

void BeaconReceiver::startInThread(QThread* thread, const QString& name)
{
    m_thread = thread;
    thread->setObjectName(name);
    // The receiver's thread is looked up when started is emitted, so init() runs in the new thread
    // although the connection is made before the move.
    connect(thread, &QThread::started, this, &BeaconReceiver::init);
    moveToThread(thread);
}

void BeaconReceiver::init()
{
    // A thread that is started again emits started again; the first socket is kept.
    if (m_socket)
        return;
    // Created here and not in the constructor, so that the socket belongs to the worker thread.
    m_socket = new QUdpSocket(this);

    QVariant setting = Helper::instance().getSetting(QStringLiteral("Network/BeaconScannerUdpPort"));
    if (!setting.isValid())
        setting = kDefaultPort;
    // Text such as "abc" or "70000" fails the conversion and leaves port at 0, which lets the
    // system choose one.
    bool ok = false;
    const quint16 port = setting.toString().toUShort(&ok);
    if (!ok)
        qCWarning(vnNetwork) << "Beacon port setting" << setting.toString()
                             << "is not a port number, listening on any free port";

    if (!m_socket->bind(m_bindAddress, port, QUdpSocket::ShareAddress))
        qCWarning(vnNetwork) << "Beacon receiver could not bind port" << port << ":"
                             << m_socket->errorString();
    m_boundPort = m_socket->localPort();
    connect(m_socket, &QUdpSocket::readyRead, this, &BeaconReceiver::readBeacon);
    qCInfo(vnNetwork).noquote() << QStringLiteral(" Listening for Beacons on Port: ") + QString::number(port);
}

void BeaconReceiver::readBeacon()
{
    if (!m_socket)
        return;
    // One readyRead may stand for several waiting datagrams, so the queue is emptied here.
    while (m_socket->hasPendingDatagrams()) {
        // One byte beyond the limit tells an oversized datagram from one that just fits.
        const QNetworkDatagram datagram = m_socket->receiveDatagram(BeaconDatagram::kMaxSize + 1);
        if (!datagram.isValid()) {
            qCWarning(vnNetwork) << "Beacon receiver failed to read a datagram:"
                                 << m_socket->errorString();
            break;
        }
        BeaconDatagram record;
        if (!BeaconDatagram::parse(datagram.data(), &record)) {
            qCWarning(vnNetwork) << "Dropped a malformed beacon datagram of" << datagram.data().size()
                                 << "bytes from" << senderText(datagram.senderAddress());
            continue;
        }
        // The anchor named in the record is replaced by the address the report came from.
        emit newRSSI(senderText(datagram.senderAddress()), record.tag, qulonglong(record.timeStamp),
                     record.rssi);
    }
}
