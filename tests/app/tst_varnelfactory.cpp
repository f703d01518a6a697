/*
 * Checks which classes the factory makes for each edition, in which thread tracks and track lists
 * end up, and where a thread proxy runs its Init(). The factory is one shared instance, so a
 * worker thread set by one test stays set until cleanup() takes it away. Objects handed to a
 * worker thread are deleted through its event loop, which therefore has to run until they are
 * gone. The threads are locals held by a guard that stops and joins them.
 */
#include "helper.h"
#include "kitmodel.h"
#include "setupcontroller.h"
#include "testenv.h"
#include "threadproxy.h"
#include "track.h"
#include "trackcreator.h"
#include "tracklist.h"
#include "tracklistcreator.h"
#include "varnel.h"
#include "varnelfactory.h"
#include "varnelhelper.h"

#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Records the thread in which Init() ran.
class ProbeProxy : public ThreadProxy
{
    Q_OBJECT
public:
    explicit ProbeProxy(bool createWorker, QObject* parent = nullptr)
        : ThreadProxy(parent)
    {
        if (createWorker) {
            setHasWorker(true);
            // The inner object is made with false, which ends the recursion: a worker gets no
            // worker of its own.
            registerWorkerObject(new ProbeProxy(false, this));
        }
    }
    // Written in the worker thread and polled from the test's thread, hence atomic. Null means
    // that Init() has not run.
    std::atomic<QThread*> initThread { nullptr };

public Q_SLOTS:
    void Init() override { initThread = QThread::currentThread(); }
};

// Stops and joins a thread when the test leaves, also on a failed check.
struct ThreadGuard
{
    QThread thread;
    ~ThreadGuard()
    {
        // quit() has to come first, because wait() alone would block for as long as the event loop
        // runs. On a thread that was never started both return at once.
        thread.quit();
        thread.wait();
    }
};

}

// The edition factory: classes per edition, tracks and lists in the track thread, and the
// worker-thread proxy.
class TestVarnelFactory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void classesPerEdition_data();
    void classesPerEdition();
    void withoutThreadObjectsStayWithCaller();
    void tracksAndListsGoToTrackThread();
    void proxyInitRunsInItsThread_data();
    void proxyInitRunsInItsThread();

private:
    TestEnv m_env;
};

void TestVarnelFactory::initTestCase()
{
    // Storage makes its tracks and lists through the factory as in the program.
    Varnel::installHooks();
}

void TestVarnelFactory::cleanup()
{
    // The test's thread is already destroyed at this point, so the factory must not keep its
    // pointer. The test without a thread also relies on this reset.
    VarnelFactory::instance()->setWorkerThread(nullptr, QString());
}

void TestVarnelFactory::classesPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("kitModel");
    QTest::addColumn<QString>("setupController");
    QTest::newRow("ORVIK") << 0 << "OrvikKitModel" << "SetupControllerOrvik";
    QTest::newRow("SOLKA") << 1 << "SolkaKitModel" << "SetupController";
    // Editions 2, 4 and 5 have no kit model of their own and get the base class, together with a
    // critical message.
    QTest::newRow("BRANDEL") << 2 << "KitModel" << "SetupController";
    QTest::newRow("TALO") << 3 << "TaloKitModel" << "SetupControllerTalo";
    QTest::newRow("QATREL") << 4 << "KitModel" << "SetupController";
    QTest::newRow("DARNOW") << 5 << "KitModel" << "SetupController";
    QTest::newRow("MERIDON") << 6 << "SolkaKitModel" << "SetupController";
}

void TestVarnelFactory::classesPerEdition()
{
    QFETCH(int, edition);
    QFETCH(QString, kitModel);
    QFETCH(QString, setupController);
    Helper::instance().setSetting("selectedApp", edition);
    VarnelFactory* factory = VarnelFactory::instance();
    for (bool inMeasurement : { false, true }) {
        // An ignored message is used up by one match and fails the test if it never comes, so it
        // is announced again on each pass.
        if (kitModel == "KitModel")
            QTest::ignoreMessage(QtCriticalMsg, " KitModel for selected app not defined, returning default Kit model");
        std::unique_ptr<KitModel> model(factory->getKitModel(inMeasurement, nullptr, nullptr));
        QCOMPARE(model->metaObject()->className(), qPrintable(kitModel));
        QCOMPARE(model->isKitInMeasurement(), inMeasurement);
        QVERIFY(!model->parent());
    }
    std::unique_ptr<SetupController> setup(factory->getSetupController(nullptr, nullptr));
    QCOMPARE(setup->metaObject()->className(), qPrintable(setupController));
    QVERIFY(!setup->parent());
}

void TestVarnelFactory::withoutThreadObjectsStayWithCaller()
{
    std::unique_ptr<Track> track(VarnelFactory::createTrack(272));
    QCOMPARE(track->thread(), QThread::currentThread());
    std::unique_ptr<TrackList> list(VarnelFactory::createTrackList(0xbeef, 0x1a));
    QCOMPARE(list->thread(), QThread::currentThread());
    // The two numbers differ so that swapped arguments would show.
    QCOMPARE(list->getDeviceSerial(), quint64(0xbeef));
    QCOMPARE(list->getMeasurementId(), quint64(0x1a));
}

void TestVarnelFactory::tracksAndListsGoToTrackThread()
{
    ThreadGuard worker;
    VarnelFactory::instance()->setWorkerThread(&worker.thread, "TrackThread");
    QCOMPARE(worker.thread.objectName(), QString("TrackThread"));
    // Only the products move to the worker thread; the factory stays where it was.
    QCOMPARE(VarnelFactory::instance()->thread(), QThread::currentThread());
    worker.thread.start();

    VarnelHelper& helper = VarnelHelper::instance();
    // The counters cover the whole process, so the test compares differences instead of absolute
    // numbers.
    const quint64 created = helper.objectCount(VarnelHelper::TrackListsCreated);
    const quint64 destroyed = helper.objectCount(VarnelHelper::TrackListsDestroyed);

    // Made here, through storage's creators, and from another thread: all end up in the track thread.
    QList<QObject*> objects { VarnelFactory::createTrack(275), VarnelFactory::createTrackList(1, 2),
                              TrackCreator::create(272), TrackListCreator::create(3, 4) };
    std::unique_ptr<QThread> other(QThread::create([&objects] {
        objects << VarnelFactory::createTrack(288) << VarnelFactory::createTrackList(5, 6);
    }));
    other->start();
    // The list has no lock. It may be read again only after this join, when the other thread can
    // no longer append.
    QVERIFY(other->wait(10000));
    QCOMPARE(objects.size(), 6);
    for (QObject* object : objects)
        QCOMPARE(object->thread(), &worker.thread);
    // Three of the six objects are lists: (1, 2), (3, 4) and (5, 6).
    QCOMPARE(helper.objectCount(VarnelHelper::TrackListsCreated), created + 3);

    // Deferred deletion runs in the track thread's event loop.
    for (QObject* object : objects)
        object->deleteLater();
    // Waits while the worker's loop still runs; the guard stops it on leaving.
    QTRY_COMPARE(helper.objectCount(VarnelHelper::TrackListsDestroyed), destroyed + 3);
}

void TestVarnelFactory::proxyInitRunsInItsThread_data()
{
    QTest::addColumn<bool>("withWorker");
    QTest::newRow("object itself") << false;
    QTest::newRow("front with worker") << true;
}

void TestVarnelFactory::proxyInitRunsInItsThread()
{
    QFETCH(bool, withWorker);
    ThreadGuard worker;
    auto* proxy = new ProbeProxy(withWorker);
    proxy->startInThread(&worker.thread, "ProxyThread");
    QCOMPARE(worker.thread.objectName(), QString("ProxyThread"));
    // startInThread() names the thread and moves the object but leaves starting to the caller, so
    // Init() cannot have run yet.
    QVERIFY(!worker.thread.isRunning());
    auto* running = withWorker ? static_cast<ProbeProxy*>(proxy->worker()) : proxy;
    QCOMPARE(running->thread(), &worker.thread);
    QCOMPARE(running->workerThread(), &worker.thread);
    QVERIFY(!running->initThread);

    worker.thread.start();
    QTRY_COMPARE(running->initThread.load(), &worker.thread);
    if (!withWorker) {
        // This proxy lives in the worker thread, so it is not deleted directly from here.
        proxy->deleteLater();
        return;
    }
    // The front stays in the caller's thread, and its worker goes with it.
    QCOMPARE(proxy->thread(), QThread::currentThread());
    QVERIFY(!proxy->initThread);
    QPointer<ThreadProxy> workerObject = running;
    delete proxy;
    // Polled, since the worker belongs to another thread and need not be gone when the delete
    // above returns.
    QTRY_VERIFY(!workerObject);
}

QTEST_GUILESS_MAIN(TestVarnelFactory)
#include "tst_varnelfactory.moc"
