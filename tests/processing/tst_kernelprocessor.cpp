// The bridge to the numeric kernels on tracks in a temporary storage root: the arrays, ground
// contact, UWB speed and sprints, tag counts, the dynamic magnetometer compensation and the
// calibration record, with missing and empty inputs; after each computation no chunk stays pinned.
#include "calibrationdatamatrix.h"
#include "fixturemeasurement.h"
#include "helper.h"
#include "kernelprocessor.h"
#include "logcapture.h"
#include "measurement.h"
#include "samplecollector.h"
#include "testenv.h"
#include "track.h"
#include "tracksamples.h"
#include "trackchunk.h"
#include "tracklist.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

constexpr quint64 kSerial = 0x10;
// A device that gets no tracks in any test, to check that a computation does not create a track
// list for it.
constexpr quint64 kNoList = 0x99;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The calibration rows place their samples relative to this number: those below it count as
// outside the window.
constexpr quint32 kWindow = 20000;
const QDateTime kStart(QDate(2026, 4, 1), QTime(10, 0));

using Samples = QMap<quint32, double>;
// First and last position of each run of samples.
using Runs = QList<QPair<int, int>>;

// A computation of the bridge with its inputs and outputs.
struct Computation
{
    const char* name;
    // A pointer to member, so one test body can run each computation on the current processor with
    // the ->* operator.
    bool (KernelProcessor::*run)(quint64);
    QList<quint16> inputs;
    QList<quint16> outputs;
    // Whether empty inputs give empty outputs (or none: a compensation without samples is none).
    bool outputsOfNothing = true;
};

const QList<Computation>& computations()
{
    // One fixed list, since the data function hands out indexes into it and the test looks the
    // computation up again by index.
    static const QList<Computation> all {
        { "gct", &KernelProcessor::calculateGCT, { 32838, 32839, 32840, 32868 }, { 32801, 32802, 32788 } },
        { "speed", &KernelProcessor::calculateSpeedDeca, { 1320 }, { 1331 } },
        { "sprints", &KernelProcessor::detectSprints, { 1331 }, { 1332 } },
        { "tags", &KernelProcessor::countTagTypes, { 2049 }, { 2050 } },
        { "compensation", &KernelProcessor::magnetoMeterCompensationDynamic, { 304, 305, 306 },
          { 32832, 32833, 32834 }, false },
        { "calibration", &KernelProcessor::magnetoMeterCalibration, { 304, 305, 306 }, {} },
    };
    return all;
}

// The samples of a foot sensor at rest with a step every 300 samples from 1000 on, the angle dipping
// during each step: contacts from each step to the next.
struct FootSteps
{
    QVector<quint32> numbers;
    QVector<double> x, y, z, angle;
};

FootSteps footSteps(int n)
{
    FootSteps steps;
    for (int k = 0; k < n; ++k) {
        // t counts from the start of a step; 1000 stands for rest. Steps start at k = 1000, 1300
        // and 1600, and the limit 1660 ends the third just after its pulse: k = 1659 gives t = 59.
        const int t = k >= 1000 && k < 1660 ? (k - 1000) % 300 : 1000;
        double pulse = 0.0;
        // The pulse climbs from 0 towards 3.5 over 30 samples, drops to half of that and fades
        // out: t = 29 gives about 3.38, t = 30 gives 1.75 and t = 59 about 0.06.
        if (t < 30)
            pulse = 3.5 * t / 30.0;
        else if (t < 60)
            pulse = 3.5 * 0.5 * (60 - t) / 30.0;
        steps.numbers << quint32(k);
        steps.x << pulse;
        steps.y << 0.0;
        steps.z << 1.0;
        steps.angle << (t < 60 ? -90.0 : 0.0);
    }
    return steps;
}

enum class Cloud { Ellipsoid, Hyperboloid };

// count magnetometer samples from sample number first on, on an ellipsoid about (10, -5, 3) with
// radii 30, 20, 15, or on a hyperboloid of one sheet.
void cloud(Cloud shape, int count, QVector<double>* x, QVector<double>* y, QVector<double>* z)
{
    for (int i = 0; i < count; ++i) {
        // u goes round once every 97 samples while v moves from one pole to just short of the
        // other over the whole count, so the samples wind over the surface in a spiral.
        const double u = double(i % 97) / 97.0 * 2.0 * M_PI;
        const double v = double(i) / double(count) * M_PI - M_PI / 2.0;
        if (shape == Cloud::Ellipsoid) {
            *x << 10.0 + 30.0 * std::cos(v) * std::cos(u);
            *y << -5.0 + 20.0 * std::cos(v) * std::sin(u);
            *z << 3.0 + 15.0 * std::sin(v);
        } else {
            // Halving v keeps w within a quarter of pi either side of 0. As cosh² - sinh² = 1,
            // each point satisfies (x/30)² + (y/20)² - (z/15)² = 1, which no ellipsoid fit can
            // describe with three real radii.
            const double w = v / 2.0;
            *x << 30.0 * std::cosh(w) * std::cos(u);
            *y << 20.0 * std::cosh(w) * std::sin(u);
            *z << 15.0 * std::sinh(w);
        }
    }
}

}

// Each test writes input tracks to a fresh measurement, saves it, runs one computation on the
// device and reads the output tracks back by their id. Most then check that no chunk is still
// pinned.
class TestKernelProcessor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void kernelArrays();
    void trackToArrayOverManyChunks();
    void eventSampleNumbers_data();
    void eventSampleNumbers();
    void groundContactRerunReplacesItsTracks();
    void speedPerChunk_data();
    void speedPerChunk();
    void sprints_data();
    void sprints();
    void tagTypes();
    void tagTypesWithoutTags();
    void compensationKeepsTheSampleNumbers();
    void compensationLeavesOutWhatHasNoOffset_data();
    void compensationLeavesOutWhatHasNoOffset();
    void calibration_data();
    void calibration();
    void missingOrEmptyInputs_data();
    void missingOrEmptyInputs();

private:
    Samples read(quint16 trackId, quint64 serial = kSerial);
    // No chunk of the device's tracks is pinned.
    bool nonePinned(quint64 serial = kSerial);
    QString recordPath() const;

    TestEnv m_env;
    std::unique_ptr<FixtureMeasurement> m_fixture;
    // Declared after the fixture and so destroyed before it, as the processor was given the
    // fixture's measurement.
    std::unique_ptr<KernelProcessor> m_processor;
    // Raised before each test function and data row, so each has a measurement of its own and a
    // calibration record path no earlier row has written to.
    quint64 m_nextId = 0x200;
};

void TestKernelProcessor::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.Chunk.debug=false\nvn.Data.debug=false"));
}

void TestKernelProcessor::init()
{
    // The old processor goes before the assignment below destroys the fixture whose measurement it
    // was given.
    m_processor.reset();
    m_fixture = std::make_unique<FixtureMeasurement>(++m_nextId, 0, kStart, kStart.addSecs(3600), 100);
    m_processor = std::make_unique<KernelProcessor>();
    m_processor->setSettings(&Helper::instance());
    m_processor->setMeasurement(m_fixture->get());
}

void TestKernelProcessor::cleanup()
{
    m_processor.reset();
    m_fixture.reset();
}

// The tests also read tracks that were not made and expect an empty map for them, so an empty
// result alone does not tell a missing track from an empty one. Where that matters they ask for
// the track as well.
Samples TestKernelProcessor::read(quint16 trackId, quint64 serial)
{
    return scalarSamples(m_fixture->get()->getTrack(serial, trackId));
}

// A device without a track list counts as having nothing pinned. Otherwise the first chunk with a
// usage count other than 0 is named in a warning, so a failure shows which track was left pinned.
bool TestKernelProcessor::nonePinned(quint64 serial)
{
    TrackList* list = m_fixture->get()->findOrReadDeviceTrackList(serial);
    if (!list)
        return true;
    for (Track* track : list->getTracks()) {
        for (TrackChunk* chunk : track->getTrackChunks()) {
            if (chunk->getUsageCount() != 0) {
                qWarning() << "track" << track->getTrackId() << "chunk at" << chunk->getMinSampleNumber() << "pinned";
                return false;
            }
        }
    }
    return true;
}

// The name joins the measurement id and the device serial, both in hex. The tests use it to check
// that a record was written and also that none was.
QString TestKernelProcessor::recordPath() const
{
    return Helper::instance().getCalibrationPath() + Helper::toHex(m_fixture->get()->getId()) + "_"
            + Helper::toHex(kSerial) + ".pwcdm";
}

void TestKernelProcessor::kernelArrays()
{
    const KernelArray zeros = KernelProcessor::createArray(3);
    QCOMPARE(KernelArrays::count(zeros), 3);
    QCOMPARE(zeros->dimensionCount, 1);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(KernelArrays::at(zeros, i), 0.0);
    QCOMPARE(KernelArrays::count(KernelProcessor::createArray(0)), 0);
    // A negative size gives an empty array, not an error.
    QCOMPARE(KernelArrays::count(KernelProcessor::createArray(-4)), 0);
    // The largest sample number has to come out as 4294967295 and not as -1, which a detour
    // through a signed 32-bit integer would give.
    const KernelArray numbers = KernelProcessor::sampleNumbersToArray({ 0, 7, 0xFFFFFFFFu });
    QCOMPARE(KernelArrays::at(numbers, 2), 4294967295.0);

    m_fixture->addScalars(kSerial, 272, Samples { { 3, 1.5 }, { 9, -2.0 }, { 40, 8.0 } });
    QVERIFY(m_fixture->save());
    bool ok = false;
    const QMap<quint16, Track*> inputs = m_processor->getInputTracks(kSerial, { 272 }, "test", &ok);
    QVERIFY(ok);
    // Of the samples at 3, 9 and 40 the range 0 to 20 takes the first two, so element 1 is the
    // value at 9.
    const KernelArray values = m_processor->trackToArray(inputs, kSerial, 272, 0, 20, false);
    QCOMPARE(KernelArrays::count(values), 2);
    QCOMPARE(KernelArrays::at(values, 1), -2.0);
    // With the last argument true the array holds sample numbers in place of values. The upper
    // bound is inclusive: 4 to 40 gives 9 and 40.
    const KernelArray sampleNumbers = m_processor->trackToArray(inputs, kSerial, 272, 4, 40, true);
    QCOMPARE(KernelArrays::count(sampleNumbers), 2);
    QCOMPARE(KernelArrays::at(sampleNumbers, 1), 40.0);
    // The expected warning must really appear, as Qt Test fails a function that ends with an
    // ignored message outstanding. The device is named in hex, hence 10 for serial 0x10.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Track 273 of device 10 is no input"));
    QCOMPARE(KernelArrays::count(m_processor->trackToArray(inputs, kSerial, 273, 0, 40, false)), 0);
    QVERIFY(nonePinned());
}

void TestKernelProcessor::trackToArrayOverManyChunks()
{
    // Six full chunks and a part: more than one request may pin at once.
    const int samples = 650000;
    QVector<quint32> numbers(samples);
    QVector<double> values(samples);
    for (int i = 0; i < samples; ++i) {
        // Only even sample numbers, so that a mix-up of index and sample number shows in the
        // comparison below.
        numbers[i] = quint32(i) * 2;
        values[i] = double(i) * 0.25;
    }
    QVERIFY(m_fixture->addScalars(kSerial, 272, numbers, values));
    QVERIFY(m_fixture->save());
    bool ok = false;
    const QMap<quint16, Track*> inputs = m_processor->getInputTracks(kSerial, { 272 }, "test", &ok);
    QVERIFY(ok);
    // Checks the premise of the test: with fewer chunks a single request could pin them all and
    // the log check below would prove nothing.
    QVERIFY(inputs.value(272)->getTrackChunks().size() > Track::kMaxChunksPerRequest);
    LogCapture log;
    // Both bounds are odd and so fall between samples. The first sample taken is 102, the last
    // 1200000.
    const KernelArray read = m_processor->trackToArray(inputs, kSerial, 272, 101, 1200001, false);
    const KernelArray readNumbers = m_processor->trackToArray(inputs, kSerial, 272, 101, 1200001, true);
    QCOMPARE(log.count("too many track chunks"), 0);
    // Samples 102 .. 1200000 (51 .. 600000 by index).
    QCOMPARE(KernelArrays::count(read), 599950);
    QCOMPARE(KernelArrays::count(readNumbers), 599950);
    for (int k = 0; k < 599950; ++k) {
        if (KernelArrays::at(read, k) != values.at(51 + k) || KernelArrays::at(readNumbers, k) != double(numbers.at(51 + k)))
            QFAIL(qPrintable(QString("element %1 differs").arg(k)));
    }
    QVERIFY(nonePinned());
}

// An empty pulse means the event is no valid sample number and nothing may be written for it.
void TestKernelProcessor::eventSampleNumbers_data()
{
    QTest::addColumn<double>("event");
    QTest::addColumn<Samples>("pulse");
    // A pulse is a 10 with a 0 on each side. Sample 0 has no number before it, so the leading 0 is
    // left out instead of wrapping round to the largest number.
    QTest::newRow("sample 0") << 0.0 << Samples { { 0, 10.0 }, { 1, 0.0 } };
    // The fraction is cut off, not rounded: 5.7 puts the 10 at sample 5.
    QTest::newRow("fraction") << 5.7 << Samples { { 4, 0.0 }, { 5, 10.0 }, { 6, 0.0 } };
    // The mirror case of sample 0: nothing follows the largest 32-bit number, so the closing 0 is
    // left out.
    QTest::newRow("last sample number") << 4294967295.0 << Samples { { 4294967294u, 0.0 }, { 4294967295u, 10.0 } };
    QTest::newRow("negative") << -1.0 << Samples();
    QTest::newRow("beyond the last") << 4294967296.0 << Samples();
    QTest::newRow("NaN") << kNaN << Samples();
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << Samples();
}

void TestKernelProcessor::eventSampleNumbers()
{
    QFETCH(double, event);
    QFETCH(Samples, pulse);
    SampleCollector collector;
    quint32 s = 0;
    // The conversion has to refuse negative, too large, infinite and NaN events before they become
    // an unsigned number; the collector is only reached when it succeeds.
    if (SampleCollector::toSampleNumber(event, &s))
        collector.pulse(s);
    Samples written;
    for (const auto& [n, v] : collector.samples())
        written.insert(n, v);
    QCOMPARE(written, pulse);
}

void TestKernelProcessor::groundContactRerunReplacesItsTracks()
{
    const FootSteps steps = footSteps(3000);
    QVERIFY(m_fixture->addScalars(kSerial, 32838, steps.numbers, steps.x));
    QVERIFY(m_fixture->addScalars(kSerial, 32839, steps.numbers, steps.y));
    QVERIFY(m_fixture->addScalars(kSerial, 32840, steps.numbers, steps.z));
    QVERIFY(m_fixture->addScalars(kSerial, 32868, steps.numbers, steps.angle));
    QVERIFY(m_fixture->save());
    QVERIFY(m_processor->calculateGCT(kSerial));
    const Samples toeOffs = read(32801);
    const Samples impacts = read(32802);
    const Samples times = read(32788);
    QVERIFY(!times.isEmpty());
    // Ties the three tracks together: a contact time is stored at the sample number of its toe-off
    // pulse, and adding its value to that number has to land on an impact pulse.
    for (auto it = times.cbegin(); it != times.cend(); ++it) {
        QCOMPARE(toeOffs.value(it.key()), 10.0);
        // The default of -1 keeps a missing sample from passing as the 0 that must stand before
        // the pulse.
        QCOMPARE(toeOffs.value(it.key() - 1, -1.0), 0.0);
        QCOMPARE(impacts.value(it.key() + quint32(it.value())), 10.0);
    }
    // Each pulse is three samples, 0, 10 and 0, so this also shows that there is one toe-off for
    // each contact time and that no pulses overlap.
    QCOMPARE(toeOffs.size(), 3 * times.size());
    QVERIFY(nonePinned());

    // The second run has to give exactly the same samples. Output added to the first run's tracks,
    // or left over from it, would show here.
    QVERIFY(m_processor->calculateGCT(kSerial));
    QCOMPARE(read(32801), toeOffs);
    QCOMPARE(read(32802), impacts);
    QCOMPARE(read(32788), times);
    QVERIFY(nonePinned());
}

void TestKernelProcessor::speedPerChunk_data()
{
    QTest::addColumn<int>("positions");
    QTest::addColumn<int>("speeds");
    QTest::newRow("5 positions") << 5 << 0;
    QTest::newRow("16 positions") << 16 << 0;
    // The smallest row that gives speeds. A speed belongs to the step between two positions, so 17
    // positions give 16.
    QTest::newRow("17 positions") << 17 << 16;
    QTest::newRow("20 positions") << 20 << 19;
}

void TestKernelProcessor::speedPerChunk()
{
    QFETCH(int, positions);
    QFETCH(int, speeds);
    QMap<quint32, QList<double>> samples;
    for (int i = 0; i < positions; ++i)
        samples.insert(quint32(100 + 3 * i), { 0.5 * i, 0.25 * i, 1.0 });
    QVERIFY(m_fixture->addVectors(kSerial, 1320, samples));
    QVERIFY(m_fixture->save());
    // Too few positions is a warning and not a failure: the computation still returns true, and
    // the speed track reads as empty.
    if (speeds == 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("too few positions"));
    QVERIFY(m_processor->calculateSpeedDeca(kSerial));
    const Samples speed = read(1331);
    QCOMPARE(speed.size(), speeds);
    // Each step's value at the sample number it starts from.
    QCOMPARE(speed.keys(), samples.keys().mid(0, speeds));
    for (double value : speed)
        QVERIFY(std::isfinite(value));
    QVERIFY(nonePinned());
}

void TestKernelProcessor::sprints_data()
{
    QTest::addColumn<Runs>("fastRuns");
    QTest::addColumn<int>("rows");
    // At 20 samples a second a sprint lasts at least a second: 21 positions.
    QTest::newRow("none: too short") << Runs { { 10, 25 } } << 0;
    QTest::newRow("one") << Runs { { 10, 40 } } << 1;
    // The first run starts on the first sample and the last one ends on the final sample, so
    // sprints that touch either end of the track are covered too.
    QTest::newRow("three") << Runs { { 0, 30 }, { 60, 90 }, { 150, 199 } } << 3;
}

void TestKernelProcessor::sprints()
{
    QFETCH(Runs, fastRuns);
    QFETCH(int, rows);
    constexpr int n = 200;
    QVector<quint32> numbers;
    QVector<double> speeds;
    Samples expected;
    for (int k = 0; k < n; ++k) {
        bool fast = false;
        for (const auto& run : fastRuns)
            fast = fast || (k >= run.first && k <= run.second);
        numbers << quint32(1000 + 2 * k);
        speeds << (fast ? 20.0 : 5.0);
        // The output has a value for each input sample, 1 within a sprint and 0 elsewhere. A fast
        // run that is too short is expected as 0 throughout, hence the check on rows.
        expected.insert(numbers.last(), fast && rows > 0 ? 1.0 : 0.0);
    }
    QVERIFY(m_fixture->addScalars(kSerial, 1331, numbers, speeds));
    QVERIFY(m_fixture->save());
    QVERIFY(m_processor->detectSprints(kSerial));
    QCOMPARE(read(1332), expected);
    QVERIFY(nonePinned());
}

void TestKernelProcessor::tagTypes()
{
    Track* tags = m_fixture->track(kSerial, 2049);
    QVariantMap first;
    first.insert("k1", 7);
    first.insert("k2", "v");
    // QVariantMap orders its keys, so the order of insertion must not matter: both maps give the
    // text "k1: 7 k2: v " and are counted together as 2.
    QVariantMap reversed;
    reversed.insert("k2", "v");
    reversed.insert("k1", 7);
    tags->AddVariantMapSample(10, first);
    tags->AddVariantMapSample(20, reversed);
    tags->AddVariantMapSample(30, QVariantMap { { "k1", 8 } });
    QVERIFY(m_fixture->save());
    QVERIFY(m_processor->countTagTypes(kSerial));
    const auto pairs = m_fixture->get()->getTrack(kSerial, 2050)->getVariantMapSamplePairs();
    // The result is a single sample at number 0, a map from the text of a tag to how often it
    // occurred.
    QCOMPARE(pairs.first, QList<quint32> { 0 });
    const QVariantMap expected { { "k1: 7 k2: v ", 2 }, { "k1: 8 ", 1 } };
    QCOMPARE(pairs.second.value(0), expected);
    QVERIFY(nonePinned());
}

// An input track without samples still gives the one sample at 0, with an empty map. That sets
// this output apart from the scalar ones, which stay empty.
void TestKernelProcessor::tagTypesWithoutTags()
{
    m_fixture->track(kSerial, 2049);
    QVERIFY(m_processor->countTagTypes(kSerial));
    const auto pairs = m_fixture->get()->getTrack(kSerial, 2050)->getVariantMapSamplePairs();
    QCOMPARE(pairs.first, QList<quint32> { 0 });
    QCOMPARE(pairs.second.value(0), QVariantMap());
}

void TestKernelProcessor::compensationKeepsTheSampleNumbers()
{
    QVector<double> x;
    QVector<double> y;
    QVector<double> z;
    cloud(Cloud::Ellipsoid, 2000, &x, &y, &z);
    // The numbers start at 50 and go up by 2, so output numbered from 0 or without gaps would not
    // match.
    QVector<quint32> numbers;
    for (int i = 0; i < x.size(); ++i)
        numbers << quint32(50 + 2 * i);
    QVERIFY(m_fixture->addScalars(kSerial, 304, numbers, x));
    QVERIFY(m_fixture->addScalars(kSerial, 305, numbers, y));
    QVERIFY(m_fixture->addScalars(kSerial, 306, numbers, z));
    QVERIFY(m_fixture->save());
    QVERIFY(m_processor->magnetoMeterCompensationDynamic(kSerial));
    for (quint16 id : { 32832, 32833, 32834 }) {
        const Samples compensated = read(id);
        QCOMPARE(compensated.keys().toVector(), numbers);
    }
    QVERIFY(nonePinned());
}

void TestKernelProcessor::compensationLeavesOutWhatHasNoOffset_data()
{
    QTest::addColumn<bool>("fittable");
    QTest::newRow("field turned round an ellipsoid") << true;
    QTest::newRow("every sample 200 from the mean") << false;
}

void TestKernelProcessor::compensationLeavesOutWhatHasNoOffset()
{
    QFETCH(bool, fittable);
    QVector<double> x, y, z;
    if (fittable) {
        cloud(Cloud::Ellipsoid, 600, &x, &y, &z);
    } else {
        // Six points in turn, 200 out on either side of each axis. They cancel out, so the mean is
        // 0 and each sample lies 200 from it.
        const double pairs[6][3] = { { 200, 0, 0 }, { -200, 0, 0 }, { 0, 200, 0 },
                                     { 0, -200, 0 }, { 0, 0, 200 }, { 0, 0, -200 } };
        for (int i = 0; i < 600; ++i) {
            x << pairs[i % 6][0];
            y << pairs[i % 6][1];
            z << pairs[i % 6][2];
        }
    }
    QVector<quint32> numbers;
    for (int i = 0; i < x.size(); ++i)
        numbers << quint32(10 + i);
    QVERIFY(m_fixture->addScalars(kSerial, 304, numbers, x));
    QVERIFY(m_fixture->addScalars(kSerial, 305, numbers, y));
    QVERIFY(m_fixture->addScalars(kSerial, 306, numbers, z));
    QVERIFY(m_fixture->save());
    // The return value says whether anything was compensated, so the case without offsets has to
    // return false although all inputs are there.
    QCOMPARE(m_processor->magnetoMeterCompensationDynamic(kSerial), fittable);
    // No offset, no sample: a compensated field of zeros would read as data, and no compensated
    // sample, no track: an empty one would read as a field compensated.
    for (quint16 id : { 32832, 32833, 32834 }) {
        QCOMPARE(read(id).keys().toVector(), fittable ? numbers : QVector<quint32>());
        QCOMPARE(m_fixture->get()->getDeviceTrackList(kSerial)->hasTrack(id), fittable);
    }
    // The reason for a refusal is kept as a text that also gives the number of samples concerned,
    // here all 600. A successful run leaves the list empty.
    const QStringList shortfalls = m_processor->shortfalls();
    QCOMPARE(shortfalls.size(), fittable ? 0 : 1);
    if (!fittable) {
        QVERIFY2(shortfalls.first().startsWith("Magnetometer compensation: the sensor was not turned enough"),
                 qPrintable(shortfalls.first()));
        QVERIFY2(shortfalls.first().contains("600"), qPrintable(shortfalls.first()));
    }
    QVERIFY(nonePinned());
}

void TestKernelProcessor::calibration_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<quint32>("first");
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("nanAt");
    QTest::addColumn<int>("extraX");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("critical");
    const int e = int(Cloud::Ellipsoid);
    const int h = int(Cloud::Hyperboloid);
    // One sample below the 3000 of the other rows. It fails on length, with a message of its own,
    // before any fit is judged.
    QTest::newRow("2999 samples") << 2999 << kWindow << e << -1 << 0 << false << "at least 30 seconds";
    QTest::newRow("3000 samples before the window") << 3000 << 0u << e << -1 << 0 << false << "found no ellipsoid";
    // Starting at 20000 - 2992 = 17008, the 3000 samples end at 20007, so only 20000 to 20007 lie
    // in the window: enough samples in all, too few to fit.
    QTest::newRow("8 samples in the window") << 3000 << kWindow - 2992 << e << -1 << 0 << false
                                             << "found no ellipsoid";
    QTest::newRow("NaN in the window") << 3000 << kWindow << e << 1200 << 0 << false << "found no ellipsoid";
    // The x track gets one sample more than y and z. The calibration must refuse this rather than
    // pair up values of different samples.
    QTest::newRow("axes of unequal length") << 3000 << kWindow << e << -1 << 1 << false << "found no ellipsoid";
    // The one row that expects both a critical message and a saved record: a fit that is not an
    // ellipsoid is still written, with zeros for radii.
    QTest::newRow("hyperboloid") << 3000 << kWindow << h << -1 << 0 << true << "calibration went wrong...";
    QTest::newRow("ellipsoid") << 3000 << kWindow << e << -1 << 0 << true << "";
}

void TestKernelProcessor::calibration()
{
    QFETCH(int, samples);
    QFETCH(quint32, first);
    QFETCH(int, shape);
    QFETCH(int, nanAt);
    QFETCH(int, extraX);
    QFETCH(bool, saved);
    QFETCH(QString, critical);
    QVector<double> x;
    QVector<double> y;
    QVector<double> z;
    cloud(Cloud(shape), samples, &x, &y, &z);
    if (nanAt >= 0)
        y[nanAt] = kNaN;
    QVector<quint32> numbers;
    for (int i = 0; i < samples; ++i)
        numbers << first + quint32(i);
    // y and z are stored before the loop below lengthens the numbers and x. Stored later, their
    // numbers and values would differ in length when there is an extra x sample.
    QVERIFY(m_fixture->addScalars(kSerial, 305, numbers, y));
    QVERIFY(m_fixture->addScalars(kSerial, 306, numbers, z));
    for (int i = 0; i < extraX; ++i) {
        numbers << numbers.last() + 1;
        x << 1.0;
    }
    QVERIFY(m_fixture->addScalars(kSerial, 304, numbers, x));
    QVERIFY(m_fixture->save());

    bool result = false;
    int criticals = 0;
    {
        LogCapture log;
        result = m_processor->magnetoMeterCalibration(kSerial);
        // Rows that expect no message have an empty text, which is not looked up but counted as 0.
        criticals = critical.isEmpty() ? 0 : log.count(critical);
    }
    QCOMPARE(result, saved);
    // The file has to exist exactly when the calibration reports success.
    QCOMPARE(QFileInfo::exists(recordPath()), saved);
    QVERIFY(nonePinned());
    if (!saved) {
        QCOMPARE(criticals, 1);
        return;
    }
    const std::unique_ptr<CalibrationDataMatrix> record = CalibrationDataMatrix::loadLatest(Helper::instance(), kSerial);
    QVERIFY(record);
    // The record is looked up by serial only, and earlier rows save records for the same device.
    // The measurement id shows that this is the one just written.
    QCOMPARE(record->measurementId(), m_fixture->get()->getId());
    QCOMPARE(record->deviceSerial(), kSerial);
    const CalibrationDataMatrix::Values& v = record->values();
    int zeroRadii = 0;
    // Values 0 to 2 are the centre and 3 to 5 the radii. A radius that could not be determined is
    // stored as 0.
    for (int i = 3; i < 6; ++i)
        zeroRadii += v[size_t(i)] == 0.0 ? 1 : 0;
    // One critical message is expected for each radius stored as 0, and so none at all for the
    // ellipsoid.
    QCOMPARE(criticals, zeroRadii);
    if (Cloud(shape) == Cloud::Hyperboloid) {
        QVERIFY(zeroRadii > 0);
        return;
    }
    QVERIFY(std::abs(v[0] - 10.0) < 1e-6);
    QVERIFY(std::abs(v[1] + 5.0) < 1e-6);
    QVERIFY(std::abs(v[2] - 3.0) < 1e-6);
    QList<double> radii { v[3], v[4], v[5] };
    // Sorted, as the test does not depend on which radius is stored first: 15, 20 and 30 have to
    // be there in some order.
    std::sort(radii.begin(), radii.end());
    QVERIFY(std::abs(radii.at(0) - 15.0) < 1e-6);
    QVERIFY(std::abs(radii.at(1) - 20.0) < 1e-6);
    QVERIFY(std::abs(radii.at(2) - 30.0) < 1e-6);
}

void TestKernelProcessor::missingOrEmptyInputs_data()
{
    QTest::addColumn<int>("computation");
    QTest::addColumn<bool>("withInputs");
    // Two rows for each computation: one without its input tracks, one with tracks that hold no
    // samples.
    for (int i = 0; i < computations().size(); ++i) {
        const char* name = computations().at(i).name;
        QTest::newRow(qPrintable(QString(name) + ": missing")) << i << false;
        QTest::newRow(qPrintable(QString(name) + ": empty")) << i << true;
    }
}

void TestKernelProcessor::missingOrEmptyInputs()
{
    QFETCH(int, computation);
    QFETCH(bool, withInputs);
    const Computation& c = computations().at(computation);
    // A track that is no input of any computation here. It gives the device a track list, so the
    // missing case is about missing tracks and not about an unknown device.
    m_fixture->addScalars(kSerial, 272, Samples { { 1, 1.0 } });
    if (withInputs) {
        for (quint16 id : c.inputs)
            m_fixture->track(kSerial, id);
    }
    // Taken after the inputs are made and before the first run, so that a list added by a
    // computation shows in the comparison at the end.
    const QList<quint64> lists = m_fixture->get()->getTrackListSerials();
    // Empty inputs: nothing to compute, and done (the calibration has nothing to fit).
    const bool made = withInputs && c.outputsOfNothing;
    // A computation without output tracks, the calibration, has to return false even with its
    // empty inputs present, as does the compensation.
    QCOMPARE((m_processor.get()->*c.run)(kSerial), made && c.outputs.size() > 0);
    // Missing inputs leave no output track behind; empty ones give empty outputs, or none.
    for (quint16 id : c.outputs) {
        QCOMPARE(m_fixture->get()->hasDeviceTrack(Helper::toHex(kSerial), id), made);
        // Track 2050 is left out because it holds maps, not scalars, and gets one sample even from
        // empty input.
        if (withInputs && id != 2050)
            QCOMPARE(read(id), Samples());
    }
    // A device without tracks gets none made for it.
    QVERIFY(!(m_processor.get()->*c.run)(kNoList));
    // A lookup that creates what it does not find would add the unknown serial to the measurement
    // here.
    QCOMPARE(m_fixture->get()->getTrackListSerials(), lists);
    QVERIFY(!QFileInfo::exists(recordPath()));
}

QTEST_GUILESS_MAIN(TestKernelProcessor)
#include "tst_kernelprocessor.moc"
