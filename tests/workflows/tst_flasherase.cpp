// The erase of every recording block of a simulated sensor, block by block across the lun
// boundary: 8191 exchanges, over an in-process link so that they take seconds, not minutes.
#include "devicemanager.h"
#include "helper.h"
#include "interfacemanager.h"
#include "measurementcontroller.h"
#include "messages/message.h"
#include "simflash.h"
#include "simlinkplug.h"
#include "simsensorlink.h"
#include "store.h"
#include "testenv.h"
#include "uploadcontroller.h"
#include "uploadrig.h"

#include <QtTest>

class TestFlashErase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void deleteAllDataBlocksErasesTheRecordings();

private:
    TestEnv m_env;
};

void TestFlashErase::initTestCase()
{
    QVERIFY(m_env.isValid());
    // Thousands of exchanges follow, so the program's own categories are silenced here up to
    // critical.
    QLoggingCategory::setFilterRules(
        QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.critical=false\n*.debug=false"));
    QDir().mkpath(Helper::instance().getDataPath());
    Helper::instance().setSetting("selectedApp", 0);
}

void TestFlashErase::deleteAllDataBlocksErasesTheRecordings()
{
    SimLinkHost host;
    DeviceManager& devices = host.devices;
    InterfaceManager& links = host.links;
    MeasurementController measurements;
    MessageScheduler scheduler(&devices);
    UploadController upload(&scheduler, &measurements);
    SimulatedSensor::Values values;
    SimSensorLink* link = plugSimSensor(&links, &devices, values);
    QVERIFY(link);
    QVERIFY(UploadRig::waitIdle(&scheduler));
    SimulatedSensor* sensor = link->sensor();
    SimRecording early, late;
    QVERIFY(sizedRecording(3, 0x5E5510C1, &early));
    QVERIFY(sizedRecording(3, 0x5E5510C2, &late));
    QVERIFY(sensor->holdRecording(early));
    // The early recording goes where the sensor puts it by default, the late one to a page named
    // here, so the erase has to reach both places.
    QVERIFY(sensor->holdRecording(late, nullptr, SimulatedSensor::Closed, SimFlash::pageNumber(1, 4095, 50)));
    // Without written pages beforehand, the final check for 0 would prove nothing.
    QVERIFY(sensor->flash().writtenPages() > 0);

    // Connected before the call: the number of messages is announced while deleteAllDataBlocks()
    // runs, and it is checked without waiting.
    QSignalSpy parts(&upload, &AppController::numberOfMessagesChanged);
    upload.deleteAllDataBlocks();
    QVERIFY(!parts.isEmpty());
    QCOMPARE(parts.last().first().toInt(), 8191);
    QVERIFY(UploadRig::waitIdle(&scheduler, 120000));
    int erased = 0;
    // Counted from what the sensor's link handled, so the announced number is held against the
    // commands that really arrived.
    for (const SimSensorLink::Command& command : link->handled())
        erased += command.first == "<DeleteBlock>" ? 1 : 0;
    QCOMPARE(erased, 8191);
    // Table, events and both recordings, across the lun boundary.
    QCOMPARE(sensor->flash().writtenPages(), 0);
    // The devices let go of the interface manager before the host takes both down.
    devices.setInterfaceManager(nullptr);
}

QTEST_GUILESS_MAIN(TestFlashErase)
#include "tst_flasherase.moc"
