// The magnetometer calibration run against the simulated sensor on a pseudo-terminal: unplugged by
// closing its terminal, plugged in again on a new one while it records on; the download through the
// upload controller, the processing through a fake that writes the calibration record. The steps it
// announces, the commands it sends, what makes it wait and what ends it.
#include "helper.h"
#include "measurementprocessing.h"
#include "measurementsmodel.h"
#include "sensorcommandlog.h"
#include "setupsensors.h"
#include "storagepaths.h"
#include "store.h"
#include "testenv.h"
#include "track.h"
#include "uploadrig.h"

#include <QtTest>

namespace {

constexpr quint64 kSerial = 0x3C01;
constexpr quint64 kOther = 0x3C02;
constexpr int kRefreshMs = 300;

// The processing: records each call, writes the calibration record of the measurement's sensor and
// reports all runs finished afterwards, as a run in its own thread would; held runs wait for finish().
class FakeProcessing : public MeasurementProcessing
{
public:
    struct Call
    {
        quint64 id;
        int processor;
        bool live;
        bool force;
        QString kit;
        // Magnetometer samples of the measurement's sensor at the call.
        uint samples;
    };

    FakeProcessing(MeasurementController* measurements, quint64 serial)
        : m_measurements(measurements)
        , m_serial(serial)
    {
    }

    QFuture<void> processMeasurement(qulonglong measurementId, ushort processorId, bool liveMode, bool forceProcess,
                                     const QString& kitString) override
    {
        Measurement* measurement = m_measurements->getMeasurement(measurementId);
        const QString serial = Helper::toHex(m_serial);
        calls.append({ measurementId, processorId, liveMode, forceProcess, kitString,
                       measurement ? measurement->getNumberOfSamplesQML(serial, 304) : 0u });
        QDir().mkpath(Helper::instance().getCalibrationPath());
        QFile record(recordPath(measurementId));
        if (record.open(QIODevice::WriteOnly))
            record.write("calibration");
        if (!hold)
            finish();
        return QFuture<void>();
    }
    QString recordPath(quint64 id) const
    {
        return Helper::instance().getCalibrationPath() + Helper::toHex(id) + "_" + Helper::toHex(m_serial) + ".pwcdm";
    }
    void finish() { QTimer::singleShot(0, this, &MeasurementProcessing::allProcessingsFinished); }

    QList<Call> calls;
    bool hold = false;

private:
    MeasurementController* m_measurements;
    quint64 m_serial;
};

}

class TestMagnetoCalibration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void completeRunAnnouncesEveryStepOnce();
    void unplugBeforeRunningWaitsInTheFirstStep();
    void othersNeitherMoveNorEndTheRun();
    void refusedCommandEndsTheRun();
    void secondStartEndsTheFirst();
    void cancelStopsTheSensorAndIgnoresLaterEvents();
    void cancelDuringProcessingKeepsTheMeasurementUntilItEnds();
    void cancelWhileUnpluggedEndsTheRunOnTheHost_data();
    void cancelWhileUnpluggedEndsTheRunOnTheHost();
    void shutdownDuringRunLeavesNoMeasurement_data();
    void shutdownDuringRunLeavesNoMeasurement();
    void badStartsAreRefused_data();
    void badStartsAreRefused();

private:
    // Sensor online with its first queries answered, and the run's observers in place.
    bool plugIn();
    void start();
    QList<int> steps() const;
    bool waitForSteps(int count, int timeoutMs = 20000);
    // What the sensor handled since the last clear, without the state queries.
    QStringList commands(const QStringList& skip = kStateQueries) const;
    // Unplugs the sensor from the terminal it is on, or plugs it in on a new one.
    bool unplug();
    bool plugInAgain();
    // Plugged in again with its download hanging on the first pages: the run waits in the upload step.
    bool plugInAgainWithDownloadHanging();
    // The sensor leaves the command of that tag unanswered from now on.
    void leaveUnanswered(const char* tag);
    bool measurementGone(quint64 id) const;
    static bool storedGone(quint64 id);
    // The measurements a fresh start of the program lists from storage.
    static bool listedAfterRestart(quint64 id);
    // Asks the sensor for its state now; its reports drive the run.
    void query() { m_rig->pty.setup.requestDeviceState(kSerial); }

    TestEnv m_env;
    QTemporaryDir m_csv;
    std::unique_ptr<UploadRig> m_rig;
    std::unique_ptr<FakeProcessing> m_processing;
    QList<PtySensor::Command> m_handled;
    std::unique_ptr<QSignalSpy> m_steps;
    std::unique_ptr<QSignalSpy> m_failed;
    PtyServer* m_current = nullptr;
    quint64 m_id = 0;
};

void TestMagnetoCalibration::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false\nvn.*.warning=false"));
    qRegisterMetaType<SetupController::MagnetoCalibration>();
}

void TestMagnetoCalibration::init()
{
    Message::setAnswerTimeScale(1.0);
    Helper::instance().setSetting("selectedApp", 0);
    Helper::instance().setSetting("ShowAllDeviceTypes", "true");
    Helper::instance().setSetting("Interfaces/DeviceStateRefreshInterval", kRefreshMs);
    QDir().mkpath(Helper::instance().getDataPath());
}

void TestMagnetoCalibration::cleanup()
{
    // A run still waiting takes its measurement with it.
    if (m_rig)
        m_rig->pty.setup.cancelMagCalibration();
    QTest::qWait(10);
    m_steps.reset();
    m_failed.reset();
    m_handled.clear();
    m_rig.reset();
    m_processing.reset();
    m_current = nullptr;
    m_id = 0;
    Message::setAnswerTimeScale(1.0);
    Store::drop();
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

bool TestMagnetoCalibration::plugIn()
{
    m_rig = std::make_unique<UploadRig>(m_csv.path());
    m_rig->sensor.values().serial = kSerial;
    m_processing = std::make_unique<FakeProcessing>(&m_rig->measurements, kSerial);
    SetupController& setup = m_rig->pty.setup;
    setup.setUploadController(&m_rig->upload);
    setup.setProcessorController(m_processing.get());
    connect(&m_rig->sensor, &SimulatedSensor::commandHandled, &m_rig->sensor,
            [this](const QByteArray& tag, const QByteArray& args) { m_handled.append({ tag, args }); });
    m_steps = std::make_unique<QSignalSpy>(&setup, &SetupController::calibrationStep);
    m_failed = std::make_unique<QSignalSpy>(&setup, &SetupController::setupFailed);
    m_current = &m_rig->pty.server;
    const bool online = m_rig->plugIn();
    m_handled.clear();
    return online;
}

void TestMagnetoCalibration::start()
{
    m_rig->pty.setup.startMagCalibration(Helper::toHex(kSerial));
    m_id = m_rig->pty.setup.getMagCalibrationMeasurementId();
}

QStringList TestMagnetoCalibration::commands(const QStringList& skip) const
{
    QStringList out;
    for (const PtySensor::Command& command : m_handled) {
        const QString text = describe(command);
        if (command.first != "<GetSerial>" && !skip.contains(text))
            out << text;
    }
    return out;
}

QList<int> TestMagnetoCalibration::steps() const
{
    QList<int> out;
    for (const QList<QVariant>& args : qAsConst(*m_steps))
        out << args.at(0).toInt();
    return out;
}

bool TestMagnetoCalibration::waitForSteps(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_steps->size() >= count; }, timeoutMs);
}

bool TestMagnetoCalibration::unplug()
{
    m_rig->pty.unplug(*m_current);
    return QTest::qWaitFor([&] { return !m_rig->pty.devices.isDeviceOnline(kSerial); }, 10000);
}

bool TestMagnetoCalibration::plugInAgain()
{
    m_current = m_rig->pty.plugInAnother(&m_rig->sensor);
    return m_current && QTest::qWaitFor([&] { return m_rig->pty.devices.isDeviceOnline(kSerial); }, 15000);
}

bool TestMagnetoCalibration::plugInAgainWithDownloadHanging()
{
    leaveUnanswered("<GetFlashPages>");
    return plugInAgain() && waitForSteps(5)
        && QTest::qWaitFor([&] { return commands({}).contains("GetFlashPages"); }, 10000);
}

void TestMagnetoCalibration::leaveUnanswered(const char* tag)
{
    SimulatedSensor::Faults faults;
    faults.unansweredTag = tag;
    m_rig->sensor.setFaults(faults);
}

bool TestMagnetoCalibration::measurementGone(quint64 id) const
{
    return !m_rig->measurements.getMeasurementsModel()->findById(id) && storedGone(id);
}

bool TestMagnetoCalibration::storedGone(quint64 id)
{
    return !QFile::exists(Helper::instance().getDataPath() + Helper::toHex(id) + ".pwm")
        && !QDir(StoragePaths::measurementFolder(id)).exists();
}

bool TestMagnetoCalibration::listedAfterRestart(quint64 id)
{
    MeasurementController restarted;
    restarted.reloadStorables();
    if (!QTest::qWaitFor([&] { return !restarted.isLoading(); }, 20000))
        return false;
    return restarted.getMeasurementsModel()->findById(id) != nullptr;
}

void TestMagnetoCalibration::completeRunAnnouncesEveryStepOnce()
{
    QVERIFY(plugIn());
    start();
    QVERIFY(m_id != 0);
    QVERIFY(m_rig->measurements.getMeasurementsModel()->findById(m_id));
    QVERIFY(waitForSteps(2));
    QCOMPARE(steps(), (QList<int> { 0, 1 }));
    QCOMPARE(commands(), (QStringList { "SetDeviceColor", "SF 15 1", "ResetTracks", "SetBaseFreq", "AT 304 0 1 1",
                                        "AT 305 0 1 1", "AT 306 0 1 1", "SetMeasID", "SF 6 1", "StoreSettings" }));
    const SimulatedSensor::Values& values = m_rig->sensor.values();
    QCOMPARE(values.colour, quint32(0x1F8FFF));
    QCOMPARE(values.baseFrequency, quint16(100));
    QCOMPARE(values.measurementId, m_id);
    QCOMPARE(m_rig->pty.setup.property("magCalibrationStep").toInt(), 1);

    // Rotated in every direction for a while, unplugged; it records on.
    QTest::qWait(700);
    QVERIFY(unplug());
    QVERIFY(waitForSteps(3));
    QCOMPARE(m_rig->sensor.values().state, quint8(SimulatedSensor::StateRecording));
    m_handled.clear();
    QVERIFY(plugInAgain());
    QVERIFY(waitForSteps(7, 30000));
    QCOMPARE(steps(), (QList<int> { 0, 1, 2, 3, 4, 5, 6 }));
    QTRY_VERIFY(commands().contains("SF 15 0"));
    const QStringList after = commands();
    QVERIFY2(after.indexOf("SF 6 0") >= 0 && after.indexOf("SF 6 0") < after.indexOf("SF 15 0"), qPrintable(after.join(',')));

    // Processed once, after its own download had stored the recording.
    QCOMPARE(m_processing->calls.size(), 1);
    const FakeProcessing::Call call = m_processing->calls.first();
    QCOMPARE(call.id, m_id);
    QCOMPARE(call.processor, 2305);
    QVERIFY(!call.live && !call.force && call.kit.isEmpty());
    QVERIFY2(call.samples > 0, qPrintable(QString::number(call.samples)));
    MovisorDevice* device = m_rig->pty.devices.getDeviceBySerial(kSerial);
    QCOMPARE(device->getLastCalibration(), QFileInfo(m_processing->recordPath(m_id)).lastModified());
    QVERIFY(device->getLastCalibration().isValid());
    QTRY_VERIFY(measurementGone(m_id));
    // Nothing writes it back later.
    QTest::qWait(1500);
    QVERIFY(measurementGone(m_id));
    QCOMPARE(m_rig->pty.setup.getMagCalibrationStep(), SetupController::MagCalFinished);
    QCOMPARE(m_failed->count(), 0);
}

void TestMagnetoCalibration::unplugBeforeRunningWaitsInTheFirstStep()
{
    QVERIFY(plugIn());
    // The sensor records, but its state never reaches the host before it is unplugged.
    leaveUnanswered("<GetState>");
    start();
    QTRY_VERIFY_WITH_TIMEOUT(commands({}).contains("GetState"), 10000);
    QVERIFY(unplug());
    QTest::qWait(1000);
    QCOMPARE(steps(), (QList<int> { 0 }));
    QCOMPARE(m_rig->pty.setup.getMagCalibrationStep(), SetupController::MagCalIdle);
    QVERIFY(m_rig->measurements.getMeasurementsModel()->findById(m_id));
}

void TestMagnetoCalibration::othersNeitherMoveNorEndTheRun()
{
    Message::setAnswerTimeScale(0.1);
    QVERIFY(plugIn());
    ExtraSensor other(kOther);
    SimulatedSensor::Faults refusal;
    refusal.refusedTag = "<SetDeviceColor>";
    refusal.refusalCode = 3;
    other.sensor.setFaults(refusal);
    QVERIFY(m_rig->plugIn(other));
    start();
    QVERIFY(waitForSteps(2));

    // A setup command of the other sensor fails: the screens hear of it, the run goes on.
    m_rig->pty.setup.setDeviceColor(Helper::toHex(kOther), 0xFF0000);
    QTRY_VERIFY(m_failed->count() >= 1);
    QTest::qWait(700);
    QVERIFY(unplug());
    QVERIFY(waitForSteps(3));

    // Its download hangs on the first pages while others' downloads end.
    QVERIFY(plugInAgainWithDownloadHanging());
    emit m_rig->upload.uploadDone(kOther, m_id);
    emit m_rig->upload.uploadDone(kSerial, m_id + 1);
    emit m_rig->upload.uploadDone(kOther, m_id + 1);
    QTest::qWait(200);
    QCOMPARE(steps(), (QList<int> { 0, 1, 2, 3, 4 }));
    QVERIFY(m_processing->calls.isEmpty());

    // Answered again, the asked-for pages come on their resend and the run completes.
    m_rig->sensor.setFaults(SimulatedSensor::Faults());
    QVERIFY(waitForSteps(7, 30000));
    QCOMPARE(steps(), (QList<int> { 0, 1, 2, 3, 4, 5, 6 }));
    QCOMPARE(m_processing->calls.size(), 1);
    QVERIFY(m_processing->calls.first().samples > 0);
}

void TestMagnetoCalibration::refusedCommandEndsTheRun()
{
    Message::setAnswerTimeScale(0.1);
    QVERIFY(plugIn());
    SimulatedSensor::Faults refusal;
    refusal.refusedTag = "<SetBaseFreq>";
    refusal.refusalCode = 3;
    m_rig->sensor.setFaults(refusal);
    start();
    QVERIFY(waitForSteps(2));
    QCOMPARE(steps(), (QList<int> { 0, 0 }));
    QVERIFY(m_failed->count() >= 1);
    QTRY_VERIFY(measurementGone(m_id));
    // Nothing of the run goes out after the refusal but the identify LED off.
    QTRY_VERIFY(commands().contains("SF 15 0"));
    QCOMPARE(commands(), (QStringList { "SetDeviceColor", "SF 15 1", "ResetTracks", "SetBaseFreq", "SF 15 0" }));
    QCOMPARE(m_rig->sensor.values().state, quint8(SimulatedSensor::StateIdle));

    // No connection is left: the events the run waited for move nothing.
    MovisorDevice* device = m_rig->pty.devices.getDeviceBySerial(kSerial);
    emit device->deviceRunning();
    emit device->disconnected(device);
    emit device->connected(device);
    emit device->deviceIdle();
    emit m_rig->upload.uploadDone(kSerial, m_id);
    emit m_processing->allProcessingsFinished();
    QCOMPARE(steps(), (QList<int> { 0, 0 }));
    QVERIFY(m_processing->calls.isEmpty());
}

void TestMagnetoCalibration::secondStartEndsTheFirst()
{
    QVERIFY(plugIn());
    start();
    const quint64 first = m_id;
    QVERIFY(waitForSteps(2));
    m_handled.clear();
    start();
    QVERIFY(m_id != first);
    QCOMPARE(steps(), (QList<int> { 0, 1, 0, 0 }));
    QVERIFY(measurementGone(first));
    QVERIFY(m_rig->measurements.getMeasurementsModel()->findById(m_id));
    // The first run's recording stops before the second one's commands go out.
    QTRY_VERIFY(commands().contains("StoreSettings"));
    QCOMPARE(commands().mid(0, 3), (QStringList { "SF 6 0", "SF 15 0", "SetDeviceColor" }));
    QVERIFY(waitForSteps(5));
    QCOMPARE(m_rig->sensor.values().measurementId, m_id);
    m_rig->pty.setup.cancelMagCalibration();
    QTRY_VERIFY(measurementGone(m_id));
}

void TestMagnetoCalibration::cancelStopsTheSensorAndIgnoresLaterEvents()
{
    QVERIFY(plugIn());
    m_rig->pty.setup.cancelMagCalibration();
    QVERIFY(m_steps->isEmpty());
    start();
    QVERIFY(waitForSteps(2));
    m_handled.clear();
    m_rig->pty.setup.cancelMagCalibration();
    QCOMPARE(steps(), (QList<int> { 0, 1, 0 }));
    QCOMPARE(m_rig->pty.setup.getMagCalibrationStep(), SetupController::MagCalIdle);
    QVERIFY(measurementGone(m_id));
    QTRY_COMPARE(commands(), (QStringList { "SF 6 0", "SF 15 0" }));
    QCOMPARE(m_rig->sensor.values().state, quint8(SimulatedSensor::StateIdle));
    // A second cancel has nothing to end.
    m_rig->pty.setup.cancelMagCalibration();

    QVERIFY(m_rig->waitIdle());
    QVERIFY(unplug());
    QVERIFY(plugInAgain());
    query();
    QTest::qWait(2 * kRefreshMs);
    QCOMPARE(steps(), (QList<int> { 0, 1, 0 }));
    QVERIFY(m_processing->calls.isEmpty());
    QCOMPARE(m_failed->count(), 0);
}

void TestMagnetoCalibration::cancelDuringProcessingKeepsTheMeasurementUntilItEnds()
{
    QVERIFY(plugIn());
    m_processing->hold = true;
    start();
    QVERIFY(waitForSteps(2));
    QTest::qWait(700);
    QVERIFY(unplug());
    QVERIFY(waitForSteps(3));
    QVERIFY(plugInAgain());
    QVERIFY(waitForSteps(6, 30000));
    QCOMPARE(m_processing->calls.size(), 1);
    m_rig->pty.setup.cancelMagCalibration();
    QCOMPARE(steps(), (QList<int> { 0, 1, 2, 3, 4, 5, 0 }));
    // The processing still reads it.
    QTest::qWait(200);
    QVERIFY(m_rig->measurements.getMeasurementsModel()->findById(m_id));
    m_processing->finish();
    QTRY_VERIFY(measurementGone(m_id));
    QCOMPARE(steps().size(), 7);
}

void TestMagnetoCalibration::cancelWhileUnpluggedEndsTheRunOnTheHost_data()
{
    QTest::addColumn<QList<int>>("announced");
    // Unplugged before its running state reached the host, or as asked at the first step.
    QTest::newRow("before it runs") << QList<int> { 0 };
    QTest::newRow("being rotated") << QList<int> { 0, 1, 2 };
}

void TestMagnetoCalibration::cancelWhileUnpluggedEndsTheRunOnTheHost()
{
    QFETCH(QList<int>, announced);
    QVERIFY(plugIn());
    const bool silentState = announced.size() == 1;
    if (silentState)
        leaveUnanswered("<GetState>");
    start();
    if (silentState)
        QTRY_VERIFY_WITH_TIMEOUT(commands({}).contains("GetState"), 10000);
    else
        QVERIFY(waitForSteps(2));
    QTest::qWait(300);
    QVERIFY(unplug());
    QVERIFY(waitForSteps(announced.size()));
    QCOMPARE(steps(), announced);
    m_rig->sensor.setFaults(SimulatedSensor::Faults());
    // The screens heard of the state queries dropped by an unplug the run had not asked for yet.
    m_failed->clear();

    m_rig->pty.setup.cancelMagCalibration();
    const QList<int> cancelled = announced + QList<int> { 0 };
    QCOMPARE(steps(), cancelled);
    QCOMPARE(m_rig->pty.setup.getMagCalibrationStep(), SetupController::MagCalIdle);
    QCOMPARE(m_rig->pty.setup.getMagCalibrationMeasurementId(), quint64(0));
    QVERIFY(measurementGone(m_id));
    // Nothing waits for the sensor that cannot be reached.
    QVERIFY(!m_rig->pty.scheduler.hasPendingMessages());
    QCOMPARE(m_failed->count(), 0);
    QCOMPARE(m_rig->sensor.values().state, quint8(SimulatedSensor::StateRecording));

    // Plugged in again, the sensor hears of the cancel; the run neither moves nor downloads.
    m_handled.clear();
    QVERIFY(plugInAgain());
    QTRY_VERIFY(commands().contains("SF 15 0"));
    QCOMPARE(commands().mid(0, 2), (QStringList { "SF 6 0", "SF 15 0" }));
    QTRY_COMPARE(m_rig->sensor.values().state, quint8(SimulatedSensor::StateIdle));
    query();
    QTest::qWait(3 * kRefreshMs);
    QCOMPARE(steps(), cancelled);
    QVERIFY(m_processing->calls.isEmpty());
    QVERIFY2(!commands().contains("GetFlashPages"), qPrintable(commands().join(',')));
    QVERIFY(measurementGone(m_id));
    QCOMPARE(m_failed->count(), 0);

    // Told once: a later unplug and re-plug sends nothing of it.
    QVERIFY(m_rig->waitIdle());
    QVERIFY(unplug());
    m_handled.clear();
    QVERIFY(plugInAgain());
    QTest::qWait(2 * kRefreshMs);
    QVERIFY2(!commands().contains("SF 6 0") && !commands().contains("SF 15 0"), qPrintable(commands().join(',')));
}

void TestMagnetoCalibration::shutdownDuringRunLeavesNoMeasurement_data()
{
    QTest::addColumn<int>("waitingIn");
    QTest::newRow("waiting for the sensor to run") << int(SetupController::MagCalIdle);
    QTest::newRow("waiting for the unplug") << int(SetupController::MagCalWaitUnplug);
    QTest::newRow("waiting for the re-plug") << int(SetupController::MagCalSample);
    QTest::newRow("downloading") << int(SetupController::MagCalUpload);
}

void TestMagnetoCalibration::shutdownDuringRunLeavesNoMeasurement()
{
    QFETCH(int, waitingIn);
    QVERIFY(plugIn());
    // The user's own measurement of the same sensor.
    const quint64 users = Helper::randomId64();
    m_rig->newMeasurement(users, { kSerial });
    if (waitingIn == SetupController::MagCalIdle)
        leaveUnanswered("<GetState>");
    start();
    QVERIFY(m_id != 0);
    if (waitingIn >= SetupController::MagCalWaitUnplug)
        QVERIFY(waitForSteps(2));
    if (waitingIn >= SetupController::MagCalSample) {
        QTest::qWait(300);
        QVERIFY(unplug());
        QVERIFY(waitForSteps(3));
    }
    if (waitingIn == SetupController::MagCalUpload)
        QVERIFY(plugInAgainWithDownloadHanging());
    QTRY_VERIFY(QFile::exists(Helper::instance().getDataPath() + Helper::toHex(m_id) + ".pwm"));
    QCOMPARE(steps().size(), waitingIn + 1);

    // The program shuts down with the run waiting.
    m_rig.reset();
    m_processing.reset();
    QVERIFY(storedGone(m_id));
    QVERIFY(!listedAfterRestart(m_id));
    QVERIFY(listedAfterRestart(users));
}

void TestMagnetoCalibration::badStartsAreRefused_data()
{
    QTest::addColumn<QString>("serial");
    QTest::newRow("empty") << QString();
    QTest::newRow("no number") << "xyz";
    QTest::newRow("unknown sensor") << "77";
    QTest::newRow("offline sensor") << Helper::toHex(kSerial);
}

void TestMagnetoCalibration::badStartsAreRefused()
{
    QFETCH(QString, serial);
    QVERIFY(plugIn());
    if (serial == Helper::toHex(kSerial))
        QVERIFY(unplug());
    m_failed->clear();
    const int listed = m_rig->measurements.getMeasurementsModel()->rowCount();
    m_rig->pty.setup.startMagCalibration(serial);
    QCOMPARE(m_failed->count(), 1);
    QVERIFY(m_steps->isEmpty());
    QCOMPARE(m_rig->pty.setup.getMagCalibrationMeasurementId(), quint64(0));
    QCOMPARE(m_rig->measurements.getMeasurementsModel()->rowCount(), listed);
    QTest::qWait(100);
    QCOMPARE(commands(), QStringList());
}

QTEST_GUILESS_MAIN(TestMagnetoCalibration)
#include "tst_magnetocalibration.moc"
