#include "corescreens.h"
#include "devicesmodel.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "testenv.h"

#include <QtTest>

// The advice a measurement's page shows under a failed download: for each sensor the report names
// (or, when it names none, for each sensor of the measurement) the sensor's label and serial, the
// measurement's name and what to do, which depends on the sensor: connect it when it is offline,
// stop its recording when it still records, otherwise check that it holds the recording.
namespace {

constexpr int kOrvik = 0;
constexpr quint64 kMeasurementId = 0xad71ce;
constexpr quint64 kOfflineSerial = 0xdead01;
const QString kName = QStringLiteral("Hill run");

const QString kConnect = QStringLiteral("connect the sensor, then press Download again.");
const QString kStop = QStringLiteral("it is still recording: stop the recording first.");
const QString kCheck = QStringLiteral("check that it holds this recording (Read on its page), then press Download again.");

}

class TestDownloadAdvice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void adviceNamesTheSensorAndTheRemedy_data();
    void adviceNamesTheSensorAndTheRemedy();
    void sensorsSectionNamesEachSensor();

private:
    // How the page names the sensor: its label from the sensor list with the serial, or the serial.
    QString sensorName(quint64 serial) const;
    // The page of the test's measurement, or null.
    QObject* openMeasurementPage() const;

    TestEnv m_env;
    std::unique_ptr<CoreScreens> m_core;
    quint64 m_idle = 0;
    quint64 m_recording = 0;
};

void TestDownloadAdvice::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
    m_core = std::make_unique<CoreScreens>(kOrvik);
    QVERIFY(m_core->window);
    SimulatedSensor::Values idle = CoreScreens::editionSensor(1);
    SimulatedSensor::Values recording = CoreScreens::editionSensor(2);
    recording.state = SimulatedSensor::StateRecording;
    QVERIFY(m_core->plug(idle));
    QVERIFY(m_core->plug(recording));
    QVERIFY(m_core->waitIdle());
    m_idle = idle.serial;
    m_recording = recording.serial;
    QTRY_COMPARE(m_core->sensorState(m_recording), int(SimulatedSensor::StateRecording));
    // The sensors online are named by their label, the one never seen by its serial.
    QVERIFY(sensorName(m_idle).startsWith("Sensor \"Movisor "));
    QCOMPARE(sensorName(kOfflineSerial), "Sensor " + Helper::toHex(kOfflineSerial));

    auto* measurements = m_core->object<MeasurementController>("measurementController");
    QVERIFY(measurements->addMeasurementOnHost(Helper::toHex(kMeasurementId)));
    Measurement* measurement = measurements->getMeasurement(kMeasurementId);
    QVERIFY(measurement);
    measurement->setLabel(kName);
    for (quint64 serial : { m_idle, kOfflineSerial, m_recording })
        measurement->addDevice(serial);
}

void TestDownloadAdvice::cleanupTestCase()
{
    m_core.reset();
}

QString TestDownloadAdvice::sensorName(quint64 serial) const
{
    DevicesModel* model = m_core->varnel->deviceManager()->getDevicesModel();
    const int row = model->rowOfSerial(serial);
    const QString label = row >= 0 ? model->data(model->index(row, 0), DevicesModel::DeviceLabel).toString() : QString();
    const QString hex = Helper::toHex(serial);
    return label.isEmpty() ? "Sensor " + hex : QStringLiteral("Sensor \"%1\" (%2)").arg(label, hex);
}

QObject* TestDownloadAdvice::openMeasurementPage() const
{
    Measurement* measurement
            = m_core->object<MeasurementController>("measurementController")->getMeasurement(kMeasurementId);
    return ScreenRig::openPage(m_core->window, "MeasurementPage.qml",
                               { { "measurement", QVariant::fromValue<QObject*>(measurement) } });
}

void TestDownloadAdvice::adviceNamesTheSensorAndTheRemedy_data()
{
    // "idle", "offline", "recording": the sensor whose download the report says failed; empty: a
    // report that names none.
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QStringList>("remedies");
    // The report names the pair a second time, for the records it dropped.
    QTest::addColumn<bool>("namedTwice");
    QTest::newRow("online and idle") << "idle" << QStringList { kCheck } << false;
    QTest::newRow("offline") << "offline" << QStringList { kConnect } << false;
    QTest::newRow("still recording") << "recording" << QStringList { kStop } << false;
    QTest::newRow("measurement not found") << "" << QStringList { kCheck, kConnect, kStop } << false;
    QTest::newRow("named again for dropped records") << "idle" << QStringList { kCheck } << true;
}

void TestDownloadAdvice::adviceNamesTheSensorAndTheRemedy()
{
    QFETCH(QString, failed);
    QFETCH(QStringList, remedies);
    QFETCH(bool, namedTwice);
    const QMap<QString, quint64> serials { { "idle", m_idle }, { "offline", kOfflineSerial },
                                           { "recording", m_recording } };
    ScreenRig::WarningGuard guard;
    QObject* page = openMeasurementPage();
    QVERIFY(page);
    QObject* advice = ScreenRig::find(page, "measurementPage_failureAdvice");
    QVERIFY(advice);
    QVERIFY(!advice->property("visible").toBool());

    QList<quint64> named;
    if (failed.isEmpty()) {
        NotificationHub::instance()->sendProgressMeasurementNotFound();
        named = { m_idle, kOfflineSerial, m_recording };
    } else {
        // As the upload controller reports the downloads that failed.
        const QString pair = Helper::toHex(serials.value(failed)) + '/' + Helper::toHex(kMeasurementId);
        QString report = QStringLiteral("Download failed for sensor/measurement: %1").arg(pair);
        if (namedTwice)
            report += QStringLiteral("; damaged records dropped for sensor/measurement %1: 19").arg(pair);
        NotificationHub::instance()->sendProgressUpload(report, -1, 0);
        named = { serials.value(failed) };
    }
    QTRY_VERIFY(advice->property("visible").toBool());
    QStringList expected;
    for (int i = 0; i < named.size(); ++i)
        expected << QStringLiteral("%1, measurement \"%2\": %3").arg(sensorName(named.at(i)), kName, remedies.at(i));
    QStringList lines = advice->property("text").toString().split('\n');
    lines.sort();
    expected.sort();
    QCOMPARE(lines, expected);

    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// The page's list of sensors heads each with its label and serial where the sensor list knows a
// label, else with its serial.
void TestDownloadAdvice::sensorsSectionNamesEachSensor()
{
    ScreenRig::WarningGuard guard;
    QObject* page = openMeasurementPage();
    QVERIFY(page);
    QTRY_VERIFY(ScreenRig::find(page, "measurementPage_sensor_" + Helper::toHex(m_idle)));
    QCOMPARE(ScreenRig::text(page, "measurementPage_sensor_" + Helper::toHex(m_idle)), sensorName(m_idle));
    QVERIFY(sensorName(m_idle).contains(Helper::toHex(m_idle)));
    QVERIFY(ScreenRig::text(page, "measurementPage_sensor_" + Helper::toHex(kOfflineSerial))
                    .startsWith(sensorName(kOfflineSerial)));
    ScreenRig::popAll(m_core->window);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

QTEST_MAIN(TestDownloadAdvice)
#include "tst_downloadadvice_gui.moc"
