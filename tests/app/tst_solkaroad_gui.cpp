// The SOLKA edition driven through its window against a hip and a backpack sensor in process: a
// soldier's kit is made in the kit editor, its sensors' recordings are wiped after a confirmation,
// and the kit, ready, is set up for a recording window and stopped.
#include "corescreens.h"
#include "kitmodel.h"
#include "measurement.h"
#include "movisordevice.h"
#include "testenv.h"
#include "uploadrig.h"

#include <QtTest>

class TestSolkaRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void kitMadeWipedAndRecorded();

private:
    TestEnv m_env;
};

namespace {

constexpr int kSolka = 1;

int count(SimSensorLink* link, const QByteArray& tag)
{
    int n = 0;
    for (const SimSensorLink::Command& command : link->handled())
        n += command.first == tag ? 1 : 0;
    return n;
}

}

void TestSolkaRoad::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

void TestSolkaRoad::kitMadeWipedAndRecorded()
{
    CoreScreens core(kSolka);
    QVERIFY(core.window);
    QList<SimSensorLink*> links;
    for (int i = 0; i < 2; ++i) {
        const SimulatedSensor::Values values = CoreScreens::editionSensor(i);
        links << core.plug(values);
        QVERIFY(links.last());
    }
    QVERIFY(core.waitIdle());
    const QString hip = Helper::toHex(links.at(0)->sensor()->values().serial);
    const QString backpack = Helper::toHex(links.at(1)->sensor()->values().serial);

    // A soldier's kit: name, hip and backpack among the sensors in no kit, no belt.
    QVERIFY(ScreenRig::click(core.window, "kitPanel_action"));
    QObject* editor = ScreenRig::waitFor(core.window, "solkaKitDialog");
    QVERIFY(editor);
    ScreenRig::find(editor, "kitName")->setProperty("text", "Soldier 1");
    QObject* hipChoice = ScreenRig::find(editor, "hipSensor");
    QObject* backpackChoice = ScreenRig::find(editor, "backpackSensor");
    QTRY_VERIFY(ScreenRig::indexOfValue(hipChoice, hip) >= 0 && ScreenRig::indexOfValue(backpackChoice, backpack) >= 0);
    hipChoice->setProperty("currentIndex", ScreenRig::indexOfValue(hipChoice, hip));
    backpackChoice->setProperty("currentIndex", ScreenRig::indexOfValue(backpackChoice, backpack));
    QCOMPARE(editor->property("blocker").toString(), QString());
    QVERIFY(ScreenRig::click(editor, "saveKit"));
    auto* kits = core.object<KitModel>("kitModel");
    QTRY_COMPARE(kits->rowCount(), 1);
    const QString kitId = kits->getKitIDs().first();
    QCOMPARE(kits->getKitAttributeQML(kitId, 2), hip);
    QCOMPARE(kits->getKitAttributeQML(kitId, 3), backpack);

    // The recording window: only the ready kit can be ticked; its aggregates are shown.
    QVERIFY(ScreenRig::click(core.window, "measurementPanel_newRecording"));
    QObject* dialog = ScreenRig::waitFor(core.window, "solkaRecordingDialog");
    QVERIFY(dialog);
    QObject* choice = ScreenRig::find(dialog, "kitChoice");
    QTRY_COMPARE(choice->property("count").toInt(), 1);
    QQuickItem* row = nullptr;
    QVERIFY(QMetaObject::invokeMethod(choice, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0)));
    QTRY_VERIFY(row->isEnabled());
    QVERIFY(ScreenRig::click(row));
    QTRY_COMPARE(kits->property("SelectedKitsReady").toInt(), 1);
    QVERIFY(ScreenRig::find(dialog, "kitAggregates")->property("text").toString().contains("ready 1"));

    // Wiping asks first; cancelled, nothing is sent; confirmed, both sensors are wiped.
    QVERIFY(ScreenRig::click(dialog, "wipeKits"));
    QVERIFY(ScreenRig::click(ScreenRig::waitFor(core.window, "solkaRecording_confirmWipe_cancel")));
    QTest::qWait(200);
    QCOMPARE(count(links.at(0), "<DelMeas>"), 0);
    QVERIFY(ScreenRig::click(dialog, "wipeKits"));
    QVERIFY(ScreenRig::click(ScreenRig::waitFor(core.window, "solkaRecording_confirmWipe_confirm")));
    for (SimSensorLink* link : qAsConst(links))
        QTRY_COMPARE_WITH_TIMEOUT(count(link, "<DelMeas>"), 1, 10000);
    QVERIFY(core.waitIdle());

    QObject* start = ScreenRig::find(dialog, "startButton");
    QTRY_VERIFY2(start->property("enabled").toBool(), qPrintable(dialog->property("blocker").toString()));
    QVERIFY(ScreenRig::click(start));
    auto* measurement = dialog->property("measurement").value<Measurement*>();
    QVERIFY(measurement);
    QCOMPARE(measurement->getNumberOfKits(), 1);
    // Each sensor gets the window and waits for its start or records.
    for (SimSensorLink* link : qAsConst(links)) {
        QTRY_COMPARE_WITH_TIMEOUT(link->sensor()->values().measurementId, measurement->getId(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(link->sensor()->values().recordStop > link->sensor()->values().recordStart, 20000);
    }
    QVERIFY(core.waitIdle());

    // Stopped: the dialogue lets the recording go once its sensors are idle.
    QVERIFY(ScreenRig::click(dialog, "stopButton"));
    for (SimSensorLink* link : qAsConst(links))
        QTRY_COMPARE_WITH_TIMEOUT(core.sensorState(link->sensor()->values().serial), int(MovisorDevice::STATE_IDLE), 20000);
    QTRY_VERIFY(!dialog->property("recording").toBool());
}

QTEST_MAIN(TestSolkaRoad)
#include "tst_solkaroad_gui.moc"
