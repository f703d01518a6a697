/*
 * Drives the shared NotificationHub through its send functions and reads back, with QSignalSpy,
 * the signals that come out. Three areas are covered: how progress values are limited per channel,
 * how batches of ProcessingState objects are ordered, owned and replaced, and what drop() does to
 * existing connections. Each test fetches the hub through instance(), so objects left by one test
 * are still there for the next. Each spy is created before the send it observes, because it
 * records only later emissions.
 */
#include "notificationhub.h"
#include "processingstate.h"

#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

class TestNotificationHub : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void progressChannels_data();
    void progressChannels();
    void uploadSpecialValues();
    void processingStatesSortedByProcessNumber();
    void previousBatchFreed();
    void processingStateSentFromWorkerThread();
    // Qt Test runs slots in declaration order, so the hub is replaced only after the other tests
    // have used it.
    void dropDisconnectsOldHub();
};

void TestNotificationHub::progressChannels_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<double>("sent");
    QTest::addColumn<double>("received");
    // These channels limit values to 0..1, except that exactly -1 (failed) and 2 (in progress)
    // pass unchanged. So 1.7 arrives as 1 and -0.5 as 0, and -2, which has no special meaning
    // here, also becomes 0.
    const QStringList clamped { "record", "config", "connection", "io" };
    for (const QString& channel : clamped) {
        const QByteArray c = channel.toLatin1();
        QTest::newRow(c + " above 1") << channel << 1.7 << 1.0;
        QTest::newRow(c + " below 0") << channel << -0.5 << 0.0;
        QTest::newRow(c + " failed") << channel << -1.0 << -1.0;
        QTest::newRow(c + " in progress") << channel << 2.0 << 2.0;
        QTest::newRow(c + " not found") << channel << -2.0 << 0.0;
        QTest::newRow(c + " fraction") << channel << 0.25 << 0.25;
    }
    // These channels pass values through unlimited, so -2 keeps its meaning of not found. The
    // numbers are exact in binary, so the firmware row's trip through float still compares equal
    // as double.
    for (const QString& channel : { QStringLiteral("upload"), QStringLiteral("process"), QStringLiteral("firmware") }) {
        const QByteArray c = channel.toLatin1();
        QTest::newRow(c + " not found") << channel << -2.0 << -2.0;
        QTest::newRow(c + " above 1") << channel << 3.5 << 3.5;
        QTest::newRow(c + " fraction") << channel << 0.5 << 0.5;
    }
}

void TestNotificationHub::progressChannels()
{
    QFETCH(QString, channel);
    QFETCH(double, sent);
    QFETCH(double, received);
    NotificationHub* hub = NotificationHub::instance();
    struct Channel
    {
        // The signals have different signatures, so their member pointers would not fit one field;
        // the SIGNAL() string does.
        const char* signal;
        std::function<void()> send;
    };
    const QHash<QString, Channel> channels {
        { "record", { SIGNAL(progressRecord(QString, double)), [&] { hub->sendProgressRecord("t", sent); } } },
        { "config", { SIGNAL(progressConfig(QString, double)), [&] { hub->sendProgressConfig("t", sent); } } },
        { "connection",
          { SIGNAL(progressConnection(QString, double)), [&] { hub->sendProgressConnection("t", sent); } } },
        { "io", { SIGNAL(progressIO(QString, double)), [&] { hub->sendProgressIO("t", sent); } } },
        { "upload",
          { SIGNAL(progressUpload(QString, double, double)), [&] { hub->sendProgressUpload("t", sent, 7.0); } } },
        { "process", { SIGNAL(progressProcess(QString, double)), [&] { hub->sendProgressProcess("t", sent); } } },
        { "firmware",
          { SIGNAL(progressFwUpdate(QString, double, double)),
            [&] { hub->sendProgressFwUpdate("t", float(sent), 3.0f); } } },
    };
    const Channel& c = channels.value(channel);
    QSignalSpy spy(hub, c.signal);
    c.send();
    // No event loop runs between send and check, so the signal must be emitted synchronously here.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("t"));
    QCOMPARE(spy.at(0).at(1).toDouble(), received);
    if (channel == "firmware")
        QCOMPARE(spy.at(0).at(2).toDouble(), 3.0);
}

void TestNotificationHub::uploadSpecialValues()
{
    NotificationHub* hub = NotificationHub::instance();
    QSignalSpy spy(hub, &NotificationHub::progressUpload);
    hub->sendProgressMeasurementNotFound();
    hub->sendProgressSOLKAUploadIncomplete("Sensor 1a did not answer");
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(),
             QStringLiteral("No data to download. Measurement not found or all devices offline."));
    QCOMPARE(spy.at(0).at(1).toDouble(), -2.0);
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("Sensor 1a did not answer"));
    QCOMPARE(spy.at(1).at(1).toDouble(), -1.0);
    QCOMPARE(spy.at(1).at(2).toDouble(), 0.0);
}

// Every object must be a ProcessingState, as the cast result is used without a null check.
static QStringList kitNames(const QList<QObject*>& states)
{
    QStringList names;
    for (QObject* o : states)
        names << qobject_cast<ProcessingState*>(o)->kitName();
    return names;
}

void TestNotificationHub::processingStatesSortedByProcessNumber()
{
    NotificationHub* hub = NotificationHub::instance();
    QSignalSpy spy(hub, &NotificationHub::newProcessingState);
    // The numbers are text, and must sort by value: 3 before 20, where a string comparison would
    // put "20" first. Text that is not a number comes before both. The expected order is also the
    // reverse of the names.
    hub->sendNewProcessingState(1, 3, { { "alpha", "20" }, { "bravo", "3" }, { "charlie", "pending" } });
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(spy.at(0).at(1).toInt(), 3);
    const auto states = spy.at(0).at(2).value<QList<QObject*>>();
    // A failed comparison leaves the test, so first() below is not reached with an empty list.
    QCOMPARE(kitNames(states), QStringList({ "charlie", "bravo", "alpha" }));
    QCOMPARE(states.first()->property("KitProcess").toString(), QStringLiteral("pending"));
    QCOMPARE(states.first()->parent(), hub);
}

void TestNotificationHub::previousBatchFreed()
{
    NotificationHub* hub = NotificationHub::instance();
    QSignalSpy spy(hub, &NotificationHub::newProcessingState);
    hub->sendNewProcessingState(0, 2, { { "a", "1" }, { "b", "2" } });
    // QPointer turns null when its object is destroyed, so the old batch can be watched without
    // touching freed memory.
    QList<QPointer<QObject>> first;
    for (QObject* o : spy.at(0).at(2).value<QList<QObject*>>())
        first << o;
    // Kit "b" is in both batches, yet its old object must go too: the new batch gets its own.
    hub->sendNewProcessingState(1, 2, { { "b", "2" } });
    const auto second = spy.at(1).at(2).value<QList<QObject*>>();
    // Retrying runs the event loop, which gives deferred deletions a chance to happen.
    QTRY_VERIFY(std::all_of(first.cbegin(), first.cend(), [](const QPointer<QObject>& p) { return p.isNull(); }));
    QCOMPARE(kitNames(second), QStringList({ "b" }));
    // Counts batches from earlier tests as well, since they share this hub.
    QCOMPARE(hub->findChildren<ProcessingState*>().size(), 1);
}

void TestNotificationHub::processingStateSentFromWorkerThread()
{
    NotificationHub* hub = NotificationHub::instance();
    QSignalSpy spy(hub, &NotificationHub::newProcessingState);
    QThread* worker = QThread::create([hub] { hub->sendNewProcessingState(0, 1, { { "kit", "5" } }); });
    worker->start();
    // Blocks the hub's thread without running its events, so a send that waited for that thread
    // would time out here. On failure the test returns before deleting a running thread.
    QVERIFY(worker->wait(5000));
    delete worker;
    // A signal queued to the hub's thread is delivered only while this loop processes events.
    QTRY_COMPARE(spy.count(), 1);
    const auto states = spy.at(0).at(2).value<QList<QObject*>>();
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.first()->parent(), hub);
    // A QObject must live in the same thread as its parent, so objects made for the worker's call
    // have to belong to the hub's thread.
    QCOMPARE(states.first()->thread(), hub->thread());
}

void TestNotificationHub::dropDisconnectsOldHub()
{
    int infos = 0;
    connect(NotificationHub::instance(), &NotificationHub::info, this, [&infos] { ++infos; });
    NotificationHub::instance()->info("before");
    NotificationHub::drop();
    // The second call checks that dropping is harmless when no hub exists.
    NotificationHub::drop();
    NotificationHub* fresh = NotificationHub::instance();
    QVERIFY(fresh);
    fresh->info("after");
    // Only "before" was counted: the connection went with the old hub, and instance() made a new
    // one without it.
    QCOMPARE(infos, 1);
    QVERIFY(fresh->findChildren<ProcessingState*>().isEmpty());
}

QTEST_GUILESS_MAIN(TestNotificationHub)
#include "tst_notificationhub.moc"
