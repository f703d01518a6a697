// The cloud sync inside the whole program, against lighttpd with mod_webdav on port 80 of the
// program's own network namespace: a run through the object the screens use, and the program's end
// after it and during one, with the worker ending in its own thread.
#include "cloudsync.h"
#include "cloudsyncworker.h"
#include "guimanager.h"
#include "helper.h"
#include "logcapture.h"
#include "programsettings.h"
#include "testenv.h"
#include "varnel.h"
#include "webdavtestserver.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 60000;
}

class TestCloudSyncProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void shutdown_data();
    void shutdown();

private:
    TestEnv m_env;
    std::unique_ptr<WebdavTestServer> m_server;
    // Lines come from every thread of the program: the capture takes them one at a time.
    std::unique_ptr<LogCapture> m_log;
};

void TestCloudSyncProgram::initTestCase()
{
    QVERIFY(m_env.isValid());
    WebdavTestServer::Options options;
    options.port = 80;
    m_server = std::make_unique<WebdavTestServer>(options);
    QVERIFY(m_server->isRunning());
    VarnelHelper& helper = prepareProgramSettings();
    // The shutdown lines are debug messages of the default category.
    helper.setSetting("Logging/LoggingFilter", "default.debug=true");
    helper.setSetting("CloudSync/Enabled", true);
    helper.setSetting("CloudSync/UseHTTPS", false);
    helper.setSetting("CloudSync/AddressFTP", "127.0.0.1");
    helper.setSetting("CloudSync/User", m_server->user());
    helper.setSetting("CloudSync/Password", m_server->password(), true);
}

void TestCloudSyncProgram::init()
{
    m_log = std::make_unique<LogCapture>();
}

void TestCloudSyncProgram::cleanup()
{
    m_log.reset();
}

void TestCloudSyncProgram::shutdown_data()
{
    QTest::addColumn<bool>("inFlight");
    QTest::newRow("after a run") << false;
    QTest::newRow("during a run") << true;
}

void TestCloudSyncProgram::shutdown()
{
    QFETCH(bool, inFlight);
    QPointer<CloudSyncWorker> worker;
    {
        Varnel varnel;
        QVERIFY(varnel.isGuiLoaded());
        auto* cloud = varnel.guiManager()->engine()->rootContext()->contextProperty("cloudSync").value<CloudSync*>();
        QVERIFY(cloud && cloud->worker());
        worker = cloud->worker();
        QCOMPARE(cloud->getStateString(), QStringLiteral("Cloud idle"));
        cloud->setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(cloud->getOnline(), kWaitMs);

        QSignalSpy complete(cloud, &CloudSync::syncComplete);
        cloud->autoSync();
        if (inFlight) {
            QTRY_VERIFY_WITH_TIMEOUT(cloud->getStateString().startsWith(QLatin1String("Sync:")), kWaitMs);
        } else {
            QVERIFY(complete.wait(kWaitMs));
            QCOMPARE(complete.size(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(cloud->getStateString(), QStringLiteral("Cloud idle"), kWaitMs);
            QVERIFY(QDir(m_server->storeFolder() + "/" + Helper::instance().getSessionName() + "/Data").exists());
        }
        varnel.guiManager()->releaseScreens();
    }
    // The worker went with its thread, in that thread.
    QVERIFY(worker.isNull());
    const QString log = m_log->lines().join('\n');
    QVERIFY(log.contains("Threads shut down ok."));
    QVERIFY(!log.contains("Destroyed while thread"));
    for (const char* crossing : { "another thread", "different thread", "from another thread" })
        QVERIFY2(!log.contains(QLatin1String(crossing)), qPrintable(log));
}

QTEST_MAIN(TestCloudSyncProgram)
#include "tst_cloudsync_netns.moc"
