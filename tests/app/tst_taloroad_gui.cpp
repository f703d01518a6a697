// The TALO edition driven through its window against two simulated foot sensors in process: a
// runner's kit is made in the kit editor from the sensors in no kit (a different one offered for
// each foot), chosen for a run, started and stopped, and the next run offered the next number.
#include "corescreens.h"
#include "measurement.h"
#include "movisordevice.h"
#include "testenv.h"
#include "uploadrig.h"

#include <QtTest>

class TestTaloRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void kitMadeChosenAndRun();

private:
    TestEnv m_env;
};

constexpr int kTalo = 3;

void TestTaloRoad::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

void TestTaloRoad::kitMadeChosenAndRun()
{
    CoreScreens core(kTalo);
    QVERIFY(core.window);
    // The empty panel of runs says runs, as its title does.
    QCOMPARE(ScreenRig::find(core.window, "measurementPanel")->property("emptyText").toString(), QString("No runs"));
    // Two foot sensors of this edition's type.
    QList<quint64> serials;
    for (int i = 0; i < 2; ++i) {
        const SimulatedSensor::Values values = CoreScreens::editionSensor(i);
        QVERIFY(core.plug(values));
        serials << values.serial;
    }
    QVERIFY(core.waitIdle());
    const QString left = Helper::toHex(serials.at(0));
    const QString right = Helper::toHex(serials.at(1));

    // A new kit: unnamed it cannot be saved; the two free sensors as left and right foot.
    QVERIFY(ScreenRig::click(core.window, "kitPanel_action"));
    QObject* editor = ScreenRig::waitFor(core.window, "taloKitDialog");
    QVERIFY(editor);
    QObject* save = ScreenRig::find(editor, "saveKit");
    QVERIFY(!save->property("enabled").toBool());
    ScreenRig::find(editor, "kitName")->setProperty("text", "Runner A");
    QObject* leftChoice = ScreenRig::find(editor, "leftSensor");
    QObject* rightChoice = ScreenRig::find(editor, "rightSensor");
    // Offered as soon as the sensor list knows them as sensors of this edition.
    QTRY_VERIFY(ScreenRig::indexOfValue(leftChoice, left) >= 0 && ScreenRig::indexOfValue(rightChoice, right) >= 0);
    // A new kit does not offer one sensor for both feet.
    QTRY_VERIFY(!leftChoice->property("value").toString().isEmpty()
                && leftChoice->property("value").toString() != rightChoice->property("value").toString());
    leftChoice->setProperty("currentIndex", ScreenRig::indexOfValue(leftChoice, left));
    rightChoice->setProperty("currentIndex", ScreenRig::indexOfValue(rightChoice, left));
    QCOMPARE(editor->property("blocker").toString(), QString("Left and right need two different sensors."));
    rightChoice->setProperty("currentIndex", ScreenRig::indexOfValue(rightChoice, right));
    QVERIFY(ScreenRig::click(save));
    QObject* kits = ScreenRig::find(core.window, "kitPanel");
    QTRY_COMPARE(kits->property("count").toInt(), 1);
    QTRY_VERIFY(!editor->property("visible").toBool());
    // The kit's line names both foot sensors whole, also in a narrow window.
    core.window->resize(900, 700);
    QObject* detail = nullptr;
    QTRY_VERIFY((detail = ScreenRig::find(kits, "kitRow_detail")) != nullptr);
    QTRY_VERIFY(detail->property("text").toString().contains(QRegularExpression("right .+, (online|offline)$")));
    QVERIFY2(!detail->property("truncated").toBool(), qPrintable(detail->property("text").toString()));

    // The run: the kit ticked, Start; both foot sensors record under the new measurement.
    QVERIFY(ScreenRig::click(core.window, "measurementPanel_newRecording"));
    QObject* dialog = ScreenRig::waitFor(core.window, "taloRecordingDialog");
    QVERIFY(dialog);
    QObject* start = ScreenRig::find(dialog, "startButton");
    QVERIFY(!start->property("enabled").toBool());
    QObject* choice = ScreenRig::find(dialog, "kitChoice");
    QTRY_COMPARE(choice->property("count").toInt(), 1);
    // A kit could run: the dialogue asks to tick it rather than for one whose sensors are online.
    QTRY_COMPARE(dialog->property("blocker").toString(), QString("Tick a kit to run with."));
    QObject* runNumber = ScreenRig::find(dialog, "runNumber");
    QCOMPARE(runNumber->property("text").toString(), QString("1"));
    QQuickItem* row = nullptr;
    QVERIFY(QMetaObject::invokeMethod(choice, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0)));
    QVERIFY(ScreenRig::click(row));
    QTRY_VERIFY2(start->property("enabled").toBool(), qPrintable(dialog->property("blocker").toString()));
    QVERIFY(ScreenRig::click(start));
    QVERIFY(dialog->property("recording").toBool());
    auto* measurement = dialog->property("measurement").value<Measurement*>();
    QVERIFY(measurement);
    QCOMPARE(measurement->getNumberOfKits(), 1);
    for (SimSensorLink* link : qAsConst(core.links)) {
        QTRY_COMPARE_WITH_TIMEOUT(core.sensorState(link->sensor()->values().serial), int(MovisorDevice::STATE_RUNNING), 20000);
        QCOMPARE(link->sensor()->values().measurementId, measurement->getId());
    }
    QTRY_COMPARE(dialog->property("blocker").toString(), QString("A sensor is still recording: stop it first."));

    QVERIFY(ScreenRig::click(dialog, "stopButton"));
    for (quint64 serial : qAsConst(serials))
        QTRY_COMPARE_WITH_TIMEOUT(core.sensorState(serial), int(MovisorDevice::STATE_IDLE), 20000);
    QTRY_VERIFY(!dialog->property("recording").toBool());
    // The next run takes the next number.
    QCOMPARE(runNumber->property("text").toString(), QString("2"));
    // The welcome text names the panel of runs as the window does.
    QVERIFY(ScreenRig::text(core.window, "welcomeHint_text").contains(QLatin1String("appear under Runs,")));
}

QTEST_MAIN(TestTaloRoad)
#include "tst_taloroad_gui.moc"
