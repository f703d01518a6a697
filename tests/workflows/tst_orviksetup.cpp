// The ORVIK setup against simulated sensors on pseudo-terminals, found by the USB scan: how each
// option set and frequency configures a sensor, the feature word built on the sensor's own, the
// start at once or on time, the kit that the measurement gets, and bad input.
#include "editionkits.h"
#include "helper.h"
#include "measurement.h"
#include "orvikkit.h"
#include "orvikkitmodel.h"
#include "setupcontrollerorvik.h"
#include "setupsensors.h"
#include "store.h"
#include "testenv.h"

#include <QtTest>

namespace {

// Runs the setup controller against simulated sensors and compares the exact commands each sensor
// receives, in order, with lists built from data rows. Each test first plugs its sensors, which
// also creates the controller, then calls setup() with option letters and reads the sensors'
// command logs. Results on the host side, namely the measurement, the saved files and the kits,
// are checked beside the commands. Sensors, controller and measurement belong to the fixture and
// are torn down after every data row.
constexpr quint64 kFirst = 0x0B01;
constexpr quint64 kSecond = 0x0B02;
// Printed as hex without a leading zero, so the commands carry "b1000".
constexpr quint64 kMeasurementId = 0x0B1000;

// The options of the screen, as letters: a accelerometer, g gyroscope, m magnetometer, 6 and 9 the
// quaternions, p pressure, t temperature, h high sensitivity, w wipe, s sync, l LEDs disabled.
struct Options
{
    // Explicit, so a bare string can't slip into setup() as an option set.
    explicit Options(const QString& letters)
        : text(letters)
    {
    }
    // Case-sensitive, and unknown letters are ignored: a mistyped letter in a row silently tests
    // fewer options.
    bool has(char letter) const { return text.contains(QLatin1Char(letter)); }
    QString text;
};

// The booleans are positional, so their order must follow setupOrvik() exactly; a swap would still
// compile. Returns the kit id as hex text, or an empty string when the setup was refused.
QString setup(SetupControllerOrvik& orvik, Measurement* measurement, const Options& o, ushort frequency)
{
    return orvik.setupOrvik(measurement, o.has('a'), o.has('g'), o.has('m'), o.has('6'), o.has('9'), o.has('p'),
                            o.has('t'), o.has('h'), o.has('w'), o.has('s'), o.has('l'), frequency);
}

QString measurementIdText()
{
    return QString::number(kMeasurementId, 16);
}

// The three axes from the first track id.
QStringList axes(int first, int downSampling, int visible, int config)
{
    // Gives three commands with consecutive ids: axes(272, 2, 1, 2) yields "AT 272 2 1 2", "AT 273
    // 2 1 2" and "AT 274 2 1 2".
    QStringList tracks;
    for (int axis = 0; axis < 3; ++axis)
        tracks << QStringLiteral("AT %1 %2 %3 %4").arg(first + axis).arg(downSampling).arg(visible).arg(config);
    return tracks;
}

// The ids of the visible tracks among configured ones, sorted.
QList<quint16> visibleTracks(const QStringList& tracks)
{
    // Splitting "AT 272 2 1 2" puts the id at index 1 and the visible flag at index 3. Hidden
    // tracks are sent to the sensor but are not expected in the measurement, hence the filter.
    QList<quint16> ids;
    for (const QString& track : tracks) {
        const QStringList parts = track.split(' ');
        if (parts.value(3) == QLatin1String("1"))
            ids << quint16(parts.value(1).toUInt());
    }
    // Pressure and temperature are configured as 528, 530, 529, so command order is not id order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Takes a copy to sort, for comparisons where the order of the serials doesn't matter.
QList<quint64> sorted(QList<quint64> serials)
{
    std::sort(serials.begin(), serials.end());
    return serials;
}

}

class TestOrvikSetup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void optionsConfigureTheSensor_data();
    void optionsConfigureTheSensor();
    void featureWordKeepsTheSensorsOwnBits_data();
    void featureWordKeepsTheSensorsOwnBits();
    void startPhase_data();
    void startPhase();
    void badInputSendsNothing_data();
    void badInputSendsNothing();

private:
    // The sensors online and the controller made; false when one did not come online.
    bool plug(const QList<quint64>& serials);
    Measurement* newMeasurement();

    // Declared first and so destroyed last, after everything that may still use its folders.
    TestEnv m_env;
    SetupSensors m_sensors;
    // Raw pointers obtained from m_sensors, valid only until that is cleared. They keep the order
    // of the serials given to plug().
    QList<PtySensor*> m_plugged;
    // Holds a pointer to the scheduler of m_sensors' rig, so it must go before the sensors do.
    std::unique_ptr<SetupControllerOrvik> m_orvik;
    std::unique_ptr<Measurement> m_measurement;
};

void TestOrvikSetup::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.info=false"));
    EditionKits::install();
}

// Runs before every data row. The folders are made again here because cleanup() removes them.
void TestOrvikSetup::init()
{
    Message::setAnswerTimeScale(1.0);
    Helper::instance().setSetting("selectedApp", 0);
    Helper::instance().setSetting("ShowAllDeviceTypes", "true");
    // No periodic queries in between the commands compared.
    Helper::instance().setSetting("Interfaces/DeviceStateRefreshInterval", 0);
    QDir().mkpath(Helper::instance().getDataPath());
    QDir().mkpath(Helper::instance().getKitsPath());
}

void TestOrvikSetup::cleanup()
{
    // The controller goes first, while the measurement and the scheduler it was given still exist.
    m_orvik.reset();
    m_measurement.reset();
    m_sensors.clear();
    m_plugged.clear();
    Store::drop();
    // Kits and measurements left on disk would leak into the next row, where
    // badInputSendsNothing() expects an empty kits folder.
    for (const QString& folder : { m_env.storageRoot() + "Devices/", Helper::instance().getDataPath(),
                                   Helper::instance().getKitsPath() })
        QDir(folder).removeRecursively();
}

bool TestOrvikSetup::plug(const QList<quint64>& serials)
{
    // A sensor that failed to come online is stored as null. The check waits until the end, so
    // callers must stop on false before they touch m_plugged.
    for (quint64 serial : serials)
        m_plugged << m_sensors.add(serial);
    m_orvik = std::make_unique<SetupControllerOrvik>(&m_sensors.rig->scheduler);
    return !m_plugged.contains(nullptr);
}

Measurement* TestOrvikSetup::newMeasurement()
{
    // The fixture keeps ownership, and a second call would destroy the measurement handed out
    // before.
    m_measurement = std::make_unique<Measurement>(nullptr, kMeasurementId);
    // A marker value: a successful setup changes the type to 0, while a refused one must leave 3.
    m_measurement->setMeasurementType(3);
    return m_measurement.get();
}

void TestOrvikSetup::optionsConfigureTheSensor_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("base");
    QTest::addColumn<QStringList>("tracks");
    // At 10 Hz the base stays at 20, so accelerometer and gyroscope divide by 2 (20 / 2 = 10). The
    // magnetometer is expected with 0 here.
    QTest::newRow("10 Hz") << "agm" << 10 << 20 << axes(272, 2, 1, 2) + axes(288, 2, 1, 2) + axes(304, 0, 1, 2);
    // 20 / 19 is cut to 1, so the base is still 20 although 19 Hz was asked for.
    QTest::newRow("19 Hz") << "a" << 19 << 20 << axes(272, 1, 1, 2);
    // The magnetometer's divisor follows the base over 100: 1000 / 100 = 10.
    QTest::newRow("1000 Hz, high sensitivity")
            << "agmh" << 1000 << 1000 << axes(272, 0, 1, 1) + axes(288, 0, 1, 1) + axes(304, 10, 1, 1);
    QTest::newRow("200 Hz, high sensitivity") << "ah" << 200 << 200 << axes(272, 0, 1, 0);
    QTest::newRow("201 Hz") << "g" << 201 << 201 << axes(288, 0, 1, 4);
    QTest::newRow("100 Hz") << "m" << 100 << 100 << axes(304, 0, 1, 2);
    // One above the previous row: 101 / 100 is rounded up to 2, where 100 Hz still gives 0.
    QTest::newRow("101 Hz") << "m" << 101 << 101 << axes(304, 2, 1, 2);
    // The largest value a ushort holds; 65535 / 100 rounds up to 656, so nothing may overflow on
    // the way.
    QTest::newRow("65535 Hz") << "m" << 65535 << 65535 << axes(304, 656, 1, 4);
    // Accelerometer and gyroscope are configured too, but with visible 0, so the measurement lists
    // track 320 alone.
    QTest::newRow("6-axis quaternions only")
            << "6" << 200 << 200 << axes(272, 0, 0, 3) + axes(288, 0, 0, 3) + QStringList { "AT 320 0 1 3" };
    // Asking for the accelerometer as well turns its axes visible, while gyroscope and
    // magnetometer stay hidden. The measurement then lists 272, 273, 274 and 321.
    QTest::newRow("9-axis quaternions with the accelerometer")
            << "a9" << 200 << 200
            << axes(272, 0, 1, 5) + axes(288, 0, 0, 5) + axes(304, 0, 0, 5) + QStringList { "AT 321 0 1 5" };
    QTest::newRow("pressure and temperature")
            << "pt" << 50 << 50 << QStringList { "AT 528 50 1 0", "AT 530 50 1 0", "AT 529 50 1 0" };
    QTest::newRow("wiped") << "aw" << 25 << 25 << axes(272, 0, 1, 2);
}

void TestOrvikSetup::optionsConfigureTheSensor()
{
    QFETCH(QString, options);
    QFETCH(int, frequency);
    QFETCH(int, base);
    QFETCH(QStringList, tracks);
    QVERIFY(plug({ kFirst }));
    Measurement* measurement = newMeasurement();
    // Attached before the setup, so that a failure reported during the call is counted as well.
    QSignalSpy failed(m_orvik.get(), &SetupController::setupFailed);
    QVERIFY(!setup(*m_orvik, measurement, Options(options), ushort(frequency)).isEmpty());
    QCOMPARE(measurement->getMeasurementType(), 0);
    // The measurement keeps the requested rate, not the base: 10 in the first row, although the
    // sensor runs at base 20.
    QCOMPARE(measurement->getSamplingRate(), quint16(frequency));
    QCOMPARE(measurement->getDeviceSerials(), QList<quint64>({ kFirst }));
    QCOMPARE(measurementTrackIds(measurement, kFirst), visibleTracks(tracks));

    // The order is part of the test. A wipe adds its command between the reset of the tracks and
    // the base frequency.
    QStringList expected { "SetFeatures 40007800", "ResetTracks" };
    if (Options(options).has('w'))
        expected << "DelMeas";
    expected << "SetBaseFreq " + QString::number(base);
    expected += tracks;
    expected << "SetMeasID " + measurementIdText() << "SetTime";
    // Started at once: no stop time lies after the start.
    expected << "SF 6 1" << "StoreSettings";
    expected += kStateQueries;
    // Whole lists are compared, so a missing, extra or misplaced command fails.
    QCOMPARE(waitForCommands(m_plugged.first(), expected.size(), true), expected);
    QCOMPARE(failed.count(), 0);
    // Shows that the simulated sensor took the value over, not just that the command was sent.
    QCOMPARE(m_plugged.first()->sensor()->values().baseFrequency, quint16(base));
}

void TestOrvikSetup::featureWordKeepsTheSensorsOwnBits_data()
{
    QTest::addColumn<quint64>("current");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("word");
    // Of all the bits set, just 1 and 19 survive: 0x40007800 + 0x00080000 + 0x2 = 0x40087802.
    QTest::newRow("bits 1 and 19 set") << quint64(0xFFFFFFFF) << "" << "40087802";
    // Disabling the LEDs drops 0x7800 and sync adds 0x20000000, so 0x40007800 becomes 0x60000000.
    QTest::newRow("bits 1 and 19 unset, LEDs disabled, sync") << quint64(0xFFF7FFFD) << "ls" << "60000000";
    QTest::newRow("bit 19 only, sync") << quint64(0x00080000) << "s" << "60087800";
    QTest::newRow("bit 1 only, LEDs disabled") << quint64(0x00000002) << "l" << "40000002";
}

void TestOrvikSetup::featureWordKeepsTheSensorsOwnBits()
{
    QFETCH(quint64, current);
    QFETCH(QString, options);
    QFETCH(QString, word);
    QVERIFY(plug({ kFirst }));
    PtySensor* sensor = m_plugged.first();
    // The host learns the sensor's word from a state query.
    sensor->sensor()->values().features = current;
    QVERIFY(idleAfterStateQueries(*m_orvik));
    // Makes sure the host holds the new word before the setup builds on it; otherwise the rows
    // would test a stale value.
    QCOMPARE(m_sensors.rig->devices.getDeviceBySerial(kFirst)->getDeviceFeatures(), current);
    // Drops the queries logged so far, so that the first command found below comes from the setup.
    sensor->commands.clear();

    QVERIFY(!setup(*m_orvik, newMeasurement(), Options("a" + options), 100).isEmpty());
    // value(0) gives an empty string when nothing arrived, so the test fails on the comparison
    // instead of reading out of range.
    QCOMPARE(waitForCommands(sensor, 1, true).value(0), "SetFeatures " + word);
}

void TestOrvikSetup::startPhase_data()
{
    // Both columns are seconds relative to now, not to each other: 60 and -60 put start and stop
    // at the same second, 60 and -120 put the stop 60 seconds before the start.
    QTest::addColumn<int>("startAgo");
    QTest::addColumn<int>("stopIn");
    QTest::addColumn<bool>("onTime");
    QTest::newRow("no times") << 0 << 0 << false;
    QTest::newRow("stop at the start") << 60 << -60 << false;
    QTest::newRow("stop before the start") << 60 << -120 << false;
    QTest::newRow("start in the past, stop after it") << 60 << 600 << true;
}

void TestOrvikSetup::startPhase()
{
    QFETCH(int, startAgo);
    QFETCH(int, stopIn);
    QFETCH(bool, onTime);
    QVERIFY(plug({ kFirst, kSecond }));
    Measurement* measurement = newMeasurement();
    // Read once, so the times set on the measurement and those in the expected commands agree to
    // the second.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 start = now - startAgo;
    const qint64 stop = now + stopIn;
    // A startAgo of 0 stands for "no times": the measurement's start and stop are left untouched.
    if (startAgo != 0) {
        measurement->setStartTime(QDateTime::fromSecsSinceEpoch(start));
        measurement->setStopTime(QDateTime::fromSecsSinceEpoch(stop));
    }
    QSignalSpy failed(m_orvik.get(), &SetupController::setupFailed);
    const QString kitId = setup(*m_orvik, measurement, Options("a"), 100);

    const QStringList configuration = QStringList { "SetFeatures 40007800", "ResetTracks", "SetBaseFreq 100" }
            + axes(272, 0, 1, 2) + QStringList { "SetMeasID " + measurementIdText(), "SetTime" };
    // On time, the end is expected before the start, and the immediate start command must not
    // appear at all.
    const QStringList starts = onTime ? QStringList { "SF 16 1", "SetRecEnd " + QString::number(stop),
                                                      "SetRecStart " + QString::number(start) }
                                      : QStringList { "SF 6 1" };
    const QStringList expected = configuration + starts + QStringList { "StoreSettings" } + kStateQueries;
    // Each sensor must get the full sequence itself; the controller handles both in one setup.
    for (PtySensor* sensor : qAsConst(m_plugged))
        QCOMPARE(waitForCommands(sensor, expected.size(), true), expected);
    QCOMPARE(failed.count(), 0);
    QVERIFY(idleAfterStateQueries(*m_orvik));
    for (PtySensor* sensor : qAsConst(m_plugged)) {
        // Counted after the controller has gone idle, so a late or repeated immediate start shows
        // up too.
        QCOMPARE(commandsOf(sensor).count("SF 6 1"), onTime ? 0 : 1);
        // Inside its window a sensor on time records as well.
        QTRY_COMPARE(sensor->sensor()->values().state, quint8(SimulatedSensor::StateRecording));
        QCOMPARE(sensor->sensor()->values().measurementId, kMeasurementId);
    }

    // The measurement is saved with its sensors.
    Measurement stored(nullptr, kMeasurementId);
    // A second object with the same id reads the files, so values held just in memory can't
    // satisfy the checks.
    QVERIFY(stored.loadFromDisk());
    QCOMPARE(stored.getDeviceSerials(), QList<quint64>({ kFirst, kSecond }));
    QCOMPARE(stored.getSamplingRate(), quint16(100));

    // The returned id is the measurement's copy of the new kit, holding both sensors.
    OrvikKitModel inMeasurement(nullptr, nullptr, true);
    inMeasurement.loadKitsForMeasurement(measurement);
    Kit* copy = inMeasurement.getKitById(Helper::hexToQuint64(kitId));
    // Stops here when the kit is not found, before the pointer is used.
    QVERIFY(copy);
    QVERIFY(copy->isInMeasurement());
    QCOMPARE(sorted(copy->getDeviceSerials()), QList<quint64>({ kFirst, kSecond }));
    // The setup's own kit stays in the library and is listed at the next reload.
    QVERIFY(QFile::exists(Helper::instance().getKitsPath() + kitId + ".pwok"));
    OrvikKitModel library;
    library.reloadStorables();
    // Polled, as the kit need not be listed the moment the reload call returns.
    QTRY_VERIFY(library.getKitById(Helper::hexToQuint64(kitId)));
    QCOMPARE(sorted(library.getKitById(Helper::hexToQuint64(kitId))->getDeviceSerials()),
             QList<quint64>({ kFirst, kSecond }));
}

void TestOrvikSetup::badInputSendsNothing_data()
{
    QTest::addColumn<bool>("noMeasurement");
    QTest::addColumn<int>("frequency");
    QTest::newRow("no measurement") << true << 100;
    QTest::newRow("frequency 0") << false << 0;
}

void TestOrvikSetup::badInputSendsNothing()
{
    QFETCH(bool, noMeasurement);
    QFETCH(int, frequency);
    QVERIFY(plug({ kFirst }));
    Measurement* measurement = noMeasurement ? nullptr : newMeasurement();
    // Set up before the call; the count below is read without waiting, so the failure must be
    // reported before setup() returns.
    QSignalSpy failed(m_orvik.get(), &SetupController::setupFailed);
    QCOMPARE(setup(*m_orvik, measurement, Options("agm"), ushort(frequency)), QString());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(m_orvik->getNumberOfScheduledMessages(), 0u);
    // A refused setup must leave the measurement as newMeasurement() made it: type still 3, no
    // kits and no sensors.
    if (measurement) {
        QCOMPARE(measurement->getMeasurementType(), 3);
        QCOMPARE(measurement->getKitIds(), QList<quint64>());
        QCOMPARE(measurement->getDeviceSerials(), QList<quint64>());
    }
    // No kit file may be left behind by a setup that was refused.
    QVERIFY(QDir(Helper::instance().getKitsPath()).entryList(QDir::Files).isEmpty());
    // No start is pending either.
    QVERIFY(idleAfterStateQueries(*m_orvik));
    // After a full round of queries the log holds those alone; any configuration or start command
    // sent late would break the equality.
    QCOMPARE(commandsOf(m_plugged.first()), kStateQueries);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestOrvikSetup)
#include "tst_orviksetup.moc"
