#include "helper.h"
#include "measurementcontroller.h"
#include "measurementsmodel.h"
#include "programsettings.h"
#include "simulatedsensor.h"
#include "testenv.h"
#include "wifiprogram.h"

#include <QtTest>

// The whole program shut down while a magnetometer calibration run waits for the sensor to be
// plugged in again: the run's temporary measurement is erased, and the next start does not list it.
class TestMagnetoCalibrationShutdown : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shutdownDuringRunLeavesNoMeasurement();

private:
    TestEnv m_env;
};

void TestMagnetoCalibrationShutdown::initTestCase()
{
    QVERIFY(m_env.isValid());
    prepareWifiProgramSettings();
    qRegisterMetaType<SetupController::MagnetoCalibration>();
}

void TestMagnetoCalibrationShutdown::shutdownDuringRunLeavesNoMeasurement()
{
    quint64 id = 0;
    {
        Varnel varnel;
        QVERIFY(varnel.isGuiLoaded());
        SetupController* setup = WifiProgram::setupController(varnel);
        QVERIFY(setup);
        SimulatedSensor sensor;
        SimWifiBridge bridge(&sensor);
        const quint64 serial = sensor.values().serial;
        QVERIFY(WifiProgram::connectSensor(varnel, bridge, serial));

        // Unplugged as asked, the sensor is being rotated when the program closes.
        setup->startMagCalibration(Helper::toHex(serial));
        id = setup->getMagCalibrationMeasurementId();
        QVERIFY(id != 0);
        QTRY_COMPARE_WITH_TIMEOUT(setup->getMagCalibrationStep(), SetupController::MagCalWaitUnplug, 30000);
        bridge.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(setup->getMagCalibrationStep(), SetupController::MagCalSample, 30000);
        QVERIFY(QFile::exists(Helper::instance().getDataPath() + Helper::toHex(id) + ".pwm"));
        varnel.guiManager()->releaseScreens();
    }
    QVERIFY(!QFile::exists(Helper::instance().getDataPath() + Helper::toHex(id) + ".pwm"));
    // The next start does not list it among the user's measurements.
    MeasurementController restarted;
    restarted.reloadStorables();
    QTRY_VERIFY_WITH_TIMEOUT(!restarted.isLoading(), 20000);
    QVERIFY(!restarted.getMeasurementsModel()->findById(id));
}

QTEST_MAIN(TestMagnetoCalibrationShutdown)
#include "tst_magnetocalibrationshutdown_gui.moc"
