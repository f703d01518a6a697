// The common processor: which computations each processor id runs, the angles between two
// sensors, ground contact per device, the ideal sphere, the gyroscope offset, live mode, devices
// without tracks, and the magnetometer calibration as the setup controller asks for it.
#include "calibrationdatamatrix.h"
#include "commonprocessor.h"
#include "fixturemeasurement.h"
#include "helper.h"
#include "logcapture.h"
#include "notificationhub.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "poolwait.h"
#include "processorcontroller.h"
#include "testenv.h"
#include "track.h"
#include "tracksamples.h"
#include "tracklist.h"

#include <QtTest>

#include <cmath>

namespace {

// 0xa1 is 161 in decimal; the log texts in dispatch_data use both forms.
constexpr quint64 kA = 0xa1;
constexpr quint64 kB = 0xb2;
constexpr quint64 kC = 0xc3;
const QDateTime kStart(QDate(2026, 4, 1), QTime(10, 0));

using Samples = QMap<quint32, double>;
using Ids = QList<quint16>;

QSet<quint16> idsOf(const Ids& ids)
{
    return QSet<quint16>(ids.cbegin(), ids.cend());
}

}

class TestCommonProcessor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void dispatch_data();
    void dispatch();
    void anglesOfTheFirstTwoDevices();
    void strideLengthRunsGroundContactOncePerDevice();
    void idealSphere();
    void gyroscopeOffset_data();
    void gyroscopeOffset();
    void liveModeDoesNotReload();
    void sensorWithoutWhatItNeeds_data();
    void sensorWithoutWhatItNeeds();
    void deviceWithoutTracksGetsNone();
    void calibrationAsTheSetupAsksForIt();

private:
    // Runs the processor of that id over every device of the measurement in this thread.
    void run(int processorId, bool live = false);
    Samples read(quint16 trackId, quint64 serial);
    bool addTurnedMagnetometer();

    TestEnv m_env;
    NotificationHub m_hub;
    std::unique_ptr<FixtureMeasurement> m_fixture;
    std::unique_ptr<CommonProcessor> m_processor;
    // Counted up before use, so each test and each data row gets a measurement id of its own and
    // finds nothing stored by an earlier one.
    quint64 m_nextId = 0x300;
};

void TestCommonProcessor::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.Chunk.debug=false\nvn.Data.debug=false"));
}

void TestCommonProcessor::init()
{
    m_fixture = std::make_unique<FixtureMeasurement>(++m_nextId, 0, kStart, kStart.addSecs(3600), 100);
    m_processor = std::make_unique<CommonProcessor>();
    m_processor->setNotificationHub(&m_hub);
    m_processor->setSettings(&Helper::instance());
    m_processor->setMeasurement(m_fixture->get());
}

void TestCommonProcessor::cleanup()
{
    // The processor goes first, as it was given a pointer to the fixture's measurement.
    m_processor.reset();
    m_fixture.reset();
}

void TestCommonProcessor::run(int processorId, bool live)
{
    // Attributes and live mode have to be in place before process starts the work. Live mode stays
    // on after the run until the test switches it off.
    m_processor->setAttribute("ProcessorId", processorId);
    m_processor->setAttribute("deviceSerial", 0);
    if (live)
        m_processor->setLiveMode(true);
    m_processor->process();
}

Samples TestCommonProcessor::read(quint16 trackId, quint64 serial)
{
    return scalarSamples(m_fixture->get()->getTrack(serial, trackId));
}

void TestCommonProcessor::dispatch_data()
{
    // A device with nothing but an accelerometer: each computation run shows by the text it starts
    // with. None makes a track without its inputs, and the ideal sphere is not drawn without a
    // compensated field.
    const QString compensation = " Start magnetoMeterCompensationDynamic for device: a1";
    QTest::addColumn<int>("processorId");
    QTest::addColumn<Ids>("created");
    QTest::addColumn<QString>("started");
    // An empty text means the row checks the signals and tracks only, not the log.
    QTest::newRow("2304 common") << 2304 << Ids() << QString();
    QTest::newRow("2305 calibration") << 2305 << Ids() << compensation;
    QTest::newRow("2306 compensation") << 2306 << Ids() << compensation;
    QTest::newRow("2307 magnitude") << 2307 << Ids() << " Start calcVecMagMagnetometer for device: a1";
    // 2308 and 2309 log the same text, with the serial in decimal, so these rows prove that the
    // shared step ran, not which of the two fields it was for.
    QTest::newRow("2308 acc earth") << 2308 << Ids() << " Start calcMagEarthReference for device: 161";
    QTest::newRow("2309 mag earth") << 2309 << Ids() << " Start calcMagEarthReference for device: 161";
    QTest::newRow("2310 earth and compensated") << 2310 << Ids() << compensation;
    QTest::newRow("2311 tags") << 2311 << Ids() << " Start counting Tag Types for device: a1";
    QTest::newRow("2312 speed") << 2312 << Ids() << " Start calculateSpeedDeca for device: a1";
    QTest::newRow("2313 sprints") << 2313 << Ids() << " Start sprints detection for device: a1";
    QTest::newRow("2314 one device") << 2314 << Ids() << QString();
    QTest::newRow("2315") << 2315 << Ids() << QString();
    QTest::newRow("2320 ground contact") << 2320 << Ids() << " Start calculate GCT for device: a1";
    QTest::newRow("2329") << 2329 << Ids() << QString();
    QTest::newRow("2330 gyroscope") << 2330 << Ids() << " not all input tracks found for calcGonioMetry";
}

void TestCommonProcessor::dispatch()
{
    QFETCH(int, processorId);
    QFETCH(Ids, created);
    QFETCH(QString, started);
    // One sample in track 272 gives the device a track list; it is the only track that may exist
    // after the run, since created is empty in each row.
    QVERIFY(m_fixture->addScalars(kA, 272, Samples { { 1, 1.0 } }));
    QVERIFY(m_fixture->save());
    QSignalSpy done(m_processor.get(), &Processor::AllProcessingsDone);
    QSignalSpy loaded(m_fixture->get(), &Measurement::loadedMeasurementDataFromDisk);
    LogCapture log;
    run(processorId);
    // One run, one reload from disk and one report of the end; liveModeDoesNotReload covers the
    // other case.
    QCOMPARE(done.count(), 1);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(idsOf(m_fixture->get()->getDeviceTrackList(kA)->getTrackIds()), idsOf(created + Ids { 272 }));
    QCOMPARE(m_fixture->get()->getTrackListSerials(), QList<quint64> { kA });
    if (!started.isEmpty())
        QCOMPARE(log.count(started), 1);
}

void TestCommonProcessor::anglesOfTheFirstTwoDevices()
{
    // b turned about x by 60° against a; at sample 2 b's quaternion is a quarter turn about y whose
    // single-precision matrix element lies just beyond -1.
    const double half = M_PI / 6.0;
    const QMap<quint32, QList<double>> identity { { 1, { 1.0, 0.0, 0.0, 0.0 } }, { 2, { 1.0, 0.0, 0.0, 0.0 } } };
    // A turn by 60° has the quaternion cos 30°, sin 30° along x, that is 0.866 and 0.5. In sample
    // 2 the element is twice 0.70710683 squared, about 1.00000014 in size; an arcsine of that is
    // NaN unless it is limited to 1 first, and the yaw check below would fail on NaN.
    const QMap<quint32, QList<double>> turned { { 1, { std::cos(half), std::sin(half), 0.0, 0.0 } },
                                                { 2, { 0.70710683, 0.0, 0.70710683, 0.0 } } };
    QVERIFY(m_fixture->addVectors(kA, 32976, identity));
    QVERIFY(m_fixture->addVectors(kB, 32976, turned));
    QVERIFY(m_fixture->addVectors(kC, 32976, turned));
    QVERIFY(m_fixture->save());
    QCOMPARE(m_processor->getDevicesToProcess(), (QList<quint64> { kA, kB, kC }));
    run(ProcessorController::KGonioMetry);
    for (quint64 serial : { kA, kB }) {
        const Samples pitch = read(32869, serial);
        const Samples yaw = read(32870, serial);
        const Samples roll = read(32871, serial);
        QCOMPARE(pitch.keys(), (QList<quint32> { 1, 2 }));
        QVERIFY(std::abs(pitch.value(1) - M_PI / 3.0) < 1e-5);
        QVERIFY(std::abs(yaw.value(1)) < 1e-5);
        QVERIFY(std::abs(roll.value(1)) < 1e-5);
        // Coarser than the rest because the arcsine is steep near 1: an error of 1e-7 in the
        // element moves the angle by about sqrt(2e-7), or 4.5e-4. Pitch and roll are left out, as
        // at a quarter turn of yaw only their combination is determined.
        QVERIFY(std::abs(yaw.value(2) - M_PI / 2.0) < 1e-3);
    }
    for (quint16 id : { 32869, 32870, 32871 })
        QVERIFY(!m_fixture->get()->getDeviceTrackList(kC)->hasTrack(id));
}

void TestCommonProcessor::strideLengthRunsGroundContactOncePerDevice()
{
    for (quint64 serial : { kA, kB })
        QVERIFY(m_fixture->addScalars(serial, 272, Samples { { 1, 1.0 } }));
    LogCapture log;
    run(ProcessorController::KStrideLength);
    // Two devices are needed here: if the work for all devices were started again for each one,
    // every text would be logged twice.
    for (quint64 serial : { kA, kB })
        QCOMPARE(log.count(" Start calculate GCT for device: " + Helper::toHex(serial)), 1);
}

bool TestCommonProcessor::addTurnedMagnetometer()
{
    // A field turned through every direction about an offset: its compensation finds the offset.
    QVector<quint32> numbers;
    QVector<double> x, y, z;
    for (int i = 0; i < 600; ++i) {
        // u makes a full turn every 97 samples, a good six in all, while v climbs once from pole
        // to pole, so the points wind around an ellipsoid with half axes 30, 20 and 15 centred at
        // (10, -5, 3).
        const double u = double(i % 97) / 97.0 * 2.0 * M_PI;
        const double v = double(i) / 600.0 * M_PI - M_PI / 2.0;
        numbers << quint32(1 + i);
        x << 10.0 + 30.0 * std::cos(v) * std::cos(u);
        y << -5.0 + 20.0 * std::cos(v) * std::sin(u);
        z << 3.0 + 15.0 * std::sin(v);
    }
    return m_fixture->addScalars(kA, 304, numbers, x) && m_fixture->addScalars(kA, 305, numbers, y)
            && m_fixture->addScalars(kA, 306, numbers, z);
}

void TestCommonProcessor::idealSphere()
{
    QVERIFY(addTurnedMagnetometer());
    // The second round must replace the sphere of the first: still 400 samples numbered 1 to 400,
    // not 800.
    for (int round = 0; round < 2; ++round) {
        run(ProcessorController::KMagnetoCompensationProcessor);
        const Samples x = read(32835, kA);
        const Samples y = read(32836, kA);
        const Samples z = read(32837, kA);
        QCOMPARE(x.size(), 400);
        QCOMPARE(x.firstKey(), 1u);
        QCOMPARE(x.lastKey(), 400u);
        QCOMPARE(y.keys(), x.keys());
        QCOMPARE(z.keys(), x.keys());
        for (quint32 n : x.keys()) {
            // The radius is taken from the origin, so the sphere must be centred there and not at
            // the offset of the field.
            const double radius = std::sqrt(x[n] * x[n] + y[n] * y[n] + z[n] * z[n]);
            QVERIFY2(std::abs(radius - 20.0) <= 1e-4, qPrintable(QString::number(radius)));
        }
    }
}

void TestCommonProcessor::gyroscopeOffset_data()
{
    QTest::addColumn<Samples>("raw");
    QTest::addColumn<double>("offset");
    // (1 + 2 + 6) / 3 = 3: the offset is the plain mean of the samples, regardless of the gaps
    // between their numbers.
    QTest::newRow("all below 5000") << Samples { { 0, 1.0 }, { 10, 2.0 }, { 4999, 6.0 } } << 3.0;
    // Sample 5000 still counts, giving (1 + 3) / 2 = 2; sample 5001 is left out of the mean but
    // still corrected, to 98.
    QTest::newRow("later samples left out") << Samples { { 0, 1.0 }, { 5000, 3.0 }, { 5001, 100.0 } } << 2.0;
}

void TestCommonProcessor::gyroscopeOffset()
{
    QFETCH(Samples, raw);
    QFETCH(double, offset);
    for (quint16 axis = 0; axis < 3; ++axis) {
        // Each axis is the raw series raised by its own number, so its mean is offset + axis and
        // the corrected series are the same for all three. With axis 2 the first row holds 3, 4, 8
        // with the mean 5, and becomes -2, -1, 3.
        Samples shifted;
        for (auto it = raw.cbegin(); it != raw.cend(); ++it)
            shifted.insert(it.key(), it.value() + axis);
        QVERIFY(m_fixture->addScalars(kA, 288 + axis, shifted));
    }
    QVERIFY(m_fixture->save());
    run(ProcessorController::KGyroCompensatedProcessor);
    for (quint16 axis = 0; axis < 3; ++axis) {
        Samples expected;
        for (auto it = raw.cbegin(); it != raw.cend(); ++it)
            expected.insert(it.key(), it.value() - offset);
        QCOMPARE(read(32872 + axis, kA), expected);
    }
}

void TestCommonProcessor::liveModeDoesNotReload()
{
    QVERIFY(addTurnedMagnetometer());
    QSignalSpy loaded(m_fixture->get(), &Measurement::loadedMeasurementDataFromDisk);
    QSignalSpy done(m_processor.get(), &Processor::AllProcessingsDone);
    run(ProcessorController::KMagnetoCompensationProcessor, true);
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(done.count(), 0);
    QCOMPARE(read(32835, kA).size(), 400);
    // In live mode the run leaves its end open: nothing is reported until live mode is switched
    // off, which then gives the one report.
    m_processor->setLiveMode(false);
    QCOMPARE(done.count(), 1);
}

void TestCommonProcessor::sensorWithoutWhatItNeeds_data()
{
    const Ids acc { 272, 273, 274 };
    const Ids gyro { 288, 289, 290 };
    QTest::addColumn<int>("processorId");
    QTest::addColumn<Ids>("recorded");
    QTest::addColumn<QString>("shortfall");
    QTest::newRow("2305 calibration") << 2305 << acc << "Magnetometer calibration: the sensor recorded no magnetometer";
    QTest::newRow("2306 compensation") << 2306 << acc << "Magnetometer compensation: the sensor recorded no magnetometer";
    QTest::newRow("2330 gyroscope") << 2330 << acc << "Gyroscope offset compensation: the sensor recorded no gyroscope";
    QTest::newRow("2307 magnitude") << 2307 << acc << "Magnetic field magnitude: the sensor recorded no magnetometer";
    QTest::newRow("2308 acc earth, no accelerometer")
            << 2308 << gyro << "Acceleration, earth referenced: the sensor recorded no accelerometer";
    // Without a gyroscope the orientation that rotates the acceleration cannot be made.
    QTest::newRow("2308 acc earth, no gyroscope")
            << 2308 << acc << "Acceleration, earth referenced: the sensor recorded no gyroscope";
    // Both sensors recorded, so the only thing lacking is the orientation, which can still be
    // made; the text names that step instead of a sensor.
    QTest::newRow("2308 acc earth, orientation not made")
            << 2308 << acc + gyro << "Acceleration, earth referenced: run Orientation (Madgwick) first";
    // Here both gaps share one text, so the list of shortfalls still has a single entry.
    QTest::newRow("2309 mag earth")
            << 2309 << acc << "Magnetic field, earth referenced: the sensor recorded no magnetometer and no orientation";
}

void TestCommonProcessor::sensorWithoutWhatItNeeds()
{
    QFETCH(int, processorId);
    QFETCH(Ids, recorded);
    QFETCH(QString, shortfall);
    // What the sensor recorded, and a kit whose own tracks are no sensor's.
    for (quint16 id : recorded)
        QVERIFY(m_fixture->addScalars(kA, id, Samples { { 1, 1.0 } }));
    QVERIFY(m_fixture->save());
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    run(processorId);
    // No track is made that could not be filled.
    QCOMPARE(idsOf(m_fixture->get()->getDeviceTrackList(kA)->getTrackIds()), idsOf(recorded));
    QCOMPARE(m_processor->shortfalls(), QStringList { shortfall });
    // The end of the run names it in place of done.
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.last().at(0).toString(), shortfall);
}

void TestCommonProcessor::deviceWithoutTracksGetsNone()
{
    QVERIFY(m_fixture->addScalars(kA, 272, Samples { { 1, 1.0 } }));
    // b is a device of the measurement without any track; looking up its tracks must not leave an
    // empty list behind.
    m_fixture->get()->addDevice(kB);
    QVERIFY(m_fixture->save());
    // The ids run one after another on the same processor and measurement, with the check after
    // each, so the loop ends at the first one that adds a list.
    for (int id : { 2305, 2310, 2311, 2312, 2313, 2314, 2320, 2330 }) {
        run(id);
        QCOMPARE(m_fixture->get()->getTrackListSerials(), QList<quint64> { kA });
    }
}

void TestCommonProcessor::calibrationAsTheSetupAsksForIt()
{
    // A sensor turned through every direction while it recorded, the window of the fit within it.
    const quint64 id = ++m_nextId;
    {
        // In a block of its own, so that the fixture's object is gone before the controller works
        // from what was saved.
        FixtureMeasurement stored(id, 0, kStart, kStart.addSecs(600), 100);
        QVector<quint32> numbers;
        QVector<double> x;
        QVector<double> y;
        QVector<double> z;
        for (int i = 0; i < 30000; ++i) {
            // 101 and 3001 have no common divisor, so no pair of angles repeats within the 30000
            // samples. v runs from pole to pole almost ten times, and any full pass of 3001
            // samples contains each of its values, so a window that long sees the whole height of
            // the ellipsoid.
            const double u = double(i % 101) / 101.0 * 2.0 * M_PI;
            const double v = double(i % 3001) / 3001.0 * M_PI - M_PI / 2.0;
            numbers << quint32(i);
            x << 40.0 + 25.0 * std::cos(v) * std::cos(u);
            y << -12.0 + 22.0 * std::cos(v) * std::sin(u);
            z << 7.0 + 18.0 * std::sin(v);
        }
        QVERIFY(stored.addScalars(kA, 304, numbers, x));
        QVERIFY(stored.addScalars(kA, 305, numbers, y));
        QVERIFY(stored.addScalars(kA, 306, numbers, z));
        QVERIFY(stored.save());
    }
    MeasurementController measurements;
    measurements.addMeasurementOnHost(id);
    QVERIFY(measurements.getMeasurement(id));
    // The settings say where the record goes.
    ProcessorController controller(&measurements, nullptr, nullptr, &Helper::instance());
    QSignalSpy finished(&controller, &MeasurementProcessing::allProcessingsFinished);
    controller.processMeasurement(id, ProcessorController::KMagnetoCalibrationProcessor, false, false, "");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // The signal alone does not show that the processor has been removed, so that is awaited
    // separately.
    QTRY_COMPARE_WITH_TIMEOUT(controller.processorCount(), 0, 30000);
    // Delivers what is still queued, so that a second end signal would be counted by the next
    // line.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.count(), 1);

    const QString path = Helper::instance().getCalibrationPath() + Helper::toHex(id) + "_" + Helper::toHex(kA)
            + ".pwcdm";
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QFileInfo(Helper::instance().latestCalibrationFile(kA)).absoluteFilePath(), QFileInfo(path).absoluteFilePath());
    const std::unique_ptr<CalibrationDataMatrix> record = CalibrationDataMatrix::loadLatest(Helper::instance(), kA);
    QVERIFY(record);
    QCOMPARE(record->measurementId(), id);
    // The first three values are the offset the data was built around: 40, -12 and 7.
    QVERIFY(std::abs(record->values()[0] - 40.0) < 1e-6);
    QVERIFY(std::abs(record->values()[1] + 12.0) < 1e-6);
    QVERIFY(std::abs(record->values()[2] - 7.0) < 1e-6);
    // All 30000 samples are compensated, not just the window used for the fit.
    QCOMPARE(measurements.getMeasurement(id)->getTrack(kA, 32832)->getNumberOfSamples(), 30000u);
    // Waits before the controllers are destroyed at the end of the body, so no pool work outlives
    // them.
    waitForPools();
}

QTEST_GUILESS_MAIN(TestCommonProcessor)
#include "tst_commonprocessor.moc"
