// The TALO setup against simulated sensors on pseudo-terminals, found by the USB scan: the exact
// configuration of each foot sensor, the one start of all of them once the queues ran empty, what
// the measurement gets, bad input, kit ids that name no TALO kit, and failures during the setup.
#include "editionkits.h"
#include "helper.h"
#include "measurement.h"
#include "orvikkit.h"
#include "setupcontrollertalo.h"
#include "setupsensors.h"
#include "store.h"
#include "talokit.h"
#include "testenv.h"

#include <QtTest>

namespace {

// The two feet named by the kits, and a third sensor that no kit names. The ids differ only in the
// last digit, so a mix-up of serials shows up in the comparisons.
constexpr quint64 kLeft = 0x7A01;
constexpr quint64 kRight = 0x7A02;
constexpr quint64 kStranger = 0x7A03;
constexpr quint64 kMeasurementId = 0x7A1000;

// A TALO kit naming these texts as its left and right sensors.
TaloKit* taloKit(quint64 kitId, const QString& left, const QString& right)
{
    // The caller owns the kit. The texts are stored as given, not checked here, which lets the bad
    // input rows pass an empty text or one that is no hexadecimal number.
    auto* kit = new TaloKit(kitId);
    kit->setKitAttribute(TaloKit::ATTR_LEFT_SERIAL, left);
    kit->setKitAttribute(TaloKit::ATTR_RIGHT_SERIAL, right);
    return kit;
}

// The configuration of one foot sensor as it arrives, with its colour ("" for none).
QStringList footSequence(const QString& colour, bool rawData)
{
    // With a colour the list has 19 commands: the colour, 5 general ones, 9 for the raw tracks, 3
    // for ground contact and StoreSettings. Without one it has 18. The start command is left out,
    // so callers that expect a start append "SF 6 1" themselves.
    QStringList expected;
    if (!colour.isEmpty())
        expected << "SetDeviceColor " + colour;
    expected << "SetFeatures 40083c02"
             << "ResetTracks"
             << "SetMeasID " + QString::number(kMeasurementId, 16) << "SetBaseFreq 1000" << "SetIdleOffTime 60";
    // Without raw data the nine raw tracks are not left out; they are sent with 0 in place of 1.
    // Track 304 gives "AT 304 5 1 4" with raw data and "AT 304 5 0 4" without, so the number of
    // commands is the same in both modes.
    const int raw = rawData ? 1 : 0;
    for (int first : { 272, 288, 304 }) {
        for (int axis = 0; axis < 3; ++axis)
            expected << QStringLiteral("AT %1 %2 %3 4").arg(first + axis).arg(first == 304 ? 5 : 1).arg(raw);
    }
    expected << "AT 32788 1 1 0" << "AT 32790 1 1 0" << "AT 32789 1 1 0" << "StoreSettings";
    return expected;
}

}

class TestTaloSetup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void footSensorsConfiguredAndStartedOnce_data();
    void footSensorsConfiguredAndStartedOnce();
    void sensorOfNeitherFootGetsNoColour();
    void badInputSendsNothing_data();
    void badInputSendsNothing();
    void kitIdsOfNoTaloKitAreSkipped();
    void refusedCommandNeverStartsRecording();
    void unpluggedSensorLeavesTheOtherToStart();

private:
    // Both foot sensors online and the controller made; false when they did not come online.
    bool plugBothFeet();
    // A measurement holding a copy of the kit (deleted here).
    Measurement* measurementWith(TaloKit* kit);
    // Counts the start commands the sensor received, so a second start shows as 2 even if the
    // sensor is recording already.
    int recordStarts(PtySensor* sensor) const { return commandsOf(sensor).count("SF 6 1"); }

    TestEnv m_env;
    SetupSensors m_sensors;
    PtySensor* m_left = nullptr;
    PtySensor* m_right = nullptr;
    std::unique_ptr<SetupControllerTalo> m_talo;
    std::unique_ptr<Measurement> m_measurement;
};

void TestTaloSetup::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs without a valid
    // environment.
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.info=false"));
    EditionKits::install();
    QDir().mkpath(Helper::instance().getDataPath());
}

void TestTaloSetup::init()
{
    Message::setAnswerTimeScale(1.0);
    Helper::instance().setSetting("selectedApp", 3);
    Helper::instance().setSetting("ShowAllDeviceTypes", "true");
    // No periodic queries in between the commands compared.
    Helper::instance().setSetting("Interfaces/DeviceStateRefreshInterval", 0);
}

void TestTaloSetup::cleanup()
{
    // The controller was given a pointer to the scheduler in m_sensors.rig, so it goes before the
    // sensors are cleared. The files are removed last, once the objects using them are gone.
    m_talo.reset();
    m_measurement.reset();
    m_sensors.clear();
    // The pointers came from m_sensors.add() and mean nothing after the clear. A test that plugs
    // in one sensor only would otherwise start with a stale m_right.
    m_left = m_right = nullptr;
    Message::setAnswerTimeScale(1.0);
    Store::drop();
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
    QDir(Helper::instance().getDataPath()).removeRecursively();
    // The data folder is needed by the next test too, and init() does not create it.
    QDir().mkpath(Helper::instance().getDataPath());
}

bool TestTaloSetup::plugBothFeet()
{
    // The left sensor is added first. The controller is made even if a sensor did not come online,
    // so callers have to check the result before they rely on m_left and m_right.
    m_left = m_sensors.add(kLeft);
    m_right = m_sensors.add(kRight);
    m_talo = std::make_unique<SetupControllerTalo>(&m_sensors.rig->scheduler);
    return m_left && m_right;
}

Measurement* TestTaloSetup::measurementWith(TaloKit* kit)
{
    // Takes over the kit: the measurement works on its own copy, and the pointer passed in is dead
    // afterwards. The returned measurement stays owned by m_measurement, until cleanup() or a
    // second call replaces it.
    m_measurement = std::make_unique<Measurement>(nullptr, kMeasurementId);
    m_measurement->createKitForDevice(kit);
    delete kit;
    return m_measurement.get();
}

void TestTaloSetup::footSensorsConfiguredAndStartedOnce_data()
{
    QTest::addColumn<bool>("rawData");
    QTest::newRow("raw data") << true;
    QTest::newRow("ground contact only") << false;
}

void TestTaloSetup::footSensorsConfiguredAndStartedOnce()
{
    QFETCH(bool, rawData);
    QVERIFY(plugBothFeet());
    Measurement* measurement = measurementWith(taloKit(0x7A, Helper::toHex(kLeft), Helper::toHex(kRight)));
    QSignalSpy failed(m_talo.get(), &SetupController::setupFailed);

    // The measurement is checked right after the call, before the test waits for any answer: type,
    // rate, attributes, serials and tracks have to be set by setupTalo() itself and not by the
    // sensors' replies.
    m_talo->setupTalo(measurement, "7", "hill sprint", rawData);
    QCOMPARE(measurement->getMeasurementType(), 3);
    QCOMPARE(measurement->getSamplingRate(), quint16(1000));
    const QVariantMap attributes = measurement->getAttributes();
    QCOMPARE(attributes.value("0").toString(), QStringLiteral("7"));
    QCOMPARE(attributes.value("1").toString(), QStringLiteral("hill sprint"));
    QCOMPARE(measurement->getDeviceSerials(), QList<quint64>({ kLeft, kRight }));
    // The measurement's tracks are compared in ascending order, while the commands switch on 32790
    // before 32789. Without raw data the nine raw tracks are still sent to the sensor, as off, but
    // do not appear in the measurement.
    const QList<quint16> groundContact { 32788, 32789, 32790 };
    const QList<quint16> tracks = rawData ? QList<quint16> { 272, 273, 274, 288, 289, 290, 304, 305, 306 } + groundContact
                                          : groundContact;
    QCOMPARE(measurementTrackIds(measurement, kLeft), tracks);
    QCOMPARE(measurementTrackIds(measurement, kRight), tracks);

    // Both configured, then both started at once by the one start phase.
    const QStringList left = footSequence("ff22", rawData) + QStringList { "SF 6 1" };
    const QStringList right = footSequence("ff00ff", rawData) + QStringList { "SF 6 1" };
    QCOMPARE(waitForCommands(m_left, left.size(), true), left);
    QCOMPARE(waitForCommands(m_right, right.size(), true), right);
    // The command carries the colour as hexadecimal without leading zeros: "ff22" has to be taken
    // as 0x00FF22.
    QCOMPARE(m_left->sensor()->values().colour, 0x00FF22u);
    QCOMPARE(m_right->sensor()->values().state, quint8(SimulatedSensor::StateRecording));
    // The state query follows 500 ms later.
    QCOMPARE(m_talo->refreshTimer().interval(), 500);
    QVERIFY(m_talo->refreshTimer().isActive());

    // Saved by the start phase.
    Measurement stored(nullptr, kMeasurementId);
    QVERIFY(stored.loadFromDisk());
    QCOMPARE(stored.getMeasurementType(), 3);
    QCOMPARE(stored.getDeviceSerials(), QList<quint64>({ kLeft, kRight }));

    // Later idleness starts nothing again.
    QVERIFY(idleAfterStateQueries(*m_talo));
    QVERIFY(idleAfterStateQueries(*m_talo));
    QCOMPARE(recordStarts(m_left), 1);
    QCOMPARE(recordStarts(m_right), 1);
    QCOMPARE(failed.count(), 0);
}

// Calls setupTaloDevice() for a sensor that the kit names neither left nor right. It gets the full
// configuration less the colour, 18 commands, and is still entered in the measurement.
void TestTaloSetup::sensorOfNeitherFootGetsNoColour()
{
    m_left = m_sensors.add(kStranger);
    QVERIFY(m_left);
    m_talo = std::make_unique<SetupControllerTalo>(&m_sensors.rig->scheduler);
    Measurement* measurement = measurementWith(taloKit(0x7B, Helper::toHex(kLeft), Helper::toHex(kRight)));
    // The kit passed to measurementWith() is deleted by now, so the measurement's copy is looked
    // up by id.
    TaloKit* kit = qobject_cast<TaloKit*>(measurement->getKit(0x7B));
    QVERIFY(kit);
    m_talo->setupTaloDevice(measurement, kit, kStranger, true);
    const QStringList expected = footSequence(QString(), true);
    QCOMPARE(waitForCommands(m_left, expected.size(), true), expected);
    QCOMPARE(m_left->sensor()->values().colour, 0u);
    QCOMPARE(measurement->getDeviceSerials(), QList<quint64>({ kStranger }));
}

void TestTaloSetup::badInputSendsNothing_data()
{
    QTest::addColumn<bool>("noMeasurement");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    // The serials of this row are valid, so only the null measurement can cause the failure.
    QTest::newRow("no measurement") << true << Helper::toHex(kLeft) << Helper::toHex(kRight);
    QTest::newRow("kit without sensors") << false << "" << "";
    // Neither text parses: "left foot" is no number at all, and "0x7g02" has a single wrong digit,
    // the g.
    QTest::newRow("serials not hexadecimal") << false << "left foot" << "0x7g02";
}

void TestTaloSetup::badInputSendsNothing()
{
    QFETCH(bool, noMeasurement);
    QFETCH(QString, left);
    QFETCH(QString, right);
    QVERIFY(plugBothFeet());
    Measurement* measurement = noMeasurement ? nullptr : measurementWith(taloKit(0x7C, left, right));
    QSignalSpy failed(m_talo.get(), &SetupController::setupFailed);
    m_talo->setupTalo(measurement, "1", "refused", true);
    // The failure is reported within the call, exactly once although both feet are bad, and
    // nothing was put in the queues.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(m_talo->getNumberOfScheduledMessages(), 0u);
    if (measurement) {
        QCOMPARE(measurement->getDeviceSerials(), QList<quint64>());
        QVERIFY(measurement->getAttributes().value("0").toString().isEmpty());
    }
    // No start is pending either.
    QVERIFY(idleAfterStateQueries(*m_talo));
    QCOMPARE(commandsOf(m_left), kStateQueries);
    QCOMPARE(commandsOf(m_right), kStateQueries);
}

// Three ids in one measurement: 0x71 has a kit of another edition, 0x72 has no kit and 0x73 is the
// only TALO kit. The setup has to step over the first two without failing and still configure the
// third.
void TestTaloSetup::kitIdsOfNoTaloKitAreSkipped()
{
    QVERIFY(plugBothFeet());
    m_measurement = std::make_unique<Measurement>(nullptr, kMeasurementId);
    // An ORVIK kit copied while that edition ran, naming the right foot.
    Helper::instance().setSetting("selectedApp", 0);
    // The copy depends on the edition selected at that moment, so the setting is switched before
    // each createKitForDevice() and has to be back at 3 before the setup runs.
    OrvikKit foreign(0x71);
    foreign.addDevice(m_sensors.rig->devices.getDeviceBySerial(kRight), 1);
    QVERIFY(m_measurement->createKitForDevice(&foreign));
    // Under TALO an ORVIK kit gets no copy: its id is listed without a kit.
    Helper::instance().setSetting("selectedApp", 3);
    OrvikKit missing(0x72);
    QVERIFY(!m_measurement->createKitForDevice(&missing));
    // Only the left foot is named. One empty serial is accepted, unlike the row with both empty in
    // badInputSendsNothing().
    QScopedPointer<TaloKit> athlete(taloKit(0x73, Helper::toHex(kLeft), QString()));
    QVERIFY(m_measurement->createKitForDevice(athlete.data()));
    QCOMPARE(m_measurement->getKitIds(), QList<quint64>({ 0x71, 0x72, 0x73 }));

    QSignalSpy failed(m_talo.get(), &SetupController::setupFailed);
    m_talo->setupTalo(m_measurement.get(), "2", "", false);
    const QStringList left = footSequence("ff22", false) + QStringList { "SF 6 1" };
    QCOMPARE(waitForCommands(m_left, left.size(), true), left);
    // The right sensor is online and named by the ORVIK kit, so it would get commands if that kit
    // were taken for a TALO one.
    QCOMPARE(commandsOf(m_right), QStringList());
    QCOMPARE(m_measurement->getDeviceSerials(), QList<quint64>({ kLeft }));
    QCOMPARE(failed.count(), 0);
}

void TestTaloSetup::refusedCommandNeverStartsRecording()
{
    QVERIFY(plugBothFeet());
    SimulatedSensor::Faults refusal;
    // Refused in the middle of the configuration, after the measurement id and base frequency were
    // taken and before any track is set.
    refusal.refusedTag = "<SetIdleOffTime>";
    refusal.refusalCode = 3;
    m_left->setFaults(refusal);
    Measurement* measurement = measurementWith(taloKit(0x7D, Helper::toHex(kLeft), Helper::toHex(kRight)));
    QSignalSpy failed(m_talo.get(), &SetupController::setupFailed);
    m_talo->setupTalo(measurement, "3", "", true);
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 1, 15000);
    // The idle checks mean something only once the remaining commands have left the queues.
    QTRY_VERIFY(!m_sensors.rig->scheduler.hasPendingMessages());

    // However often the controller is idle afterwards, no sensor is told to record.
    QVERIFY(idleAfterStateQueries(*m_talo));
    QVERIFY(idleAfterStateQueries(*m_talo));
    QCOMPARE(recordStarts(m_left), 0);
    // The right foot refused nothing, yet it must not record either: a refusal calls off the start
    // of both. An unplugged sensor, as in the next test, does not.
    QCOMPARE(recordStarts(m_right), 0);
    QCOMPARE(m_right->sensor()->values().state, quint8(SimulatedSensor::StateIdle));
}

void TestTaloSetup::unpluggedSensorLeavesTheOtherToStart()
{
    QVERIFY(plugBothFeet());
    // The left sensor takes its base frequency and falls silent, then is unplugged.
    m_left->leaveUnanswered("<SetBaseFreq>");
    Measurement* measurement = measurementWith(taloKit(0x7E, Helper::toHex(kLeft), Helper::toHex(kRight)));
    QSignalSpy failed(m_talo.get(), &SetupController::setupFailed);
    m_talo->setupTalo(measurement, "4", "", false);
    // Unplugging waits for this command to arrive, so the loss falls into the running
    // configuration and not before it.
    QTRY_VERIFY(commandsOf(m_left).contains("SetBaseFreq"));
    m_sensors.unplug(m_left);
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 1, 10000);

    // The right foot, fully configured, still starts once the queues ran empty.
    const QStringList right = footSequence("ff00ff", false) + QStringList { "SF 6 1" };
    QCOMPARE(waitForCommands(m_right, right.size(), true), right);
    QCOMPARE(m_right->sensor()->values().state, quint8(SimulatedSensor::StateRecording));
    QCOMPARE(recordStarts(m_left), 0);
}

QTEST_GUILESS_MAIN(TestTaloSetup)
#include "tst_talosetup.moc"
