// The cloud sync's front object with its worker in a thread of its own, as the program runs it,
// against lighttpd with mod_webdav on port 80 of the program's own network namespace: what the
// screens read and see change, and the worker's end with its thread.
#include "cloudsync.h"
#include "cloudsyncmodels.h"
#include "cloudsyncworker.h"
#include "devicemanager.h"
#include "fakeprograms.h"
#include "helper.h"
#include "kitmodel.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "orvikkit.h"
#include "testenv.h"
#include "webdavtestserver.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Longest wait for anything that goes through the server. The waits end as soon as their condition
// holds, so only a failing test spends the whole minute.
constexpr int kWaitMs = 60000;
}

class TestCloudSyncFront : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void runsAsTheScreensSeeIt();
    void offlineAndSwitchedOff();
    void wrongCredentialsThenCorrected();
    void readsDuringTenRuns();

private:
    void configure(const QString& password = QString());
    void startFront();

    // The objects below hold raw pointers to one another, handed over with get(), so cleanup
    // releases them by hand in a fixed order.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<WebdavTestServer> m_server;
    std::unique_ptr<MeasurementController> m_measurements;
    std::unique_ptr<KitModel> m_kits;
    std::unique_ptr<DeviceManager> m_devices;
    NotificationHub m_notifications;
    std::unique_ptr<CloudSyncModels> m_models;
    std::unique_ptr<CloudSync> m_front;
    std::unique_ptr<QThread> m_thread;
};

void TestCloudSyncFront::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
}

void TestCloudSyncFront::init()
{
    m_env = std::make_unique<TestEnv>();
    Helper::instance().setSetting(QStringLiteral("selectedApp"), 0);
    WebdavTestServer::Options options;
    options.port = 80;
    m_server = std::make_unique<WebdavTestServer>(options);
    QVERIFY(m_server->isRunning());
    // configure reads user and password from m_server, so the server has to exist first.
    configure();
    m_measurements = std::make_unique<MeasurementController>();
    m_kits = std::make_unique<KitModel>(nullptr, m_measurements.get());
    m_devices = std::make_unique<DeviceManager>(m_measurements.get(), nullptr, m_kits.get());
    // Kits and devices refer to each other: the manager takes the kit model in its constructor,
    // and the way back can only be set once both exist.
    m_kits->setDeviceManager(m_devices.get());
}

void TestCloudSyncFront::cleanup()
{
    // As the program ends: the thread stops, the worker goes with it, then the front.
    QPointer<CloudSyncWorker> worker = m_front ? m_front->worker() : nullptr;
    // A test that stopped before startFront has neither front nor thread; worker is null then and
    // the check below still holds.
    if (m_thread) {
        m_thread->quit();
        QVERIFY(m_thread->wait(30000));
    }
    // A QPointer turns null when its object is destroyed, so this shows that the worker was gone
    // once the thread had ended.
    QVERIFY(worker.isNull());
    m_front.reset();
    m_models.reset();
    m_thread.reset();
    m_devices.reset();
    m_kits.reset();
    m_measurements.reset();
    m_server.reset();
    // Objects given to deleteLater could otherwise outlive the test; this destroys them while
    // m_env is still there for their destructors.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_env.reset();
}

// An empty password stands for the server's own, so a call without an argument also undoes an
// earlier wrong one.
void TestCloudSyncFront::configure(const QString& password)
{
    Helper& helper = Helper::instance();
    helper.setSetting(QStringLiteral("CloudSync/Enabled"), true);
    helper.setSetting(QStringLiteral("CloudSync/UseHTTPS"), false);
    helper.setSetting(QStringLiteral("CloudSync/AddressFTP"), QStringLiteral("127.0.0.1"));
    helper.setSetting(QStringLiteral("CloudSync/User"), m_server->user());
    helper.setSetting(QStringLiteral("CloudSync/Password"), password.isEmpty() ? m_server->password() : password, true);
}

// The thread starts last, after the worker is registered with it, so none of the set-up above runs
// beside a live worker thread.
void TestCloudSyncFront::startFront()
{
    m_models = std::make_unique<CloudSyncModels>(m_measurements.get(), m_devices.get(), m_kits.get());
    m_front = std::make_unique<CloudSync>(m_models.get(), m_env->helper(), &m_notifications);
    m_thread = std::make_unique<QThread>();
    m_front->registerWorkerThread(m_thread.get(), QStringLiteral("cloudSyncThread "));
    m_thread->start();
}

void TestCloudSyncFront::runsAsTheScreensSeeIt()
{
    auto* kit = new OrvikKit(0x91);
    m_kits->addKit(kit);
    kit->saveToDiskImmediate();
    startFront();
    QCOMPARE(m_front->getOnline(), false);
    QCOMPARE(m_front->getStateString(), QStringLiteral("Cloud idle"));
    QCOMPARE(m_front->worker()->thread(), m_thread.get());
    QCOMPARE(m_thread->objectName(), QStringLiteral("cloudSyncThread "));

    // The first ping comes by itself, five seconds after the thread's start.
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(m_front->getOnline(), 20000);
    // The 20 seconds only bound the wait; this is the real check: five seconds and some slack for
    // the ping itself.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));

    for (int run = 0; run < 2; ++run) {
        QStringList texts;
        connect(m_front.get(), &CloudSync::stateStringChanged, this,
                [this, &texts] { texts << m_front->getStateString(); });
        QSignalSpy complete(m_front.get(), &CloudSync::syncComplete);
        QSignalSpy categories(m_front.get(), &CloudSync::categoryStringChanged);
        m_front->autoSync();
        QVERIFY(complete.wait(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(m_front->getStateString(), QStringLiteral("Cloud idle"), kWaitMs);
        // Gives a second syncComplete or a late text time to arrive, so that the checks below
        // would show it.
        QTest::qWait(200);
        // The lambda refers to texts, which ends with this turn of the loop while the front lives
        // on.
        disconnect(m_front.get(), &CloudSync::stateStringChanged, this, nullptr);
        QCOMPARE(complete.size(), 1);
        // The second run starts from the "Data" that the first one left behind and reports one
        // change more.
        QCOMPARE(categories.size(), run == 0 ? 2 : 3);
        QCOMPARE(m_front->getCategoryString(), QStringLiteral("Data"));
        // Prepared while still idle, then the run's steps, then idle again.
        QVERIFY2(texts.size() > 3, qPrintable(texts.join('|')));
        QCOMPARE(texts.first(), QStringLiteral("Cloud idle"));
        // Leaves out the first and the last text: of five texts, mid(1, 3) gives the second to the
        // fourth.
        for (const QString& text : texts.mid(1, texts.size() - 2))
            QVERIFY2(text.startsWith(QLatin1String("Sync:")), qPrintable(text));
        QCOMPARE(texts.last(), QStringLiteral("Cloud idle"));
    }
    // The store names the kit's file by its id in hex: 0x91 becomes 91.zip.
    QVERIFY(QFile::exists(m_server->storeFolder() + "/Storage/Kits/91.zip"));
}

void TestCloudSyncFront::offlineAndSwitchedOff()
{
    FakePrograms fakes;
    const QString record = m_env->home() + QStringLiteral("/pings");
    // Takes the place of the system's ping: each call appends one line to the record and prints
    // nothing, and the front stays offline.
    QVERIFY(fakes.add(QStringLiteral("ping"), "echo ping >> " + record.toLocal8Bit()));
    startFront();
    // Calls made at once wait in the queue until the thread runs.
    m_front->setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), kWaitMs);
    m_front->autoSync();
    QTest::qWait(300);
    QVERIFY(!m_front->getOnline());
    QCOMPARE(m_front->getStateString(), QStringLiteral("Cloud idle"));

    // Switched off: no further pings; switched on: one at once.
    m_front->setEnabled(false);
    // Lets a ping that was already under way write its line before the lines are counted.
    QTest::qWait(300);
    QFile pings(record);
    const auto count = [&pings] {
        pings.open(QIODevice::ReadOnly);
        const int lines = pings.readAll().count('\n');
        pings.close();
        return lines;
    };
    const int before = count();
    // A check that no ping comes over more than a ping interval: a fixed while is right here.
    QTest::qWait(6000);
    QCOMPARE(count(), before);
    m_front->setEnabled(true);
    // Three seconds are less than the five before a thread's first ping, so only a ping sent at
    // once passes.
    QTRY_VERIFY_WITH_TIMEOUT(count() > before, 3000);
}

void TestCloudSyncFront::wrongCredentialsThenCorrected()
{
    configure(QStringLiteral("wrong"));
    startFront();
    m_front->setEnabled(true);
    // Online follows from the ping alone: the wrong password shows up only when a run logs in.
    QTRY_VERIFY_WITH_TIMEOUT(m_front->getOnline(), kWaitMs);
    m_front->autoSync();
    QTRY_COMPARE_WITH_TIMEOUT(m_front->getStateString(), QStringLiteral("Error: Failed to log in, wrong credentials?"),
                              kWaitMs);
    // The right password has to be in the settings before checkStart and the next run.
    configure();
    m_front->checkStart();
    QSignalSpy complete(m_front.get(), &CloudSync::syncComplete);
    m_front->autoSync();
    QVERIFY(complete.wait(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(m_front->getStateString(), QStringLiteral("Cloud idle"), kWaitMs);
}

// The getters read in a tight loop here while ten runs follow each other in the worker's thread:
// each value is whole. Run it under the thread sanitizer too (-DVARNEL_SANITIZE=thread).
void TestCloudSyncFront::readsDuringTenRuns()
{
    for (quint64 id = 0xc0; id < 0xc8; ++id) {
        auto* kit = new OrvikKit(id);
        m_kits->addKit(kit);
        kit->saveToDiskImmediate();
    }
    startFront();
    m_front->setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_front->getOnline(), kWaitMs);
    int runs = 0;
    // Each finished run starts the next one, up to ten. With this object as context the lambda
    // runs in the test's thread, so runs needs no lock.
    connect(m_front.get(), &CloudSync::syncComplete, this, [this, &runs] {
        if (++runs < 10)
            m_front->autoSync();
    });
    const QStringList categories { "Kits", "Devices", "Data" };
    m_front->autoSync();
    QElapsedTimer clock;
    clock.start();
    qint64 reads = 0;
    // Five minutes at most; a run that never completes then fails the count of ten below.
    while (runs < 10 && clock.elapsed() < 5 * kWaitMs) {
        for (int i = 0; i < 1000; ++i) {
            const QString state = m_front->getStateString();
            const QString category = m_front->getCategoryString();
            const double progress = m_front->getProgress();
            QVERIFY2(state == QLatin1String("Cloud idle") || state.startsWith(QLatin1String("Sync:")), qPrintable(state));
            QVERIFY2(categories.contains(category), qPrintable(category));
            QVERIFY(progress >= 0.0 && progress <= 1.0);
            // Counts only the passes that found the front online, not every read.
            reads += m_front->getOnline() ? 1 : 0;
        }
        // The worker's signals are delivered here; without it runs would stay at 0 and no second
        // run would start.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCOMPARE(runs, 10);
    QVERIFY(reads > 0);
    // The lambda refers to the local runs, and the front lives until cleanup.
    disconnect(m_front.get(), &CloudSync::syncComplete, this, nullptr);
}

QTEST_MAIN(TestCloudSyncFront)
#include "tst_cloudsyncfront_netns.moc"
