/*
 * Drives the QML screens in one real window, with a simulated sensor plugged in, and checks what
 * they show through object names and properties. The window and the sensor are built once and
 * shared by the tests, so state carries over from one to the next; only the window size and the
 * current tab are reset before each. Tests that need to see or fake controller calls set the
 * screens' "tests" or "setup" property to a local object, and set it back to the real controller
 * before they end. Most tests also hold a warning guard from their first line and check at the end
 * that nothing was logged.
 */
#include "corescreens.h"
#include "devicemanager.h"
#include "devicesmodel.h"
#include "testcase.h"
#include "testenv.h"
#include "varnelhelper.h"

#include <QApplication>
#include <QtTest>

// The device test edition's screens: the "Event Log" and "Tests" tabs (a drawer on a narrow
// window), the feature tool of the online sensors, the test sequence and the individual test
// buttons, which blink while their case runs and show how it ended. Small stand-ins take the
// places of the test and setup controllers where a test needs to see the calls.
namespace {

// Records what the screens ask for and runs nothing. A test therefore plays the controller's part
// and emits the two signals itself, in whatever order it wants the screens to see.
class FakeTests : public QObject
{
    Q_OBJECT
public:
    // Ids in the order of the calls, duplicates kept, so a comparison checks the order as well as
    // the set.
    QList<qulonglong> scheduled;
    int starts = 0;
Q_SIGNALS:
    void testCaseSignal(int testCase, int result);
    void testCaseNotRun(int testCase, const QString& reason);
public Q_SLOTS:
    void scheduleNewTestCase(qulonglong id) { scheduled << id; }
    void startTesting() { ++starts; }
};

// The slots write into one list, so a single comparison shows which calls came and in what order.
class FakeSetup : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
public Q_SLOTS:
    void setDeviceFeature(const QString& device, int index, bool value)
    {
        calls << QStringLiteral("feature %1 %2 %3").arg(device).arg(index).arg(value);
    }
    void storeSettings(const QString& device) { calls << "store " + device; }
    // The overload without a device leaves a plain "store", which a comparison tells apart from
    // "store" followed by a serial.
    void storeSettings() { calls << "store"; }
    void requestDeviceStateQml(const QString& device) { calls << "state " + device; }
};

}

class TestQatrelScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void tabsGiveWayToADrawer();
    void eventLogShownAndDeletedAfterAsking();
    void featureToolShowsTheSensorsBits();
    void sequenceSchedulesItsCases();
    void sequenceShowsWhereItIs();
    void caseWithoutItsPreconditionIsNotRun();
    void buttonShowsItsCase_data();
    void buttonShowsItsCase();
    void testsTabNeedsTheController();

private:
    // Looked up anew at each call and not cached. The tests use the result unchecked, which relies
    // on initTestCase having verified that it exists.
    QObject* screens() const { return ScreenRig::find(m_core->window, "qatrelScreens"); }

    TestEnv m_env;
    std::unique_ptr<CoreScreens> m_core;
    // Serial of the simulated sensor as hex text. It is part of the object names and messages
    // looked for below, and is turned back into a number for the model lookup.
    QString m_serial;
};

// A failed check here makes Qt Test skip the test functions, so they can rely on the window, the
// sensor and the screens being there.
void TestQatrelScreens::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_core = std::make_unique<CoreScreens>(4);
    QVERIFY(m_core->window);
    SimSensorLink* link = m_core->plug(CoreScreens::editionSensor(0));
    QVERIFY(link);
    m_serial = Helper::toHex(link->sensor()->values().serial);
    QVERIFY(screens());
}

void TestQatrelScreens::cleanupTestCase()
{
    m_core.reset();
}

// Runs before each test function and also before each data row, so buttonShowsItsCase gets it
// three times.
void TestQatrelScreens::init()
{
    m_core->window->resize(1200, 900);
    screens()->setProperty("currentIndex", 0);
}

void TestQatrelScreens::tabsGiveWayToADrawer()
{
    ScreenRig::WarningGuard guard;
    QObject* tabs = ScreenRig::find(screens(), "qatrel_tabs");
    QObject* menu = ScreenRig::find(screens(), "qatrel_menu");
    QVERIFY(tabs && menu);
    QVERIFY(tabs->property("visible").toBool());
    QVERIFY(!menu->property("visible").toBool());

    m_core->window->resize(499, 700);
    // The switch is waited for, but the menu button is then checked without a retry: it has to be
    // there as soon as the tabs are gone.
    QTRY_VERIFY(!tabs->property("visible").toBool());
    QVERIFY(menu->property("visible").toBool());
    QVERIFY(ScreenRig::click(menu));
    QObject* drawer = ScreenRig::find(screens(), "qatrel_drawer");
    // "opened" turns true only when the opening transition is over, so the item is not clicked
    // while the drawer still moves.
    QTRY_VERIFY(drawer->property("opened").toBool());
    QVERIFY(ScreenRig::click(ScreenRig::find(drawer, "qatrel_drawerItem_1")));
    QCOMPARE(screens()->property("currentIndex").toInt(), 1);
    QTRY_VERIFY(!drawer->property("visible").toBool());
    m_core->window->resize(1200, 900);
    QTRY_VERIFY(tabs->property("visible").toBool());
    // Keeps the event loop running a little longer, so that warnings raised late by the relayout
    // still reach the guard.
    QTest::qWait(100);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// The event log read from the sensor is listed with the sensor and a count; deleting asks first,
// says when it is done, and a read after it finds nothing.
void TestQatrelScreens::eventLogShownAndDeletedAfterAsking()
{
    ScreenRig::WarningGuard guard;
    QObject* tab = ScreenRig::waitFor(screens(), "qatrel_eventLog");
    QVERIFY(tab);
    QVERIFY(ScreenRig::click(ScreenRig::find(tab, "eventLog_upload")));
    QTRY_VERIFY2_WITH_TIMEOUT(ScreenRig::text(tab, "eventLog_outcome").contains("event log read"),
                              qPrintable(ScreenRig::text(tab, "eventLog_outcome")), 30000);
    const QString outcome = ScreenRig::text(tab, "eventLog_outcome");
    QVERIFY2(outcome.startsWith("Sensor " + m_serial + ": event log read, "), qPrintable(outcome));
    // The log must hold something at first, otherwise finding 0 entries after the deletion would
    // prove nothing.
    QVERIFY2(!outcome.endsWith(", 0 entries."), qPrintable(outcome));
    QVERIFY(ScreenRig::find(tab, "eventLog_entry_0"));
    QVERIFY(ScreenRig::text(tab, "eventLog_entry_0").startsWith(m_serial + ":  0  "));

    QVERIFY(ScreenRig::click(ScreenRig::find(tab, "eventLog_delete")));
    QObject* confirm = ScreenRig::find(tab, "eventLog_confirmDelete");
    QTRY_VERIFY(confirm->property("opened").toBool());
    // Nothing is deleted before the user confirms.
    QCOMPARE(ScreenRig::text(tab, "eventLog_outcome"), outcome);
    QVERIFY(ScreenRig::click(ScreenRig::find(screens(), "eventLog_confirmDelete_confirm")));
    QTRY_COMPARE_WITH_TIMEOUT(ScreenRig::text(tab, "eventLog_outcome"), "Sensor " + m_serial + ": event log deleted.", 30000);
    // A disabled button takes no click, so the next read has to wait until the deletion has
    // released it.
    QTRY_VERIFY(ScreenRig::find(tab, "eventLog_upload")->property("enabled").toBool());
    QVERIFY(ScreenRig::click(ScreenRig::find(tab, "eventLog_upload")));
    // Reads the sensor again, which shows that its log is empty and not just the list on the
    // screen.
    QTRY_COMPARE_WITH_TIMEOUT(ScreenRig::text(tab, "eventLog_outcome"), "Sensor " + m_serial + ": event log read, 0 entries.",
                              30000);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// 32 names without their prefix; the online sensor's column shows its feature bits, and a box
// switched sets the feature, stores and asks for the state, then shows the sensor's bit again.
void TestQatrelScreens::featureToolShowsTheSensorsBits()
{
    ScreenRig::WarningGuard guard;
    screens()->setProperty("currentIndex", 1);
    QObject* show = ScreenRig::waitFor(screens(), "tests_showFeatureTool");
    QVERIFY(ScreenRig::click(show));
    for (int i = 0; i < 32; ++i) {
        const QString name = ScreenRig::text(screens(), QStringLiteral("featureTool_name_%1").arg(i));
        // Cuts the first 8 characters, the length of "FEATURE_", so a name such as "FEATURE_X" is
        // expected as "X".
        QCOMPARE(name, VarnelHelper::instance().featureIndexToString(i).mid(int(strlen("FEATURE_"))));
    }
    DevicesModel* model = m_core->varnel->deviceManager()->getDevicesModel();
    // The model finds its row by the numeric serial, hence the conversion back from hex. The
    // result is one 32-bit word with a bit per feature.
    const quint32 features =
            model->data(model->index(model->rowOfSerial(Helper::hexToQuint64(m_serial)), 0), DevicesModel::DeviceFeatures)
                    .toUInt();
    QTRY_VERIFY(ScreenRig::find(screens(), "featureTool_" + m_serial + "_0"));
    for (int i = 0; i < 32; ++i) {
        QObject* box = ScreenRig::find(screens(), QStringLiteral("featureTool_%1_%2").arg(m_serial).arg(i));
        QVERIFY(box);
        // Box i stands for bit i, counted from the lowest. With features 0x5, boxes 0 and 2 must
        // be checked and box 1 not.
        QCOMPARE(box->property("checked").toBool(), bool((features >> i) & 1u));
    }

    FakeSetup setup;
    screens()->setProperty("setup", QVariant::fromValue<QObject*>(&setup));
    QObject* box = ScreenRig::find(screens(), QStringLiteral("featureTool_%1_22").arg(m_serial));
    // The fake only records the call, so the sensor's bit stays as it is and the box has to return
    // to this value after the click.
    const bool before = box->property("checked").toBool();
    QVERIFY(ScreenRig::click(box));
    // With the box off at first and a serial "AB", the list must be "feature AB 22 1", "store AB",
    // "state AB". The state is requested last, after the change has been set and stored.
    QCOMPARE(setup.calls, QStringList({ QStringLiteral("feature %1 22 %2").arg(m_serial).arg(!before),
                                        "store " + m_serial, "state " + m_serial }));
    // Bound to the sensor again: its bit did not change.
    QCOMPARE(box->property("checked").toBool(), before);
    // The fake lives on this function's stack while the screens live on, so the property must
    // leave it before the return.
    screens()->setProperty("setup", QVariant::fromValue(m_core->object<QObject>("setupController")));
    QVERIFY(ScreenRig::click(show));
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

void TestQatrelScreens::sequenceSchedulesItsCases()
{
    FakeTests tests;
    screens()->setProperty("tests", QVariant::fromValue<QObject*>(&tests));
    screens()->setProperty("currentIndex", 1);
    QVERIFY(ScreenRig::click(ScreenRig::waitFor(screens(), "tests_runSequence")));
    // The ids are in running order, and the five of them share a single start.
    QCOMPARE(tests.scheduled, QList<qulonglong>({ 9, 3, 2, 5, 6 }));
    QCOMPARE(tests.starts, 1);
    // One button schedules its own case and starts it at once, which brings the starts from 1 to
    // 2.
    QVERIFY(ScreenRig::click(ScreenRig::find(screens(), "tests_case_11")));
    QCOMPARE(tests.scheduled.last(), qulonglong(11));
    QCOMPARE(tests.starts, 2);
    screens()->setProperty("tests", QVariant::fromValue<QObject*>(m_core->object<QObject>("testController")));
}

// The sequence says which case runs and how many follow, shows that it works, and at its end counts
// the cases that could not run apart from those that failed, with the reason.
void TestQatrelScreens::sequenceShowsWhereItIs()
{
    ScreenRig::WarningGuard guard;
    FakeTests tests;
    screens()->setProperty("tests", QVariant::fromValue<QObject*>(&tests));
    screens()->setProperty("currentIndex", 1);
    QVERIFY(ScreenRig::click(ScreenRig::waitFor(screens(), "tests_runSequence")));
    QObject* busy = ScreenRig::find(screens(), "tests_sequenceBusy");
    QVERIFY(busy);
    QTRY_VERIFY(busy->property("visible").toBool());
    QCOMPARE(ScreenRig::text(screens(), "tests_sequenceStatus"),
             QString("Test sequence: case 1 of 5, Many Processings (4 left after it)"));
    // The reason comes before the result. Together they end case 1 as not run, and the status must
    // already name case 2 on the next line, without a retry.
    emit tests.testCaseNotRun(TestCase::TcManyProcessings, "needs at least one stored measurement");
    emit tests.testCaseSignal(TestCase::TcManyProcessings, TestCase::RESULT_INDETERMINATE);
    QCOMPARE(ScreenRig::text(screens(), "tests_sequenceStatus"),
             QString("Test sequence: case 2 of 5, Test Many Small (3 left after it)"));
    // The remaining four cases in sequence order. Three passes and one failure, with the case not
    // run above, give the 3 + 1 + 1 = 5 of the final status.
    const QList<QPair<int, int>> ends { { TestCase::TcManySmallMessages, TestCase::RESULT_PASS },
                                        { TestCase::TcUploadFlashPages, TestCase::RESULT_FAIL },
                                        { TestCase::TcSetupRecordUpload, TestCase::RESULT_PASS },
                                        { TestCase::TcInvalidAddressRange, TestCase::RESULT_PASS } };
    for (const auto& end : ends) {
        emit tests.testCaseSignal(end.first, TestCase::RESULT_RUNNING);
        emit tests.testCaseSignal(end.first, end.second);
    }
    QCOMPARE(ScreenRig::text(screens(), "tests_sequenceStatus"),
             QString("Test sequence ended: 3 passed, 1 failed, 1 not run\n"
                     "Not run: Many Processings: needs at least one stored measurement"));
    QTRY_VERIFY(!busy->property("visible").toBool());
    QObject* button = ScreenRig::find(screens(), "tests_case_9");
    // The result sent for this case was indeterminate, which buttonShowsItsCase expects in red.
    // The reason sent with it is what makes the button grey instead.
    QVERIFY(button->property("notRun").toBool());
    QCOMPARE(button->property("doneColor").value<QColor>(), QColor("lightgrey"));
    screens()->setProperty("tests", QVariant::fromValue<QObject*>(m_core->object<QObject>("testController")));
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// With nothing stored the repeated processing cannot run: its button says so and why, not red.
void TestQatrelScreens::caseWithoutItsPreconditionIsNotRun()
{
    // No fake here: the click goes to the real test controller, which the tests before this one
    // have put back.
    screens()->setProperty("currentIndex", 1);
    QObject* button = ScreenRig::waitFor(screens(), "tests_case_9");
    QVERIFY(button);
    QVERIFY(ScreenRig::click(button));
    QTRY_VERIFY_WITH_TIMEOUT(button->property("notRun").toBool(), 30000);
    // sequenceShowsWhereItIs sends the same wording through its fake, so a change of this text
    // concerns both tests.
    QCOMPARE(button->property("notRunReason").toString(), QString("needs at least one stored measurement"));
    QCOMPARE(button->property("doneColor").value<QColor>(), QColor("lightgrey"));
}

void TestQatrelScreens::buttonShowsItsCase_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("colour");
    QTest::newRow("passed") << int(TestCase::RESULT_PASS) << "yellowgreen";
    QTest::newRow("failed") << int(TestCase::RESULT_FAIL) << "red";
    // No reason is sent in this test, so an indeterminate result counts as a failure and shows
    // red.
    QTest::newRow("indeterminate") << int(TestCase::RESULT_INDETERMINATE) << "red";
}

// While its case runs the text turns gold and black in turn; at the end the blinking stops and
// the button shows the result. Another case's signal leaves it alone.
void TestQatrelScreens::buttonShowsItsCase()
{
    QFETCH(int, result);
    QFETCH(QString, colour);
    ScreenRig::WarningGuard guard;
    FakeTests tests;
    screens()->setProperty("tests", QVariant::fromValue<QObject*>(&tests));
    screens()->setProperty("currentIndex", 1);
    QObject* button = ScreenRig::waitFor(screens(), "tests_case_3");
    QVERIFY(button);
    QCOMPARE(ScreenRig::text(screens(), "tests_case_3"), QString("Test Many Small"));

    emit tests.testCaseSignal(TestCase::TcManySmallMessages, TestCase::RESULT_RUNNING);
    QSet<QString> seen;
    // Each retry adds the present text colour to the set and then tests its size, so the wait ends
    // once two different colours have been seen. The outer parentheses keep the comma expression a
    // single macro argument.
    QTRY_VERIFY_WITH_TIMEOUT((seen << button->property("textColor").value<QColor>().name(), seen.size() == 2), 5000);
    QCOMPARE(seen, QSet<QString>({ QColor("gold").name(), QColor("black").name() }));
    // A pass reported for a different case must not end this one.
    emit tests.testCaseSignal(TestCase::TcUploadFlashPages, TestCase::RESULT_PASS);
    QVERIFY(button->property("running").toBool());

    emit tests.testCaseSignal(TestCase::TcManySmallMessages, result);
    QCOMPARE(button->property("doneColor").value<QColor>(), QColor(colour));
    // The end can fall into a gold phase, so the text has to be set back to black and not just
    // left as it was.
    QCOMPARE(button->property("textColor").value<QColor>(), QColor("black"));
    // Gives a blink that was still going time to turn the text gold again before the second look.
    QTest::qWait(600);
    QCOMPARE(button->property("textColor").value<QColor>(), QColor("black"));
    screens()->setProperty("tests", QVariant::fromValue<QObject*>(m_core->object<QObject>("testController")));
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

void TestQatrelScreens::testsTabNeedsTheController()
{
    ScreenRig::WarningGuard guard;
    QCOMPARE(screens()->property("pageNames").toStringList(), QStringList({ "Event Log", "Tests" }));
    screens()->setProperty("tests", QVariant::fromValue<QObject*>(nullptr));
    // The page list follows the property at once, while the page itself may go later, so its
    // removal is waited for. init has selected the first tab, so the page that goes is not the
    // current one.
    QCOMPARE(screens()->property("pageNames").toStringList(), QStringList({ "Event Log" }));
    QTRY_VERIFY(!ScreenRig::find(screens(), "qatrel_tests"));
    screens()->setProperty("tests", QVariant::fromValue<QObject*>(m_core->object<QObject>("testController")));
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// Creates the application object and runs the private slots in the order of their declaration. The
// moc output is included below because the Q_OBJECT classes are defined in this source file and
// not in a header.
QTEST_MAIN(TestQatrelScreens)
#include "tst_qatrelscreens_gui.moc"
