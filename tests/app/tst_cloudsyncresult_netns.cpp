// ctest-timeout: 600
// The end of a cloud sync as the user sees it, in the whole program against lighttpd with
// mod_webdav on port 80 of the program's own network namespace: the sync dialogue says when the run
// ended and how many items went up and down, names each item that could not be synchronised with
// its reason, or says why the run stopped; a stop stays on screen until it is closed.
#include "cloudsync.h"
#include "corescreens.h"
#include "kitmodel.h"
#include "orvikkit.h"
#include "testenv.h"
#include "webdavtestserver.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 60000;
}

class TestCloudSyncResult : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void runEndIsShown_data();
    void runEndIsShown();

private:
    TestEnv m_env;
};

void TestCloudSyncResult::initTestCase()
{
    QVERIFY(m_env.isValid());
}

void TestCloudSyncResult::runEndIsShown_data()
{
    QTest::addColumn<bool>("sessionDenied");
    QTest::addColumn<bool>("damagedStoreCopy");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("failed");
    QTest::newRow("kit uploaded") << false << false << "^Synchronised at \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}: 1 item\\(s\\) uploaded, 0 downloaded\\.$"
                                  << false;
    QTest::newRow("listing refused") << true << false
                                     << "^Cloud sync stopped: a listing of the store failed\\n\\(at \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\)$" << true;
    QTest::newRow("a store copy refused")
            << false << true
            << "^Synchronised at \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}: 1 item\\(s\\) uploaded, 0 downloaded\\. 1 item\\(s\\) could not be "
               "synchronised:\\nKits 5a2: the received zip cannot be opened$"
            << true;
}

void TestCloudSyncResult::runEndIsShown()
{
    QFETCH(bool, sessionDenied);
    QFETCH(bool, damagedStoreCopy);
    QFETCH(QString, result);
    QFETCH(bool, failed);
    CoreScreens::prepareSettings(0);
    Helper& helper = Helper::instance();
    WebdavTestServer::Options options;
    options.port = 80;
    if (sessionDenied)
        options.deniedPaths = QStringList { helper.getSessionName() + "/" };
    WebdavTestServer server(options);
    QVERIFY(server.isRunning());
    if (damagedStoreCopy) {
        const QString kits = helper.getSessionName() + "/Kits/";
        QVERIFY(server.put(kits + "5a2.json", "{\"Id\": \"5a2\", \"LocalChangeTime\": \"1\", \"State\": \"0\"}"));
        QVERIFY(server.put(kits + "5a2.zip", "PK\x03\x04 no zip at all"));
    }
    helper.setSetting("CloudSync/Enabled", true);
    helper.setSetting("CloudSync/UseHTTPS", false);
    helper.setSetting("CloudSync/AddressFTP", "127.0.0.1");
    helper.setSetting("CloudSync/User", server.user());
    helper.setSetting("CloudSync/Password", server.password(), true);
    CoreScreens core(0, false);
    QVERIFY(core.window);
    auto* sync = core.object<CloudSync>("cloudSync");
    auto* kits = core.object<KitModel>("kitModel");
    QVERIFY(sync && kits);
    auto* kit = new OrvikKit(0x5a1);
    kits->addKit(kit);
    QVERIFY(kit->saveToDiskImmediate());

    // Greyed until the store's host answers its first ping, then usable.
    QObject* action = ScreenRig::find(core.window, "toolbar_sync");
    QVERIFY(action);
    QTRY_VERIFY_WITH_TIMEOUT(action->property("enabled").toBool(), kWaitMs);
    QCOMPARE(action->property("unavailableReason").toString(), QString());
    QVERIFY(ScreenRig::click(action));
    QObject* dialog = ScreenRig::waitFor(core.window, "cloudSyncDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QObject* shown = ScreenRig::find(dialog, "cloudSyncDialog_result");
    QVERIFY(shown);
    QVERIFY(!shown->property("visible").toBool());

    QVERIFY(ScreenRig::click(dialog, "cloudSyncDialog_synchronize"));
    QTRY_VERIFY_WITH_TIMEOUT(shown->property("visible").toBool(), kWaitMs);
    const QString text = shown->property("text").toString();
    QVERIFY2(QRegularExpression(result).match(text).hasMatch(), qPrintable(text));
    QCOMPARE(sync->resultFailed(), failed);
    QVERIFY(ScreenRig::screenshot(core.window, "ORVIK", QStringLiteral("cloudsync-end-%1").arg(QTest::currentDataTag())
                                                                   .replace(' ', '-')));

    // A stop is an error of the status bar too, which stays until it is closed.
    QObject* bar = ScreenRig::find(core.window, "statusBar");
    QVERIFY(bar);
    if (sessionDenied) {
        QCOMPARE(bar->property("messageKind").toString(), QString("error"));
        QCOMPARE(bar->property("messageText").toString(), QString("Cloud sync stopped: a listing of the store failed"));
    }

    // Closed and opened again, the dialogue still tells how the last run ended.
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(ScreenRig::click(action));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(shown->property("text").toString(), text);
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

QTEST_MAIN(TestCloudSyncResult)
#include "tst_cloudsyncresult_netns.moc"
