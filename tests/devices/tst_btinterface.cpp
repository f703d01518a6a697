/*
 * Drives BTinterface over a scripted FakeBluetoothSocket, so that attempts, drops and incoming
 * bytes happen when a test wants them. makeLink builds the link in the test's own thread and
 * leaves its socket in m_socket, while QSignalSpy records what the link reports. The fake delivers
 * the outcome of an attempt through the event loop, so results are awaited with the QTRY_ macros,
 * and further processEvents() calls give a surplus report the chance to show up. The last test
 * places such a link in an InterfaceManager joined to a DeviceManager, with a socket that answers
 * the serial request by itself.
 */
#include "btinterface.h"
#include "devicemanager.h"
#include "interfacemanager.h"
#include "messageframe.h"
#include "movisordevice.h"
#include "store.h"
#include "testenv.h"
#include "tst_btinterface_fakesocket.h"

#include <QBluetoothUuid>
#include <QtEndian>
#include <QtTest>

using Outcomes = QList<FakeBluetoothSocket::Outcome>;
// Needed for a script to travel as a column of a data table, which stores its values as meta
// types.
Q_DECLARE_METATYPE(Outcomes)

class TestBTinterface : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void identityAndService();
    void connectionBurst_data();
    void connectionBurst();
    void newBurstAfterFailure();
    void endOfConnection_data();
    void endOfConnection();
    void disconnectDuringAttemptIsNotRetried();
    void receivedBytesAreAnnounced();
    void framesReachTheManagerWithTheSerial();

private:
    // A link in this thread over a scripted socket, built and wired (init) at once.
    BTinterface* makeLink(quint64 address, Outcomes script);

    TestEnv m_env;
    // The socket most recently made by makeLink's factory. It belongs to the current test's link,
    // so don't use it after that link is gone.
    FakeBluetoothSocket* m_socket = nullptr;
};

void TestBTinterface::initTestCase()
{
    // Failed attempts are part of these tests, so critical messages of the vn categories are
    // silenced as well.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.critical=false"));
}

// The factory is set before init(), so it is in place whenever the link asks for its socket. It
// holds a copy of the script: a second socket from the same factory would play it from the start.
// An empty script makes each attempt fail.
BTinterface* TestBTinterface::makeLink(quint64 address, Outcomes script)
{
    auto* link = new BTinterface(address, nullptr);
    link->setSocketFactory([this, script] { return m_socket = new FakeBluetoothSocket(script); });
    link->init();
    return link;
}

void TestBTinterface::identityAndService()
{
    // The identifier is the address in hex without leading zeros: 0x001a2b3c4d5e gives
    // "1a2b3c4d5e", and 0x22 gives "22".
    QScopedPointer<BTinterface> link(makeLink(0x001a2b3c4d5eULL, {}));
    QCOMPARE(link->getIdentifier(), QStringLiteral("1a2b3c4d5e"));
    QCOMPARE(link->getType(), RemoteInterface::Bluetooth);
    QCOMPARE(link->getConnectionRank(), 2);
    QVERIFY(!link->isConnected());

    // The service is built from the address alone, with a fixed RFCOMM channel and no device name,
    // so no discovery has to come first.
    const QBluetoothServiceInfo service = BTinterface::serialPortService(0x001a2b3c4d5eULL);
    QCOMPARE(service.socketProtocol(), QBluetoothServiceInfo::RfcommProtocol);
    QCOMPARE(service.serverChannel(), 1);
    QVERIFY(service.serviceClassUuids().contains(QBluetoothUuid(QBluetoothUuid::SerialPort)));
    QCOMPARE(service.device().address().toUInt64(), 0x001a2b3c4d5eULL);
    QVERIFY(service.device().name().isEmpty());
}

void TestBTinterface::connectionBurst_data()
{
    QTest::addColumn<Outcomes>("script");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("connected");
    QTest::addColumn<int>("failed");
    using F = FakeBluetoothSocket;
    // A burst is one attempt and up to three retries, so a success in fourth place still connects.
    QTest::newRow("first attempt") << Outcomes { F::Succeed } << 1 << 1 << 0;
    QTest::newRow("second attempt") << Outcomes { F::Fail, F::Succeed } << 2 << 1 << 0;
    QTest::newRow("last retry") << Outcomes { F::Fail, F::Fail, F::Fail, F::Succeed } << 4 << 1 << 0;
    // The fifth outcome must stay unused. If the burst ran on, the attempts would be 5 and the
    // link would connect.
    QTest::newRow("four failures") << Outcomes { F::Fail, F::Fail, F::Fail, F::Fail, F::Succeed }
                                   << 4 << 0 << 1;
}

void TestBTinterface::connectionBurst()
{
    QFETCH(Outcomes, script);
    QFETCH(int, attempts);
    QFETCH(int, connected);
    QFETCH(int, failed);
    QScopedPointer<BTinterface> link(makeLink(0xa1b2c3d4e5f6ULL, script));
    QSignalSpy didConnect(link.data(), &RemoteInterface::didConnect);
    QSignalSpy failedToConnect(link.data(), &RemoteInterface::failedToConnect);
    QSignalSpy didDisconnect(link.data(), &RemoteInterface::didDisconnect);

    QVERIFY(link->doConnect(true));
    // Waits for the sum of both signals, so either outcome ends the wait; the separate counts
    // below tell which one it was.
    QTRY_COMPARE(didConnect.count() + failedToConnect.count(), 1);
    // Whatever is still queued runs now: no attempt and no report may follow the outcome.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(m_socket->attempts(), attempts);
    QCOMPARE(didConnect.count(), connected);
    QCOMPARE(failedToConnect.count(), failed);
    // An attempt that fails before any connection stood must not be reported as a disconnect.
    QCOMPARE(didDisconnect.count(), 0);
    QCOMPARE(link->isConnected(), connected == 1);
    if (connected)
        QCOMPARE(didConnect.first().first().toString(), QStringLiteral("a1b2c3d4e5f6"));
}

void TestBTinterface::newBurstAfterFailure()
{
    QScopedPointer<BTinterface> link(makeLink(0x11, {}));
    QSignalSpy failedToConnect(link.data(), &RemoteInterface::failedToConnect);
    link->doConnect(true);
    QTRY_COMPARE(failedToConnect.count(), 1);
    // A new burst counts its attempts afresh.
    link->doConnect(true);
    QTRY_COMPARE(failedToConnect.count(), 2);
    QCoreApplication::processEvents();
    // Two bursts of four attempts each. A counter carried over from the first burst would give
    // fewer.
    QCOMPARE(m_socket->attempts(), 8);
    QCOMPARE(failedToConnect.count(), 2);
}

void TestBTinterface::endOfConnection_data()
{
    QTest::addColumn<bool>("closedInOrder");
    QTest::newRow("doDisconnect passes Closing") << true;
    QTest::newRow("dropped without Closing") << false;
}

// An ordered close passes ClosingState before UnconnectedState, a drop goes straight to
// UnconnectedState. Either way the link has to report one disconnect, no failed connection, and
// make no attempt of its own to reconnect.
void TestBTinterface::endOfConnection()
{
    QFETCH(bool, closedInOrder);
    QScopedPointer<BTinterface> link(makeLink(0x22, { FakeBluetoothSocket::Succeed }));
    QSignalSpy didConnect(link.data(), &RemoteInterface::didConnect);
    QSignalSpy failedToConnect(link.data(), &RemoteInterface::failedToConnect);
    QSignalSpy didDisconnect(link.data(), &RemoteInterface::didDisconnect);
    link->doConnect(true);
    QTRY_COMPARE(didConnect.count(), 1);

    if (closedInOrder)
        link->doDisconnect();
    else
        m_socket->drop();
    QTRY_COMPARE(didDisconnect.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(didDisconnect.count(), 1);
    QCOMPARE(didDisconnect.first().first().toString(), QStringLiteral("22"));
    QCOMPARE(failedToConnect.count(), 0);
    QCOMPARE(m_socket->attempts(), 1);
    QVERIFY(!link->isConnected());

    // The same link tries again on the next request (its script has no more successes).
    link->doConnect(true);
    // The script is used up, so this burst fails; that it reports a failure shows the link was
    // left ready for use.
    QTRY_COMPARE(failedToConnect.count(), 1);
    QCOMPARE(didConnect.count(), 1);
}

// No event loop turn lies between the two calls, so the outcome of the attempt is still queued
// when the disconnect comes. The fake then drops it, and the link sees UnconnectedState from the
// disconnect, which it must not take for a failed attempt to be retried.
void TestBTinterface::disconnectDuringAttemptIsNotRetried()
{
    QScopedPointer<BTinterface> link(makeLink(0x33, {}));
    QSignalSpy failedToConnect(link.data(), &RemoteInterface::failedToConnect);
    link->doConnect(true);
    link->doDisconnect();
    QTRY_COMPARE(m_socket->state(), QBluetoothSocket::UnconnectedState);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(m_socket->attempts(), 1);
    QCOMPARE(failedToConnect.count(), 0);
}

void TestBTinterface::receivedBytesAreAnnounced()
{
    QScopedPointer<BTinterface> link(makeLink(0x44, { FakeBluetoothSocket::Succeed }));
    // Both signals are named with their argument lists because a plain member pointer to an
    // overloaded signal is ambiguous.
    QSignalSpy data(link.data(), QOverload<QString, QByteArray>::of(&RemoteInterface::dataReceived));
    QSignalSpy ready(link.data(), QOverload<QString>::of(&RemoteInterface::readyRead));
    link->doConnect(true);
    QTRY_VERIFY(link->isConnected());

    m_socket->feed("<msg>");
    // The fake emits readyRead even for an empty feed, which is why readyRead counts 2 and
    // dataReceived 1.
    m_socket->feed(QByteArray());
    QCOMPARE(ready.count(), 2);
    // An empty read announces no data.
    QCOMPARE(data.count(), 1);
    QCOMPARE(data.first().at(0).toString(), QStringLiteral("44"));
    QCOMPARE(data.first().at(1).toByteArray(), QByteArray("<msg>"));
    // The bytes stay available for collection although dataReceived has already carried them.
    QCOMPARE(link->takeReceived(), QByteArray("<msg>"));

    link->write("frame");
    QCOMPARE(m_socket->written(), QList<QByteArray> { "frame" });
}

void TestBTinterface::framesReachTheManagerWithTheSerial()
{
    const quint64 address = 0x00a0b1c2d3e4ULL;
    const quint64 serial = 0x5e71a1;
    auto* devices = new DeviceManager;
    auto* manager = new InterfaceManager;
    manager->stopScan();
    manager->setDeviceManager(devices);
    devices->setInterfaceManager(manager);
    QSignalSpy frames(devices, &DeviceManager::receivedMessageFromDevice);

    // The socket answers the serial handshake like a sensor; its first attempt fails.
    std::atomic<FakeBluetoothSocket*> socket { nullptr };
    // Index 5 is the number byte behind "<msg>"; the answer repeats it so that it can be matched
    // to the request. The serial goes out as eight big-endian bytes, here 00 00 00 00 00 5e 71 a1.
    // For other writes the empty result makes the fake stay silent.
    const auto answerSerial = [serial](const QByteArray& written) {
        if (!written.contains("<GetSerial>"))
            return QByteArray();
        QByteArray value(8, 0);
        qToBigEndian(serial, value.data());
        return MessageFrame::compose(quint8(written.at(5)), "<SndSerial>", value);
    };
    manager->setBluetoothLinkFactory([&socket, answerSerial](quint64 a, Blueman* blueman) {
        auto* link = new BTinterface(a, blueman);
        link->setSocketFactory([&socket, answerSerial] {
            auto* fake = new FakeBluetoothSocket(
                { FakeBluetoothSocket::Fail, FakeBluetoothSocket::Succeed }, answerSerial);
            // Published through an atomic, because the factory may run in another thread than the
            // test. For the same reason the test uses the socket's Later calls below.
            socket = fake;
            return fake;
        });
        return link;
    });
    manager->registerBluetoothDevice(address, serial);
    const QString identifier = QStringLiteral("a0b1c2d3e4");
    QVERIFY(manager->knowsInterface(identifier));
    QTRY_VERIFY(socket.load());

    // The first scripted attempt fails, so the checks that follow also need the link's retry to
    // work.
    manager->tryConnectToDevice(qulonglong(serial));
    QTRY_COMPARE(manager->serialsOfInterface(identifier), QList<quint64> { serial });
    QTRY_VERIFY(manager->hasInterface(identifier));
    QTRY_VERIFY(devices->isDeviceOnline(serial));
    MovisorDevice* device = devices->getDeviceBySerial(serial);
    QVERIFY(device);
    QVERIFY(device->isBtConnected());

    // A frame split over two chunks, then a whole one.
    frames.clear();
    // Payloads given as string literals end at the first zero byte, so a payload containing one
    // would need an explicit length.
    const QByteArray state = MessageFrame::compose(7, "<SndState>", "\x02");
    const QByteArray battery = MessageFrame::compose(8, "<SndBatVoltage>", "\x0f\xa0");
    // Nine bytes end inside the tag, behind the number. The second chunk brings the rest together
    // with the next frame, so the receiving side has to join one frame and separate two.
    socket.load()->feedLater(state.left(9));
    socket.load()->feedLater(state.mid(9) + battery);
    QTRY_COMPARE(frames.count(), 2);
    QCOMPARE(frames.at(0).at(0).toULongLong(), serial);
    QCOMPARE(frames.at(0).at(1).toByteArray(), state);
    QCOMPARE(frames.at(1).at(0).toULongLong(), serial);
    QCOMPARE(frames.at(1).at(1).toByteArray(), battery);

    // A drop without Closing takes the device offline and keeps the link for the next attempt.
    socket.load()->dropLater();
    QTRY_VERIFY(!devices->isDeviceOnline(serial));
    QVERIFY(!manager->hasInterface(identifier));
    // Known but not connected: hasInterface() turns false with the drop, while knowsInterface()
    // stays true.
    QVERIFY(manager->knowsInterface(identifier));
    QVERIFY(!device->isBtConnected());

    // The factory refers to the local variable socket, so the manager and its links must be gone
    // before this function returns.
    delete manager;
    delete devices;
    Store::drop();
}

QTEST_GUILESS_MAIN(TestBTinterface)
#include "tst_btinterface.moc"
