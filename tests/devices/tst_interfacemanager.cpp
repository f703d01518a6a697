#include "devicemanager.h"
#include "eventwait.h"
#include "helper.h"
#include "interfacemanager.h"
#include "notificationhub.h"
#include "logcapture.h"
#include "messageframe.h"
#include "movisordevice.h"
#include "store.h"
#include "testenv.h"
#include "tst_interfacemanager_fakelink.h"

#include <QtTest>

#include <atomic>
#include <thread>

using Delivery = QPair<quint64, QByteArray>;

class TestInterfaceManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void deliversToSerialZeroUntilBound();
    void bluetoothIsPreferred();
    void deletedLinkIsUnmappedWithoutDeviceRecord();
    void lostLinkNamesTheSensor();
    void handshakeIsResentWhenItsAnswerIsLost_data();
    void handshakeIsResentWhenItsAnswerIsLost();
    void garbageKeepsTheLinkWorking();
    void staleDataOfARetiredLinkIsIgnored();
    void burstWhileBusyIsHandledInFewChunks();
    void bytesArrivingWhileHandledNeedNoSecondCall();
    void endlessStreamLetsOtherEventsRun();
    void streamsOfManyLinksShareOneDeliveryATurn();
    void linksAtPaceAreHandedOnTogether();
    void commLogSwitches();
    void writesFromAnotherThreadWhileLinksChange();

private:
    FakeLink* addLink(const QString& identifier, RemoteInterface::InterfaceType type, int rank,
                      quint64 serial);
    // A bound link whose frames from here on are counted afresh.
    FakeLink* boundLink(const QString& identifier, quint64 serial);
    QList<Delivery> frames() const;

    TestEnv m_env;
    DeviceManager* m_devices = nullptr;
    InterfaceManager* m_manager = nullptr;
    QSignalSpy* m_frames = nullptr;
};

void TestInterfaceManager::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.critical=false"));
}

void TestInterfaceManager::init()
{
    m_devices = new DeviceManager;
    m_manager = new InterfaceManager;
    m_manager->stopScan();
    m_manager->setDeviceManager(m_devices);
    m_devices->setInterfaceManager(m_manager);
    m_frames = new QSignalSpy(m_devices, &DeviceManager::receivedMessageFromDevice);
}

void TestInterfaceManager::cleanup()
{
    delete m_frames;
    delete m_manager;
    delete m_devices;
    Store::drop();
}

FakeLink* TestInterfaceManager::addLink(const QString& identifier,
                                        RemoteInterface::InterfaceType type, int rank,
                                        quint64 serial)
{
    auto* link = new FakeLink(identifier, type, rank, serial);
    if (!m_manager->registerNewInterface(link)) {
        delete link;
        return nullptr;
    }
    return link;
}

FakeLink* TestInterfaceManager::boundLink(const QString& identifier, quint64 serial)
{
    FakeLink* link = addLink(identifier, RemoteInterface::USB, 3, serial);
    if (!link || !QTest::qWaitFor([&] { return m_manager->serialsOfInterface(identifier) == QList<quint64> { serial }; }))
        return nullptr;
    m_frames->clear();
    return link;
}

// The link hands these bytes to the manager and has received them when this returns.
static void injectAndWait(FakeLink* link, const QByteArray& bytes)
{
    const qint64 before = link->undeliveredBytes();
    link->inject(bytes);
    QDeadlineTimer deadline(10000);
    while (link->undeliveredBytes() < before + bytes.size() && !deadline.hasExpired())
        QThread::msleep(1);
}

QList<Delivery> TestInterfaceManager::frames() const
{
    QList<Delivery> result;
    for (const QList<QVariant>& args : *m_frames)
        result.append({ args.at(0).toULongLong(), args.at(1).toByteArray() });
    return result;
}

void TestInterfaceManager::deliversToSerialZeroUntilBound()
{
    FakeLink* link = addLink("ttyA", RemoteInterface::USB, 3, 0x1a2b);
    link->setAnswersToDrop(1);
    QTRY_COMPARE(link->serialQueries(), 1);
    QVERIFY(m_manager->hasInterface("ttyA"));
    QVERIFY(!addLink("ttyA", RemoteInterface::USB, 3, 0x1a2b));

    const QByteArray state = MessageFrame::compose(1, "<SndState>", "\x02");
    QSignalSpy raw(m_devices, &DeviceManager::receivedDataFromDevice);
    link->inject(state);
    QTRY_COMPARE(frames(), QList<Delivery>({ { 0, state } }));
    // Streaming readers get the raw reads too.
    QCOMPARE(raw.count(), 1);
    QCOMPARE(raw.first().at(1).toByteArray(), state);

    // The answer to the handshake is itself delivered before the link is bound.
    QByteArray serial(8, 0);
    serial[6] = 0x1a;
    serial[7] = 0x2b;
    const QByteArray answer = MessageFrame::compose(0, "<SndSerial>", serial);
    link->inject(answer + state);
    QTRY_COMPARE(frames().size(), 3);
    QCOMPARE(frames().at(1), Delivery(0, answer));
    QCOMPARE(frames().at(2), Delivery(0, state));
    QCOMPARE(m_manager->serialsOfInterface("ttyA"), QList<quint64> { 0x1a2b });

    link->inject(state);
    QTRY_COMPARE(frames().size(), 4);
    QCOMPARE(frames().at(3), Delivery(0x1a2b, state));
    MovisorDevice* device = m_devices->getDeviceBySerial(0x1a2b);
    QVERIFY(device);
    QVERIFY(device->isOnline());
    QVERIFY(device->isUsbConnected());
}

void TestInterfaceManager::bluetoothIsPreferred()
{
    FakeLink* usb = addLink("ttyB", RemoteInterface::USB, 3, 0x77);
    FakeLink* bt = addLink("a1b2c3d4e5f6", RemoteInterface::Bluetooth, 2, 0x77);
    QTRY_COMPARE(m_manager->serialsOfInterface("ttyB"), QList<quint64> { 0x77 });
    QTRY_COMPARE(m_manager->serialsOfInterface("a1b2c3d4e5f6"), QList<quint64> { 0x77 });
    const int usbBefore = usb->written().size();

    const QByteArray command = MessageFrame::compose(3, "<GetState>", QByteArray());
    m_devices->writeToDevice(0x77, command);
    QTRY_VERIFY(bt->written().contains(command));
    QCOMPARE(usb->written().size(), usbBefore);
    QVERIFY(m_devices->getDeviceBySerial(0x77)->isBtConnected());

    // Without the Bluetooth link the USB link carries the frames; the Bluetooth link is kept.
    QSignalSpy changed(m_manager, &InterfaceManager::numberOfConnectedInterfacesChanged);
    bt->disconnectLater();
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(!m_devices->getDeviceBySerial(0x77)->isBtConnected());
    QVERIFY(m_devices->isDeviceOnline(0x77));
    QVERIFY(m_manager->knowsInterface("a1b2c3d4e5f6"));
    m_devices->writeToDevice(0x77, command);
    QTRY_VERIFY(usb->written().contains(command));

    usb->disconnectLater();
    QTRY_COMPARE(changed.count(), 2);
    QVERIFY(!m_devices->isDeviceOnline(0x77));
    QVERIFY(!m_manager->knowsInterface("ttyB"));
}

void TestInterfaceManager::deletedLinkIsUnmappedWithoutDeviceRecord()
{
    m_manager->setDeviceManager(nullptr);
    QPointer<FakeLink> link = addLink("ttyC", RemoteInterface::USB, 3, 0x55);
    QTRY_COMPARE(m_manager->serialsOfInterface("ttyC"), QList<quint64> { 0x55 });
    link->disconnectLater();
    QTRY_VERIFY(link.isNull());
    // The serial no longer leads to the freed link.
    m_manager->writeToDevice(0x55, "frame");
    m_manager->tryConnectToDevice(qulonglong(0x55));
    m_manager->clearReceiveBuffer(0x55);
    QVERIFY(!m_manager->knowsInterface("ttyC"));
}

void TestInterfaceManager::lostLinkNamesTheSensor()
{
    // The user knows the sensor, not the address of its link.
    FakeLink* link = boundLink("127.0.0.1_40123", 0x5e1);
    QVERIFY(link);
    QSignalSpy notices(NotificationHub::instance(), &NotificationHub::progressConnection);
    link->disconnectLater();
    QTRY_COMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Connection to sensor Movisor 5e1 lost"));
    QCOMPARE(notices.at(0).at(1).toDouble(), -1.0);
}

void TestInterfaceManager::handshakeIsResentWhenItsAnswerIsLost_data()
{
    QTest::addColumn<int>("dropped");
    QTest::addColumn<int>("broken");
    QTest::addColumn<int>("queries");
    QTest::addColumn<bool>("bound");
    // Nothing else arrives on the link: the retry timer alone sends the query again.
    QTest::newRow("answer lost") << 1 << 0 << 2 << true;
    // A fresh query follows at once; the broken answer, still buffered, does not fail it.
    QTest::newRow("answer of the wrong length") << 0 << 1 << 2 << true;
    QTest::newRow("wrong length every time")
        << 0 << 1000 << InterfaceManager::SerialQueryAttempts << false;
}

void TestInterfaceManager::handshakeIsResentWhenItsAnswerIsLost()
{
    QFETCH(int, dropped);
    QFETCH(int, broken);
    QFETCH(int, queries);
    QFETCH(bool, bound);
    // From before the link comes, so that the handshake's giving up is seen whenever it happens.
    LogCapture log;
    FakeLink* link = addLink("ttyD", RemoteInterface::USB, 3, 0x99);
    link->setAnswersToDrop(dropped);
    link->setAnswersToBreak(broken);
    if (bound) {
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->serialsOfInterface("ttyD"), QList<quint64> { 0x99 },
                                  8000);
        QCOMPARE(link->serialQueries(), queries);
        QVERIFY(m_devices->isDeviceOnline(0x99));
        return;
    }
    QTRY_COMPARE(link->serialQueries(), queries);
    // The handshake has given up (on the last broken answer or its timer): only then are the
    // queries spent, and a valid answer that came with the last broken one would still count.
    QTRY_COMPARE(log.count(QStringLiteral("No valid serial from")), 1);
    // Once the queries are spent, a late valid answer binds nothing and no query follows.
    QByteArray serial(8, 0);
    serial[7] = char(0x99);
    const QByteArray state = MessageFrame::compose(1, "<SndState>", "\x02");
    link->inject(MessageFrame::compose(0, "<SndSerial>", serial) + state);
    QTRY_VERIFY(frames().contains(Delivery(0, state)));
    QVERIFY(m_manager->serialsOfInterface("ttyD").isEmpty());
    QCOMPARE(link->serialQueries(), queries);
    QVERIFY(m_manager->hasInterface("ttyD"));
}

void TestInterfaceManager::garbageKeepsTheLinkWorking()
{
    FakeLink* link = addLink("ttyE", RemoteInterface::USB, 3, 0x42);
    QTRY_COMPARE(m_manager->serialsOfInterface("ttyE"), QList<quint64> { 0x42 });
    m_frames->clear();
    QByteArray junk(64 * 1024, 'g');
    // 10 MB of garbage, then a start marker that never ends.
    for (int i = 0; i < 160; ++i)
        QVERIFY(m_manager->transferDataFromInterface("ttyE", junk));
    m_manager->transferDataFromInterface("ttyE", "<msg>\x05<SndCurVal>" + junk);
    QCOMPARE(m_frames->count(), 0);
    const QByteArray good = MessageFrame::compose(5, "<SndBatVoltage>", "\x0f\xa0");
    link->inject(good);
    QTRY_COMPARE(frames(), QList<Delivery>({ { 0x42, good } }));

    // The same garbage through the link itself: its receive queue, which nobody drains, stays
    // bounded too, and the next good frame still arrives.
    for (int i = 0; i < 160; ++i)
        link->inject(junk);
    link->inject(good);
    QTRY_COMPARE_WITH_TIMEOUT(frames().size(), 2, 30000);
    QCOMPARE(frames().last(), Delivery(0x42, good));
    QVERIFY(link->queuedBytes() <= RemoteInterface::MaxQueuedBytes);
    QCOMPARE(link->takeReceived(), junk);
}

void TestInterfaceManager::staleDataOfARetiredLinkIsIgnored()
{
    QPointer<FakeLink> link = addLink("ttyF", RemoteInterface::USB, 3, 0x43);
    QTRY_COMPARE(m_manager->serialsOfInterface("ttyF"), QList<quint64> { 0x43 });
    m_frames->clear();
    link->disconnectLater();
    QTRY_VERIFY(link.isNull());
    QVERIFY(!m_manager->transferDataFromInterface("ttyF", MessageFrame::compose(1, "<OK>", {})));
    QCOMPARE(m_frames->count(), 0);
}

void TestInterfaceManager::burstWhileBusyIsHandledInFewChunks()
{
    FakeLink* link = addLink("ttyH", RemoteInterface::USB, 3, 0x45);
    QTRY_COMPARE(m_manager->serialsOfInterface("ttyH"), QList<quint64> { 0x45 });
    m_frames->clear();
    // 100 pages, each arriving in two reads, while this (the manager's) thread is busy.
    QList<QByteArray> pages;
    QByteArray stream;
    for (int i = 0; i < 100; ++i) {
        pages.append(MessageFrame::compose(quint8(i), "<SndFlashPage>", QByteArray(2048, char('a' + i % 26))));
        stream += pages.last();
        link->inject(pages.last().left(1000));
        link->inject(pages.last().mid(1000));
    }
    QDeadlineTimer deadline(10000);
    while (link->undeliveredBytes() < stream.size() && !deadline.hasExpired())
        QThread::msleep(5);
    QCOMPARE(link->undeliveredBytes(), qint64(stream.size()));

    QTRY_COMPARE(m_frames->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(frames().at(i), Delivery(0x45, pages.at(i)));
    QCOMPARE(link->undeliveredBytes(), 0);
    // The 200 reads reached the comm log as a few records of at most 64 KB, in order.
    QFile in(m_env.storageRoot() + "commlogs/CommLogIn ttyH.dat");
    QVERIFY(in.open(QIODevice::ReadOnly));
    QList<QByteArray> records = in.readAll().split('|');
    records.removeAll(QByteArray());
    QVERIFY(records.size() > 1);
    QVERIFY2(records.size() <= 6, qPrintable(QString::number(records.size())));
    QByteArray logged;
    for (const QByteArray& record : qAsConst(records)) {
        QVERIFY(record.size() <= RemoteInterface::MaxGatheredBytes);
        logged += record;
    }
    QVERIFY(logged.endsWith(stream));
}

void TestInterfaceManager::bytesArrivingWhileHandledNeedNoSecondCall()
{
    FakeLink* link = boundLink("ttyJ", 0x46);
    QVERIFY(link);
    QSignalSpy announced(link, &RemoteInterface::undeliveredWaiting);
    QList<QByteArray> pages;
    for (int i = 0; i < 11; ++i)
        pages.append(MessageFrame::compose(quint8(i), "<SndFlashPage>", QByteArray(2048, char('a' + i))));
    // The first frame's receiver holds the manager's thread until the link has read ten more.
    bool injected = false;
    connect(m_devices, &DeviceManager::receivedMessageFromDevice, this, [&] {
        if (std::exchange(injected, true))
            return;
        for (int i = 1; i < pages.size(); ++i)
            injectAndWait(link, pages.at(i));
    });
    link->inject(pages.first());
    QTRY_COMPARE(m_frames->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(frames().at(i), Delivery(0x46, pages.at(i)));
    // Handled in the call that the first read announced (none, when the handshake's answer took the
    // manager past its time slice and the call that found the link empty was still to come).
    const int first = announced.count();
    QVERIFY2(first <= 1, qPrintable(QString::number(first)));
    QCOMPARE(link->undeliveredBytes(), 0);
    // Once the manager found nothing more, the next read announces itself again.
    link->inject(pages.first());
    QTRY_COMPARE(m_frames->count(), pages.size() + 1);
    QCOMPARE(announced.count(), first + 1);
}

void TestInterfaceManager::endlessStreamLetsOtherEventsRun()
{
    FakeLink* link = boundLink("ttyK", 0x47);
    QVERIFY(link);
    // Each frame's receiver takes 2 ms and the link has read the next frame when it returns: the
    // stream never pauses for 40 frames.
    constexpr int total = 40;
    int handled = 0;
    int handledWhenTimerRan = -1;
    connect(m_devices, &DeviceManager::receivedMessageFromDevice, this, [&] {
        if (++handled == 1)
            QTimer::singleShot(0, this, [&] { handledWhenTimerRan = handled; });
        QThread::msleep(2);
        if (handled < total)
            injectAndWait(link, MessageFrame::compose(quint8(handled), "<SndFlashPage>", QByteArray(2048, 'x')));
    });
    link->inject(MessageFrame::compose(0, "<SndFlashPage>", QByteArray(2048, 'x')));
    QTRY_COMPARE(handled, total);
    QCOMPARE(m_frames->count(), total);
    // The timer ran while the stream went on.
    QVERIFY2(handledWhenTimerRan > 0 && handledWhenTimerRan < total, qPrintable(QString::number(handledWhenTimerRan)));
}

void TestInterfaceManager::streamsOfManyLinksShareOneDeliveryATurn()
{
    // Ten links stream without pause and each frame's receiver takes a few milliseconds, so the
    // links announce again and again while the manager's thread is busy: however many announcements
    // wait, one turn of its event loop hands on frames for MaxDeliveryMs, not that long for each.
    constexpr int kLinks = 10;
    constexpr int kFramesEach = 12;
    constexpr int kFrameMs = 4;
    QHash<quint64, FakeLink*> links;
    for (int i = 0; i < kLinks; ++i) {
        const quint64 serial = 0x70 + quint64(i);
        FakeLink* link = boundLink(QStringLiteral("ttyS%1").arg(i), serial);
        QVERIFY(link);
        links.insert(serial, link);
    }
    m_frames->clear();
    QHash<quint64, int> handledOf;
    int handled = 0;
    int inThisTurn = 0;
    int mostInATurn = 0;
    QTimer turns;
    connect(&turns, &QTimer::timeout, this, [&] { inThisTurn = 0; });
    turns.start(0);
    const auto page = [](int number) {
        return MessageFrame::compose(quint8(number), "<SndFlashPage>", QByteArray(2048, 'x'));
    };
    connect(m_devices, &DeviceManager::receivedMessageFromDevice, this, [&](quint64 serial) {
        // Counted while every link streams: at the end a link with nothing left may end a delivery.
        if (++handled <= kLinks * (kFramesEach - 2))
            mostInATurn = qMax(mostInATurn, ++inThisTurn);
        QThread::msleep(kFrameMs);
        if (++handledOf[serial] < kFramesEach)
            injectAndWait(links.value(serial), page(handledOf.value(serial)));
    });
    for (FakeLink* link : qAsConst(links))
        link->inject(page(0));
    QTRY_COMPARE_WITH_TIMEOUT(handled, kLinks * kFramesEach, 60000);
    // A delivery ends after the frame that passes MaxDeliveryMs: two frames at most in a turn.
    QVERIFY2(mostInATurn <= InterfaceManager::MaxDeliveryMs / kFrameMs + 1, qPrintable(QString::number(mostInATurn)));
}

void TestInterfaceManager::commLogSwitches()
{
    delete m_manager;
    Helper::instance().setSetting("Logging/WriteCommLog", false);
    m_manager = new InterfaceManager;
    Helper::instance().setSetting("Logging/WriteCommLog", true);
    m_manager->stopScan();
    m_manager->setDeviceManager(m_devices);
    addLink("ttyG", RemoteInterface::USB, 3, 0x44);
    QTRY_COMPARE(m_manager->serialsOfInterface("ttyG"), QList<quint64> { 0x44 });
    const QString folder = m_env.storageRoot() + "commlogs/";
    QVERIFY(QFile::exists(folder + "CommLogIn ttyG.dat"));
    QVERIFY(QFile::exists(folder + "CommLogOut ttyG.dat"));
    QVERIFY(!QFile::exists(folder + "CommLog ttyG.dat"));
    QFile out(folder + "CommLogOut ttyG.dat");
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), MessageFrame::compose(0, "<GetSerial>", {}) + "||||");
}

void TestInterfaceManager::writesFromAnotherThreadWhileLinksChange()
{
    // Writes to a sensor come from other threads while links of it are bound and retired here (a
    // Bluetooth link registered with its serial changes the maps too).
    const quint64 serial = 0x5eed;
    std::atomic<bool> stop { false };
    std::atomic<int> writes { 0 };
    std::thread writer([&] {
        const QByteArray frame = MessageFrame::compose(1, "<GetState>", QByteArray());
        while (!stop) {
            m_manager->writeToDevice(serial, frame);
            ++writes;
            std::this_thread::yield();
        }
    });
    m_manager->setBluetoothLinkFactory([serial](quint64 address, Blueman*) -> RemoteInterface* {
        return new FakeLink(QString::number(address, 16), RemoteInterface::Bluetooth, 2, serial);
    });
    for (int i = 0; i < 100; ++i) {
        const QString identifier = QStringLiteral("race%1").arg(i);
        FakeLink* link = addLink(identifier, RemoteInterface::USB, 3, serial);
        QVERIFY(link);
        m_manager->registerBluetoothDevice(0xB700 + quint64(i), serial);
        QVERIFY(waitForEvents([&] { return m_manager->serialsOfInterface(identifier) == QList<quint64> { serial }; }));
        link->disconnectLater();
        QVERIFY(waitForEvents([&] { return !m_manager->knowsInterface(identifier); }));
    }
    stop = true;
    writer.join();
    QVERIFY(writes > 0);
}

QTEST_GUILESS_MAIN(TestInterfaceManager)
void TestInterfaceManager::linksAtPaceAreHandedOnTogether()
{
    // Ten links each read a page at about the same moment, as the sensors of a kit do at the
    // links' pace: the manager gets them in a few calls, not in one call each.
    constexpr int kLinks = 10;
    QList<FakeLink*> links;
    for (int i = 0; i < kLinks; ++i) {
        FakeLink* link = boundLink(QStringLiteral("ttyP%1").arg(i), 0x60 + quint64(i));
        QVERIFY(link);
        links << link;
    }
    m_frames->clear();
    // Each turn of the manager's event loop has its number; the frames note the turn they came in.
    int turn = 0;
    QTimer turns;
    connect(&turns, &QTimer::timeout, this, [&] { ++turn; });
    turns.start(0);
    QSet<int> turnsWithFrames;
    connect(m_devices, &DeviceManager::receivedMessageFromDevice, this, [&] { turnsWithFrames.insert(turn); });
    QList<QByteArray> pages;
    for (int i = 0; i < kLinks; ++i)
        pages << MessageFrame::compose(quint8(i), "<SndFlashPage>", QByteArray(2048, char('a' + i)));
    // One call in the links' thread reads them all.
    QMetaObject::invokeMethod(links.first(), [&links, &pages] {
        for (int i = 0; i < links.size(); ++i)
            links.at(i)->inject(pages.at(i));
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->count(), kLinks, 10000);
    for (int i = 0; i < kLinks; ++i)
        QVERIFY(frames().contains(Delivery(0x60 + quint64(i), pages.at(i))));
    // The first at once, the rest together once the interval is over (a few more on a machine so
    // loaded that the links' thread lost its CPU between the reads).
    QVERIFY2(turnsWithFrames.size() <= 4, qPrintable(QString::number(turnsWithFrames.size())));
    for (FakeLink* link : qAsConst(links))
        QCOMPARE(link->undeliveredBytes(), 0);
}

#include "tst_interfacemanager.moc"
