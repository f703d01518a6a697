// The SOLKA kit setup against simulated sensors on pseudo-terminals: the exact commands each sensor
// of a kit gets for the options of the screen, kits that are skipped, and which kits a failed run
// configures again.
#include "editionkits.h"
#include "helper.h"
#include "measurement.h"
#include "messages/message.h"
#include "movisordevice.h"
#include "ptysensorrig.h"
#include "sensorcommandlog.h"
#include "solkakit.h"
#include "solkakitmodel.h"
#include "store.h"
#include "talokit.h"
#include "testenv.h"
#include "track.h"
#include "trackids.h"
#include "tracklist.h"

#include <QtEndian>
#include <QtTest>

#include <list>

namespace {

constexpr quint64 kHip = 0x5A01;
constexpr quint64 kBackpack = 0x5A02;
// Serves both as the "selectedApp" setting and as the measurement type, so the two agree in these
// tests except where nothingToSetUp() changes the setting for a while.
constexpr int kSolka = 1;

// The refresh sends these at moments that depend on timing. They have to be left out before a test
// can compare a sensor's whole command list for equality.
const QStringList kStateQueries { "GetLastAddr", "GetIsCharging", "GetState", "GetBatVoltage", "GetFeatures" };

// The commands a sensor handled, with the arguments that the setup's options decide; the periodic
// state queries left out.
QStringList setupCommandsOf(const PtySensor* sensor)
{
    // The order of the result is the order in which the sensor handled the commands, so comparing
    // it also checks the sequence.
    QStringList commands;
    for (const PtySensor::Command& command : sensor->handled()) {
        const QString text = describe(command);
        const QByteArray& args = command.second;
        // GetSerial is matched by its raw tag, with the brackets, while the queries are matched by
        // the text that describe() returns.
        if (command.first == "<GetSerial>" || kStateQueries.contains(text))
            continue;
        // Arguments are written out only at the expected length. With any other length the command
        // falls through to its bare name, so a comparison that expects "SetFeatures" with 16 hex
        // digits fails instead of reading a malformed argument. The record times are the exception
        // to hex: they are big-endian seconds printed in decimal, ready to compare with
        // toSecsSinceEpoch().
        if (args.size() == 8 && (text == "SetFeatures" || text == "SetBtleAddr" || text == "SetMeasID"))
            commands << text + " " + QString::fromLatin1(args.toHex());
        else if (args.size() == 4 && (text == "SetHrTimes" || text == "SetDeviceColor"))
            commands << text + " " + QString::fromLatin1(args.toHex());
        else if (args.size() == 4 && (text == "SetRecEnd" || text == "SetRecStart"))
            commands << text + " " + QString::number(qFromBigEndian<quint32>(args.constData()));
        else
            commands << text;
    }
    return commands;
}

// A link that holds the host's bytes back from its sensor until it is opened.
class GatedPeer : public SimBytePeer
{
public:
    // The sensor is not owned and has to outlive any use of the gate. A new gate is closed.
    explicit GatedPeer(SimulatedSensor* sensor)
        : m_sensor(sensor)
    {
        // Answers go straight through to the host. The gate holds back just the direction from
        // host to sensor.
        connect(sensor, &SimBytePeer::send, this, &SimBytePeer::send);
    }
    void receive(const QByteArray& bytes) override
    {
        // New bytes join the end of the held ones before anything is released, so the sensor sees
        // the host's stream in its original order.
        m_held += bytes;
        if (m_open)
            release();
    }
    void open()
    {
        m_open = true;
        release();
    }
    // Bytes that arrive from now on are kept, not dropped, and reach the sensor at the next
    // open().
    void close() { m_open = false; }

private:
    void release()
    {
        // The buffer is copied and emptied before the sensor gets the bytes. If handling them
        // leads back into receive(), the same bytes are not delivered twice.
        const QByteArray bytes = m_held;
        m_held.clear();
        m_sensor->receive(bytes);
    }
    SimulatedSensor* m_sensor;
    QByteArray m_held;
    bool m_open = false;
};

// The order of the fields matters: sequences_data() fills the struct by position. The defaults are
// those of the standard row, with the LEDs on and everything else off.
struct Options
{
    bool wipe = false;
    bool longRun = false;
    bool leds = true;
    bool raw = false;
    bool pressure = false;
};

}
// Has to stand outside the anonymous namespace, because the macro specializes a Qt template that
// lives in the global one. QFETCH and addColumn need it to carry Options through a QVariant.
Q_DECLARE_METATYPE(Options)

class TestSolkaSetup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sequences_data();
    void sequences();
    void kitWithOfflineSensorIsSkipped();
    void nothingToSetUp();
    void refusedCommandConfiguresItsKitAgain();
    void unplugConfiguresItsKitAgain();
    void stopsAndWipesKits();

private:
    // Returns null when the sensor is not online and fully queried in time, so tests check the
    // result first. The first sensor of a test must not be gated.
    PtySensor* addSensor(quint64 serial, const QByteArray& firmware = "200101120000K1MB", bool gated = false);
    // A SOLKA measurement whose window starts in a minute and lasts an hour, with copies of the kits.
    Measurement* makeMeasurement(const QList<SolkaKit*>& kits);
    // Gives the measurement's own copy, whose state the setup changes, and not the kit that was
    // passed to makeMeasurement(). Null if the id belongs to no SOLKA kit.
    SolkaKit* kitIn(Measurement* measurement, quint64 kitId) const;
    static SolkaKit* solkaKit(quint64 id, quint64 hip, quint64 backpack, const QString& belt = "C0FFEE112233",
                              const QString& type = "t2");
    // Waits until the sensors have handled the setup's store command, and a little longer.
    bool waitForStore(const QList<PtySensor*>& sensors);

    TestEnv m_env;
    // Lists, not vectors: the tests and the rig keep pointers to the elements, and a std::list
    // leaves them in place when more are added.
    std::list<PtySensor> m_sensors;
    std::list<GatedPeer> m_gates;
    // Made by the first addSensor() of a test, so there is no rig before that call.
    std::unique_ptr<PtySensorRig> m_rig;
    std::unique_ptr<Measurement> m_measurement;
    // The original kits handed to makeMeasurement(). They are kept here so that cleanup() can
    // delete them.
    QList<SolkaKit*> m_library;
};

void TestSolkaSetup::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.info=false"));
    EditionKits::install();
}

// Settings are put back before each test because nothingToSetUp() changes "selectedApp".
void TestSolkaSetup::init()
{
    Message::setAnswerTimeScale(1.0);
    Helper::instance().setSetting("selectedApp", kSolka);
    Helper::instance().setSetting("ShowAllDeviceTypes", "true");
    Helper::instance().setSetting("Interfaces/DeviceStateRefreshInterval", 0);
}

void TestSolkaSetup::cleanup()
{
    // The kits in the list are deleted by hand, and the list is emptied at once so that the
    // measurement does not go down holding dangling pointers. A test that stopped before
    // makeMeasurement() has no measurement.
    if (m_measurement) {
        qDeleteAll(*m_measurement->getKitList());
        m_measurement->getKitList()->clear();
    }
    m_measurement.reset();
    qDeleteAll(m_library);
    m_library.clear();
    // The rig talks to the sensors and gates through pointers, so it has to go before the lists
    // that hold them.
    m_rig.reset();
    m_sensors.clear();
    m_gates.clear();
    Message::setAnswerTimeScale(1.0);
    Store::drop();
    // Device files written by one test would otherwise be found by the next, which uses the same
    // serials again.
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

PtySensor* TestSolkaSetup::addSensor(quint64 serial, const QByteArray& firmware, bool gated)
{
    m_sensors.emplace_back(serial);
    PtySensor* sensor = &m_sensors.back();
    // Set before the sensor is plugged in, because the host asks for the firmware while connecting
    // and the wait below compares the answer.
    sensor->sim.values().firmware = firmware;
    SimBytePeer* peer = sensor->sensor();
    // The gate is opened at once so that the connection can be made. A test closes it later, when
    // the sensor is already known to the host.
    if (gated) {
        m_gates.emplace_back(sensor->sensor());
        peer = &m_gates.back();
        m_gates.back().open();
    }
    if (!m_rig) {
        m_rig = std::make_unique<PtySensorRig>(sensor->sensor());
        // The first sensor is connected directly and not through a gate, so a gated one gets no
        // terminal here and the method returns null.
        sensor->pty = !gated && m_rig->plugIn() ? &m_rig->server : nullptr;
    } else {
        sensor->pty = m_rig->plugInAnother(peer);
    }
    DeviceManager* devices = &m_rig->devices;
    // Waiting for the online flag alone would be too early. The firmware must have arrived, the
    // address query must have been handled and the scheduler must be empty, or leftovers of the
    // connection would mix with the setup's commands.
    const bool ready = sensor->pty && QTest::qWaitFor([&] {
        MovisorDevice* device = devices->getDeviceBySerial(serial);
        return device && device->isOnline() && device->getFirmware() == QString::fromLatin1(firmware)
                && commandsOf(sensor).contains("GetBtAddr") && !m_rig->scheduler.hasPendingMessages();
    }, 15000);
    // Drops what was logged during connection, so that a test sees just the commands that follow.
    sensor->commands.clear();
    return ready ? sensor : nullptr;
}

SolkaKit* TestSolkaSetup::solkaKit(quint64 id, quint64 hip, quint64 backpack, const QString& belt, const QString& type)
{
    auto* kit = new SolkaKit(id);
    kit->setKitAttribute(SolkaKit::ATTR_KIT_NAME, QStringLiteral("Kit %1").arg(id));
    kit->setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, Helper::toHex(hip));
    // A serial of 0 stands for a kit without a backpack and is stored as empty text, not as the
    // number zero.
    kit->setKitAttribute(SolkaKit::ATTR_BACKPACK_SERIAL, backpack ? Helper::toHex(backpack) : QString());
    kit->setKitAttribute(SolkaKit::ATTR_HR_ADDRESS, belt);
    kit->setKitAttribute(SolkaKit::ATTR_HR_TYPE, type);
    // The setup takes kits in this state. A test that wants a kit passed over changes the state of
    // the measurement's copy afterwards.
    kit->setKitAttribute(SolkaKit::ATTR_KIT_STATE, int(SolkaKit::STATE_CONFIGURED));
    return kit;
}

Measurement* TestSolkaSetup::makeMeasurement(const QList<SolkaKit*>& kits)
{
    // A new id each time: track lists of an earlier measurement are not this one's.
    static quint64 count = 0;
    // The counter is static and runs on through all tests of the process: the first measurement
    // gets 0x5A5A0001, the second 0x5A5A0002.
    m_measurement = std::make_unique<Measurement>(nullptr, 0x5A5A0000 + ++count);
    m_measurement->setMeasurementType(kSolka);
    // Built from whole seconds, because the record times are sent in seconds and compared as such.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 60);
    m_measurement->setStartTime(start);
    m_measurement->setStopTime(start.addSecs(3600));
    QDir().mkpath(m_measurement->dataFolder());
    for (SolkaKit* kit : kits) {
        m_library << kit;
        // Puts a copy into the measurement. From here on the original and the copy have separate
        // states.
        m_measurement->createKitForDevice(kit);
    }
    return m_measurement.get();
}

SolkaKit* TestSolkaSetup::kitIn(Measurement* measurement, quint64 kitId) const
{
    return qobject_cast<SolkaKit*>(measurement->getKit(kitId));
}

bool TestSolkaSetup::waitForStore(const QList<PtySensor*>& sensors)
{
    // StoreSettings ends each sensor's sequence, so once it was handled the commands before it
    // were handled too.
    const bool stored = QTest::qWaitFor([&] {
        for (const PtySensor* sensor : sensors) {
            if (!setupCommandsOf(sensor).contains("StoreSettings"))
                return false;
        }
        return true;
    }, 15000);
    // Gives a surplus command after StoreSettings time to arrive, so that the exact comparison can
    // catch it.
    QTest::qWait(100);
    return stored;
}

void TestSolkaSetup::sequences_data()
{
    QTest::addColumn<Options>("options");
    QTest::addColumn<QByteArray>("hipFirmware");
    QTest::addColumn<QString>("belt");
    QTest::addColumn<QString>("type");
    // What differs from the base sequence: after the track configuration, and at the head.
    QTest::addColumn<QStringList>("backpackHead");
    QTest::addColumn<QStringList>("hipHead");
    QTest::addColumn<QStringList>("hipTracks");

    const QString ledsOn = "SetFeatures ffffffffc0807c02";
    const QString ledsOff = "SetFeatures ffffffffc0802402";
    // The expected values fit a hex text made of the belt address, "000" and the last character of
    // the type: C0FFEE112233 with "t2" gives c0ffee112233 0002. The rows for odd belt types follow
    // from the same rule.
    const QString belt = "SetBtleAddr c0ffee1122330002";
    const QString normal = "SetHrTimes 0a050314";
    // Sent to the hip sensor alone, between the common tracks and the tail. AT 1553 also depends
    // on the firmware stamp, as the two stamp rows show.
    const QStringList heartRate { belt, normal, "AT 1552 0 1 0", "AT 1553 0 1 0" };
    Options standard;
    QTest::newRow("status LEDs on, normal belt policy") << standard << QByteArray("200101120000K1MB") << "C0FFEE112233" << "t2"
            << QStringList { "SetDeviceColor 00ffa600", ledsOn } << QStringList { "SetDeviceColor 001f8fff", ledsOn }
            << heartRate;
    // By position: wipe and long run on, LEDs off, raw data and pressure on.
    Options all { true, true, false, true, true };
    // Wiping adds DelMeas to both heads, the long run changes SetHrTimes, and pressure adds tracks
    // 528 and 529 on the hip. Raw data shows in no column here, since sequences() works it into
    // the common tracks.
    QTest::newRow("wipe, long run, raw data, pressure, LEDs off") << all << QByteArray("200101120000K1MB") << "C0FFEE112233" << "t2"
            << QStringList { "SetDeviceColor 00ffa600", ledsOff, "DelMeas" }
            << QStringList { "SetDeviceColor 001f8fff", ledsOff, "DelMeas" }
            << QStringList { belt, "SetHrTimes 3c027814", "AT 1552 0 1 0", "AT 1553 0 1 0", "AT 528 128 1 0", "AT 529 128 1 0" };
    // The limit itself is not enough: a firmware stamp of 180926000000 goes without track 1553,
    // and the next row, one higher, gets it.
    QTest::newRow("RR stamp equal") << standard << QByteArray("180926000000K1MB") << "C0FFEE112233" << "t2"
            << QStringList { "SetDeviceColor 00ffa600", ledsOn } << QStringList { "SetDeviceColor 001f8fff", ledsOn }
            << QStringList { belt, normal, "AT 1552 0 1 0" };
    QTest::newRow("RR stamp one above") << standard << QByteArray("180926000001K1MB") << "C0FFEE112233" << "t2"
            << QStringList { "SetDeviceColor 00ffa600", ledsOn } << QStringList { "SetDeviceColor 001f8fff", ledsOn }
            << heartRate;
    Options pressure;
    pressure.pressure = true;
    // An empty address drops the belt, its times and both heart rate tracks, while the pressure
    // tracks do not depend on the belt.
    QTest::newRow("no belt address, pressure") << pressure << QByteArray("200101120000K1MB") << "" << "t2"
            << QStringList { "SetDeviceColor 00ffa600", ledsOn } << QStringList { "SetDeviceColor 001f8fff", ledsOn }
            << QStringList { "AT 528 128 1 0", "AT 529 128 1 0" };
    // The text would end in "000x", which is no hex number. The address is then sent as all zeros,
    // and the times and tracks still follow.
    QTest::newRow("belt type ending in x") << standard << QByteArray("200101120000K1MB") << "C0FFEE112233" << "tx"
            << QStringList { "SetDeviceColor 00ffa600", ledsOn } << QStringList { "SetDeviceColor 001f8fff", ledsOn }
            << QStringList { "SetBtleAddr 0000000000000000", normal, "AT 1552 0 1 0", "AT 1553 0 1 0" };
    // Without a last character the text has just 15 digits, c0ffee112233000, and one zero is put
    // in front to fill 16. The address therefore sits one digit further right than in the other
    // rows.
    QTest::newRow("empty belt type") << standard << QByteArray("200101120000K1MB") << "C0FFEE112233" << ""
            << QStringList { "SetDeviceColor 00ffa600", ledsOn } << QStringList { "SetDeviceColor 001f8fff", ledsOn }
            << QStringList { "SetBtleAddr 0c0ffee112233000", normal, "AT 1552 0 1 0", "AT 1553 0 1 0" };
}

void TestSolkaSetup::sequences()
{
    QFETCH(Options, options);
    QFETCH(QByteArray, hipFirmware);
    QFETCH(QString, belt);
    QFETCH(QString, type);
    QFETCH(QStringList, backpackHead);
    QFETCH(QStringList, hipHead);
    QFETCH(QStringList, hipTracks);
    PtySensor* hip = addSensor(kHip, hipFirmware);
    PtySensor* backpack = addSensor(kBackpack);
    QVERIFY(hip && backpack);
    Measurement* measurement = makeMeasurement({ solkaKit(0x71, kHip, kBackpack, belt, type) });
    SolkaKit* kit = kitIn(measurement, 0x71);
    // Attached after the kit was made, so it counts just the change that the setup causes.
    QSignalSpy states(kit, &Kit::kitStateChanged);
    const bool badBelt = type.endsWith('x');
    // The message gives the kit id in decimal: 0x71 is 113. The test also fails if the message
    // does not come.
    if (badBelt)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Kit 113: the belt address is no hexadecimal number"));
    m_rig->setup.setupSOLKA(measurement, options.wipe, options.longRun, options.leds, options.raw, options.pressure);
    // Checked before any event loop runs: the kit counts as initialized as soon as the commands
    // are queued, not when the sensors have answered.
    QCOMPARE(states.count(), 1);
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_INITIALIZED));
    QVERIFY(waitForStore({ hip, backpack }));
    // Every command answered: the run is over.
    QTRY_VERIFY(!m_rig->setup.isKitRunInProgress());

    // Raw data does not add commands. It turns the third number of tracks 272 to 274 from 0 to 1,
    // on both sensors.
    const QString raw = options.raw ? "1" : "0";
    // Eight bytes as 16 lower-case hex digits, in the form setupCommandsOf() writes: id 0x5A5A0001
    // becomes 000000005a5a0001.
    const QString id = QStringLiteral("SetMeasID %1").arg(measurement->getId(), 16, 16, QLatin1Char('0'));
    const QStringList tracks { "ResetTracks", id, "SetPowerMan", "AT 272 1 " + raw + " 2", "AT 273 1 " + raw + " 2",
                               "AT 274 1 " + raw + " 2", "AT 32970 1 1 0", "AT 32973 1 1 0" };
    const QStringList tail { "SetInactVal", "SetMotionIRQ", "SetTime", "SF 16 1",
                             "SetRecEnd " + QString::number(measurement->getStopTime().toSecsSinceEpoch()),
                             "SetRecStart " + QString::number(measurement->getStartTime().toSecsSinceEpoch()),
                             "StoreSettings" };
    // The lists are compared whole, so a missing, surplus or misplaced command fails the row.
    QCOMPARE(setupCommandsOf(backpack), backpackHead + tracks + tail);
    QCOMPARE(setupCommandsOf(hip), hipHead + tracks + hipTracks + tail);
    // The backpack's commands were queued first.
    QCOMPARE(backpack->sim.values().colour, 0xFFA600u);
    QCOMPARE(hip->sim.values().inactivity, 0x000400B4u);
    QCOMPARE(hip->sim.values().motionIrq, 0x00308003u);
    // The difference is taken signed, so that a sensor clock behind the host's does not wrap
    // round. The 5 seconds cover the time between sending and checking.
    QVERIFY(qAbs(qint64(hip->sim.values().time) - QDateTime::currentSecsSinceEpoch()) <= 5);

    const QList<quint64> serials = measurement->getDeviceSerials();
    // Compared as sets, since the order of the serials does not matter here.
    QCOMPARE(QSet<quint64>(serials.begin(), serials.end()), (QSet<quint64> { kBackpack, kHip }));
    // Visible tracks are in the measurement; raw acceleration only when asked for.
    auto hasTrack = [measurement](quint64 serial, quint16 trackId) {
        // There may be no track list for a serial, so it is tested before use.
        TrackList* list = measurement->findDeviceTrackList(serial);
        return list && list->getTrack(trackId, false);
    };
    QVERIFY(hasTrack(kHip, TrackIds::DSP_SOLKA_STEPS_TARGET));
    QVERIFY(hasTrack(kBackpack, TrackIds::DSP_SOLKA_COUNTS_X_TARGET));
    QCOMPARE(hasTrack(kBackpack, TrackIds::MPU9250_ACC_X_RAW), options.raw);
    QCOMPARE(hasTrack(kHip, TrackIds::MS5637_PRESS), options.pressure);
    QVERIFY(!hasTrack(kBackpack, TrackIds::MS5637_PRESS));
    // Depends on whether there is an address text, not on whether it can be read: the row with
    // type "tx" still has the heart rate track.
    QCOMPARE(hasTrack(kHip, TrackIds::BLE_HEARTRATE), !belt.isEmpty());
    QVERIFY(!hasTrack(kBackpack, TrackIds::BLE_HEARTRATE));
}

void TestSolkaSetup::kitWithOfflineSensorIsSkipped()
{
    PtySensor* hip = addSensor(kHip);
    PtySensor* backpack = addSensor(kBackpack);
    // Kit 0x73 uses a sensor that is online as its hip and a serial that no simulated sensor has
    // as its backpack.
    QVERIFY(hip && backpack);
    // The second kit's backpack sensor is not there; a kit without a backpack is set up alone.
    Measurement* measurement = makeMeasurement({ solkaKit(0x72, kHip, 0), solkaKit(0x73, kBackpack, 0x5A99) });
    m_rig->setup.setupSOLKA(measurement, false, false, true, false, false);
    QVERIFY(waitForStore({ hip }));
    // The skipped kit sends no command to wait for, so the test allows time for one that should
    // not come.
    QTest::qWait(200);
    QCOMPARE(kitIn(measurement, 0x72)->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_INITIALIZED));
    QCOMPARE(kitIn(measurement, 0x73)->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_CONFIGURED));
    // One absent sensor rules out the whole kit: its other sensor is online and still gets
    // nothing, nor does its serial enter the measurement.
    QCOMPARE(setupCommandsOf(backpack), QStringList());
    QCOMPARE(measurement->getDeviceSerials(), QList<quint64> { kHip });
}

void TestSolkaSetup::nothingToSetUp()
{
    PtySensor* hip = addSensor(kHip);
    QVERIFY(hip);
    Measurement* measurement = makeMeasurement({ solkaKit(0x74, kHip, 0) });
    // A running kit is passed over, which leaves this measurement with no kit to configure.
    kitIn(measurement, 0x74)->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_RUNNING);
    // Ids that name a kit of another edition, or no kit at all, are skipped.
    Helper::instance().setSetting("selectedApp", 3);
    std::unique_ptr<TaloKit> talo(new TaloKit(0x7a));
    QVERIFY(measurement->createKitForDevice(talo.get()));
    Helper::instance().setSetting("selectedApp", 2);
    std::unique_ptr<TaloKit> none(new TaloKit(0x7b));
    QVERIFY(!measurement->createKitForDevice(none.get()));
    Helper::instance().setSetting("selectedApp", kSolka);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Kit 7a of measurement .* is no SOLKA kit"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Kit with id  7b  not found"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Kit 7b of measurement .* is no SOLKA kit"));
    const QString file = measurement->getAbsoluteFileName();
    // Removed first, so that finding the file later proves that the setup wrote it.
    QFile::remove(file);
    SetupController& setup = m_rig->setup;
    // When the sensor is first asked for its state, counted from the setup's return (the refresh
    // timer started within it).
    qint64 firstQuery = -1;
    QElapsedTimer clock;
    // Context of the connection below. It is declared after the clock and the result, so it is
    // destroyed before them, and the lambda is disconnected while what it captured still exists.
    QObject watch;
    connect(hip->sensor(), &SimulatedSensor::commandHandled, &watch, [&](const QByteArray& tag) {
        if (tag == "<GetState>" && firstQuery < 0)
            firstQuery = clock.elapsed();
    });
    setup.setupSOLKA(measurement, false, false, true, false, false);
    clock.start();
    QCOMPARE(setup.getNumberOfScheduledMessages(), 0u);
    QCOMPARE(setup.refreshTimer().interval(), SetupController::SolkaSetupRefreshInterval);
    QVERIFY(setup.refreshTimer().isActive());
    QVERIFY(!setup.isKitRunInProgress());
    QTRY_VERIFY(QFile::exists(file));
    // The periodic queries come back: the first after 3000 ms (less a coarse timer's slack), not before.
    QTRY_VERIFY_WITH_TIMEOUT(firstQuery >= 0, 30000);
    // With the interval of 3000 ms, a first query earlier than 2500 ms after the return fails.
    QVERIFY2(firstQuery >= SetupController::SolkaSetupRefreshInterval - 500, qPrintable(QString::number(firstQuery)));
    QVERIFY(commandsOf(hip).contains("GetState"));
    QCOMPARE(setupCommandsOf(hip), QStringList());
}

void TestSolkaSetup::refusedCommandConfiguresItsKitAgain()
{
    PtySensor* hipA = addSensor(kHip);
    PtySensor* backpackA = addSensor(kBackpack);
    // Gated, and therefore not added first. The default firmware is repeated here just to reach
    // the third argument.
    PtySensor* hipB = addSensor(0x5B01, "200101120000K1MB", true);
    PtySensor* backpackB = addSensor(0x5B02);
    QVERIFY(hipA && backpackA && hipB && backpackB);
    GatedPeer* gate = &m_gates.back();
    Measurement* measurement = makeMeasurement({ solkaKit(0x75, kHip, kBackpack), solkaKit(0x76, 0x5B01, 0x5B02) });
    // Kit B's hip sensor is silent until kit A has stored its settings, then refuses to store.
    gate->close();
    SimulatedSensor::Faults refusal;
    // The sensor accepts the rest of its sequence and refuses the last command, so the failure
    // comes at the very end of the run.
    refusal.refusedTag = "<StoreSettings>";
    refusal.refusalCode = -2;
    hipB->setFaults(refusal);
    QSignalSpy failed(&m_rig->setup, &SetupController::setupFailed);
    m_rig->setup.setupSOLKA(measurement, false, false, true, false, false);
    QVERIFY(m_rig->setup.isKitRunInProgress());
    QVERIFY(waitForStore({ hipA, backpackA, backpackB }));
    // Shows that the gate held: the other three sensors are finished while this one has not seen a
    // single command.
    QVERIFY(commandsOf(hipB).isEmpty());
    gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
    QCOMPARE(kitIn(measurement, 0x75)->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_INITIALIZED));
    // Kit B's backpack stored its settings without trouble, but one refusing sensor is enough to
    // set the whole kit back.
    QCOMPARE(kitIn(measurement, 0x76)->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_CONFIGURED));
    QVERIFY(!m_rig->setup.isKitRunInProgress());
    // A failure after the run changes no kit.
    m_rig->setup.storeSettings(Helper::toHex(0x5B01));
    QTRY_COMPARE(failed.count(), 2);
    QCOMPARE(kitIn(measurement, 0x75)->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_INITIALIZED));
}

void TestSolkaSetup::unplugConfiguresItsKitAgain()
{
    PtySensor* hipA = addSensor(kHip);
    PtySensor* backpackA = addSensor(kBackpack);
    PtySensor* hipB = addSensor(0x5B01);
    PtySensor* backpackB = addSensor(0x5B02);
    QVERIFY(hipA && backpackA && hipB && backpackB);
    Measurement* measurement = makeMeasurement({ solkaKit(0x77, kHip, kBackpack), solkaKit(0x78, 0x5B01, 0x5B02) });
    // The sensor logs the command and stays silent, which keeps its setup unfinished until the
    // unplug.
    backpackB->leaveUnanswered("<AddTrack>");
    QSignalSpy failed(&m_rig->setup, &SetupController::setupFailed);
    m_rig->setup.setupSOLKA(measurement, false, false, true, false, false);
    // This is the first track command of the sequence, so the unplug falls in the middle of the
    // setup and not before or after it.
    QTRY_VERIFY(commandsOf(backpackB).contains("AT 272 1 0 2"));
    m_rig->unplug(*backpackB->pty);
    // At least one, because more than one message for the lost sensor may fail.
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 1, 15000);
    // The hip sensor of the broken kit is still served to the end, although its kit is set back.
    QVERIFY(waitForStore({ hipA, backpackA, hipB }));
    QTRY_VERIFY(!m_rig->setup.isKitRunInProgress());
    // The kit whose sensor went before its setup was answered is configured again, so that the next
    // setup takes it; the other kit stays set up.
    QCOMPARE(kitIn(measurement, 0x77)->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_INITIALIZED));
    QCOMPARE(kitIn(measurement, 0x78)->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_CONFIGURED));
}

void TestSolkaSetup::stopsAndWipesKits()
{
    PtySensor* hipA = addSensor(kHip);
    PtySensor* hipB = addSensor(0x5B01);
    QVERIFY(hipA && hipB);
    Measurement* measurement = makeMeasurement({ solkaKit(0x79, kHip, 0), solkaKit(0x7a, 0x5B01, 0) });
    SolkaKit* running = kitIn(measurement, 0x79);
    // Just the first kit is marked running. The second stays configured, even though its sensor
    // records too.
    running->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_RUNNING);
    // Both sensors record, as the host learns from their states.
    for (PtySensor* sensor : { hipA, hipB }) {
        sensor->sim.values().state = SimulatedSensor::StateRecording;
        m_rig->setup.requestDeviceState(sensor->sim.values().serial);
    }
    QTRY_VERIFY(m_rig->devices.getDeviceBySerial(kHip)->getDeviceState() == MovisorDevice::STATE_RUNNING
                && m_rig->devices.getDeviceBySerial(0x5B01)->getDeviceState() == MovisorDevice::STATE_RUNNING);
    // Empties the logs after the state requests, so that the comparisons below see the stop
    // commands alone.
    hipA->commands.clear();
    hipB->commands.clear();

    // Only the running kit is stopped.
    m_rig->setup.stopSOLKARecording(measurement);
    QTRY_COMPARE(setupCommandsOf(hipA), (QStringList { "SF 16 0", "SF 6 0" }));
    QCOMPARE(setupCommandsOf(hipB), QStringList());
    // Kits configured in this measurement still record for another one: they are stopped.
    SolkaKitModel model(nullptr, nullptr, true);
    model.loadKitsForMeasurement(measurement);
    // The kit is marked running again so that this call has a kit to leave alone. Its sensor must
    // get nothing, as checked below.
    kitIn(measurement, 0x79)->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_RUNNING);
    hipA->commands.clear();
    m_rig->setup.stopRunningSolkaKitsOtherMeasurement(measurement, &model);
    QTRY_COMPARE(setupCommandsOf(hipB), (QStringList { "SF 16 0", "SF 6 0" }));
    QCOMPARE(setupCommandsOf(hipA), QStringList());
    // The memory of the selected kits is wiped.
    hipB->commands.clear();
    // Selection decides here, not the kit's state: the sensor of the other kit must keep its
    // memory.
    model.getKitById(0x79)->setSelected(true);
    m_rig->setup.deleteSelectedSolkaKitsMemory(&model);
    QTRY_COMPARE(setupCommandsOf(hipA), QStringList { "DelMeas" });
    QCOMPARE(setupCommandsOf(hipB), QStringList());
    // Called while the kits still exist, since cleanup() deletes them after the model has gone.
    model.clearKitsInMeasurementList();
}

// Runs with an event loop but without a GUI. The moc file is included below because the class with
// Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestSolkaSetup)
#include "tst_solkasetup.moc"
