// The track computations of the processor base: names of steps, copies and sums, the earth
// reference, magnitudes, averages, down-sampling, the running average and the median filter, on
// tracks in a temporary storage root; sample numbers at both ends of their range included.
#include "fixturemeasurement.h"
#include "measurement.h"
#include "processor.h"
#include "solkakit.h"
#include "testenv.h"
#include "track.h"
#include "tracksamples.h"
#include "trackchunk.h"
#include "tracklist.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

namespace {

constexpr quint64 kSerial = 0x10;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const QDateTime kStart(QDate(2026, 4, 1), QTime(10, 0));

using Samples = QMap<quint32, double>;

// NaN compares unequal even to itself, so a pair of NaN values has to be recognised apart. Other
// values must be exactly equal, with no tolerance.
bool sameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// The literal median: the values within window / 2 either side, NaN above every number.
Samples literalMedian(const std::map<quint32, double>& source, uint window)
{
    Samples result;
    const quint64 half = window / 2;
    for (const auto& [s, unused] : source) {
        // The window is measured in sample numbers, not in positions, so gaps leave fewer values
        // in it. Below half the lower end stays at 0, because an unsigned subtraction would wrap
        // to a huge number.
        const quint64 low = s >= half ? s - half : 0;
        // The sum is formed in 64 bits and then capped. In 32 bits, 0xFFFFFFFF + 2 would wrap to 1
        // and the window would come out empty.
        const quint64 high = std::min<quint64>(quint64(s) + half, 0xFFFFFFFFu);
        std::vector<double> values;
        for (auto it = source.lower_bound(quint32(low)); it != source.end() && it->first <= high; ++it)
            values.push_back(it->second);
        // Plain < is no valid sort order once NaN is among the values, and std::sort needs one.
        // Here NaN values are equal to one another and greater than the numbers, so they gather at
        // the end.
        std::sort(values.begin(), values.end(), [](double a, double b) {
            return std::isnan(a) ? false : (std::isnan(b) ? true : a < b);
        });
        // The list holds at least the value at s itself, so the index is valid. With an even count
        // the upper of the two middle values is taken: of 4 values, index 2, the third smallest.
        result.insert(s, values[values.size() / 2]);
    }
    return result;
}

}

// Each test stores its input with scalars(), runs one or more computations of the processor on the
// fixture's measurement, and compares the output track that read() fetches. The expected values
// are worked out by hand or by a slow, literal form of the same rule.
class TestTrackComputations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void stepName_data();
    void stepName();
    void copyTrack();
    void pairedCopySkipsBadSampleNumbers();
    void sumTrackSkipsAMissingInput();
    void vectorMagnitudeNeedsExactSamples();
    void averages();
    void downSample_data();
    void downSample();
    void downSampleAcrossReadWindows();
    void runningAverage_data();
    void runningAverage();
    void runningAverageEqualsTheLiteralRule_data();
    void runningAverageEqualsTheLiteralRule();
    void medianFilterEqualsTheLiteralRule_data();
    void medianFilterEqualsTheLiteralRule();
    void earthReference_data();
    void earthReference();
    void topOfTheSampleRange();
    void trackOfSampleZeroOnly();
    void missingTracks();
    void noChunkStaysPinned();

private:
    Track* scalars(quint16 trackId, const Samples& samples);
    Samples read(quint16 trackId, quint64 serial = kSerial);

    TestEnv m_env;
    // Members are destroyed in reverse order, so the processor declared below goes before the
    // fixture whose measurement it was given, and the storage environment above goes last.
    std::unique_ptr<FixtureMeasurement> m_fixture;
    std::unique_ptr<Processor> m_processor;
    // Raised before use, so the first measurement gets 0x101. Qt Test calls init() before each
    // data row too, which gives each row a measurement id of its own.
    quint64 m_nextId = 0x100;
};

void TestTrackComputations::initTestCase()
{
    QVERIFY(m_env.isValid());
}

void TestTrackComputations::init()
{
    // The old processor was given the old fixture's measurement, so it has to go before the
    // fixture is replaced on the next line.
    m_processor.reset();
    m_fixture = std::make_unique<FixtureMeasurement>(++m_nextId, 0, kStart, kStart.addSecs(60), 64);
    m_processor = std::make_unique<Processor>();
    m_processor->setMeasurement(m_fixture->get());
}

// Stores the samples under the common serial and returns the track looked up afterwards, for the
// tests that hand a Track to the processor or inspect its chunks.
Track* TestTrackComputations::scalars(quint16 trackId, const Samples& samples)
{
    m_fixture->addScalars(kSerial, trackId, samples);
    return m_fixture->track(kSerial, trackId);
}

// Fetches the track through the measurement anew on each call, so it shows what a computation has
// left there. The serial is given only where the output belongs to another device.
Samples TestTrackComputations::read(quint16 trackId, quint64 serial)
{
    return scalarSamples(m_fixture->get()->getTrack(serial, trackId));
}

void TestTrackComputations::stepName_data()
{
    QTest::addColumn<quint64>("serial");
    QTest::addColumn<uint>("track");
    QTest::addColumn<uint>("extra");
    QTest::addColumn<QString>("name");
    // Serial, track and component follow one another in lower-case hex without padding or
    // separators: 32978 is 0x80d2, so the name is 1a2b, 80d2 and 3. Component 0 adds no digit.
    QTest::newRow("with a component") << quint64(0x1A2B) << 32978u << 3u << "1a2b80d23";
    QTest::newRow("component 0") << quint64(0x1A2B) << 32978u << 0u << "1a2b80d2";
    // The component may take two digits: 29 is 0x1d, which gives ff, 1 and 1d.
    QTest::newRow("large component") << quint64(0xff) << 1u << 29u << "ff11d";
}

void TestTrackComputations::stepName()
{
    QFETCH(quint64, serial);
    QFETCH(uint, track);
    QFETCH(uint, extra);
    QFETCH(QString, name);
    QCOMPARE(Processor::stepName(serial, track, extra), name);
}

void TestTrackComputations::copyTrack()
{
    // The wide gap up to 200000 must survive the copy, as must sample 0. The output goes to serial
    // 0x20, so this also covers a copy from one device to another.
    const Samples samples { { 0, 1.5 }, { 7, -2.0 }, { 200000, 3.0 } };
    scalars(272, samples);
    m_processor->CopyTrack(kSerial, 272, 0x20, 32978);
    QCOMPARE(read(32978, 0x20), samples);
    // A rerun replaces the earlier result.
    m_processor->CopyTrack(kSerial, 272, 0x20, 32978);
    QCOMPARE(read(32978, 0x20), samples);
}

void TestTrackComputations::pairedCopySkipsBadSampleNumbers()
{
    scalars(272, { { 1, 10.0 }, { 2, 20.0 }, { 3, 30.0 }, { 4, 40.0 }, { 5, 50.0 } });
    // These values serve as the sample numbers for the values of track 272. Negative, NaN and too
    // large ones (8589934592 is 2^33) drop their pair, 7.9 is cut to 7, and 4294967295 is the
    // highest number that still fits.
    scalars(273, { { 1, -1.0 }, { 2, kNaN }, { 3, 8589934592.0 }, { 4, 7.9 }, { 5, 4294967295.0 } });
    m_processor->CopyTrack(kSerial, 272, 273, 0x20, 32978);
    QCOMPARE(read(32978, 0x20), (Samples { { 7, 40.0 }, { 0xFFFFFFFFu, 50.0 } }));
}

void TestTrackComputations::sumTrackSkipsAMissingInput()
{
    scalars(272, { { 1, 1.0 }, { 2, 2.0 } });
    scalars(274, { { 2, 10.0 }, { 3, 20.0 } });
    // The expectation has to be set before the call, and Qt Test fails the test if the message
    // does not come. Track 273 is the missing one, as it was not stored.
    QTest::ignoreMessage(QtWarningMsg, " Warning: Not all inputtrack to SumTracks were found, ignoring missing tracks");
    m_processor->SumTrack(kSerial, { 272, 273, 274 }, kSerial, 32978);
    // Over the chunk ranges of the first input found: sample 3 lies beyond them.
    QCOMPARE(read(32978), (Samples { { 1, 1.0 }, { 2, 12.0 } }));
}

void TestTrackComputations::vectorMagnitudeNeedsExactSamples()
{
    // Sample 0 gives sqrt(9 + 16 + 0) = 5 and sample 2 gives sqrt(4 + 4 + 1) = 3. Sample 1 is
    // absent from track 273, so it must get no result, rather than one borrowed from a
    // neighbouring sample.
    scalars(272, { { 0, 3.0 }, { 1, 1.0 }, { 2, 2.0 } });
    scalars(273, { { 0, 4.0 }, { 2, 2.0 } });
    scalars(274, { { 0, 0.0 }, { 1, 5.0 }, { 2, 1.0 } });
    SolkaKit kit(0x5a1);
    // The step is registered under the name built from the output track and component 0. The
    // computation has to report its progress on that same name for the percentage below to reach
    // 100.
    const QString step = Processor::stepName(kSerial, 32978, 0);
    m_processor->addProcessingStep(&kit, step);
    QVERIFY(m_processor->calcAccVecMag(kSerial, &kit));
    QCOMPARE(read(32978), (Samples { { 0, 5.0 }, { 2, 3.0 } }));
    QCOMPARE(m_processor->processingSteps(&kit).value(0).percent, quint8(100));
}

void TestTrackComputations::averages()
{
    Track* track = scalars(272, { { 1, 1.0 }, { 2, 2.0 }, { 9, 6.0 } });
    int count = -1;
    // Samples 1 and 2 lie in the range and sample 9 does not: (1 + 2) / 2 = 1.5.
    QCOMPARE(m_processor->calcAverage(track, 0, 5, &count), 1.5);
    QCOMPARE(count, 2);
    // A range without samples gives 0.0 and leaves the count as it was, still 2 from the call
    // above. A caller therefore can't tell an empty range by the count unless it resets the count
    // first.
    QCOMPARE(m_processor->calcAverage(track, 3, 5, &count), 0.0);
    QCOMPARE(count, 2);
    QCOMPARE(m_processor->calcAverage(nullptr, 0, 5, &count), 0.0);
    // Sample 1 lies below the range, 2 occurs in both tracks but is listed once, 9 shows that the
    // upper end is included, and the null track is passed over.
    QCOMPARE(Processor::unionSampleNumbers({ track, scalars(273, { { 2, 0.0 }, { 4, 0.0 } }), nullptr }, 2, 9),
             (QList<uint> { 2, 4, 9 }));
}

void TestTrackComputations::downSample_data()
{
    QTest::addColumn<Samples>("source");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("filter");
    QTest::addColumn<double>("divisor");
    QTest::addColumn<Samples>("expected");
    const Samples five { { 5, 1.0 }, { 10, 2.0 }, { 15, 4.0 }, { 25, 8.0 }, { 28, 16.0 } };
    // The grid is 10, 20, 30, and a grid point takes the samples after the previous point up to
    // and including itself: 1 + 2 at 10, 4 at 20, 8 at 30. The 16 at sample 28 is the last of the
    // source and is left out.
    QTest::newRow("sum; the last sample closes without counting")
            << five << 0 << 0 << 0.0 << Samples { { 10, 3.0 }, { 20, 4.0 }, { 30, 8.0 } };
    // Grid points with no samples in their interval still get a value, 0. The samples at 35 and 40
    // lie past the grid and count nowhere.
    QTest::newRow("sum over empty intervals")
            << Samples { { 5, 1.0 }, { 35, 2.0 }, { 40, 4.0 } } << 0 << 0 << 0.0
            << Samples { { 10, 1.0 }, { 20, 0.0 }, { 30, 0.0 } };
    QTest::newRow("mean") << five << 1 << 0 << 0.0 << Samples { { 10, 1.5 }, { 20, 4.0 }, { 30, 8.0 } };
    QTest::newRow("over a divisor") << five << 2 << 0 << 2.0 << Samples { { 10, 1.5 }, { 20, 2.0 }, { 30, 4.0 } };
    // A zero divisor must give 0, not infinity or NaN.
    QTest::newRow("divisor 0") << five << 2 << 0 << 0.0 << Samples { { 10, 0.0 }, { 20, 0.0 }, { 30, 0.0 } };
    QTest::newRow("unknown mode") << five << 7 << 0 << 1.0 << Samples { { 10, 0.0 }, { 20, 0.0 }, { 30, 0.0 } };
    // Rejected values leave the count as well as the sum: the mean at 10 is 2 / 1 = 2, not 2 / 2 =
    // 1. An interval left with no accepted value, as at 20, gives 0.
    QTest::newRow("positive values only")
            << Samples { { 5, -1.0 }, { 10, 2.0 }, { 15, -4.0 }, { 25, 8.0 }, { 28, 16.0 } } << 1 << 1 << 0.0
            << Samples { { 10, 2.0 }, { 20, 0.0 }, { 30, 8.0 } };
}

void TestTrackComputations::downSample()
{
    QFETCH(Samples, source);
    QFETCH(int, mode);
    QFETCH(int, filter);
    QFETCH(double, divisor);
    QFETCH(Samples, expected);
    scalars(272, source);
    SolkaKit kit(0x5a1);
    const QString step = Processor::stepName(kSerial, 32978, 0);
    m_processor->addProcessingStep(&kit, step);
    // The 0 between filter and divisor matches the component in the step's name; missingTracks
    // passes 2 in both places.
    m_processor->downSample(&kit, kSerial, { 10, 20, 30 }, 32978, 272, mode, filter, 0, divisor, 0, true);
    QCOMPARE(read(32978), expected);
    QCOMPARE(m_processor->processingSteps(&kit).value(0).percent, quint8(100));
}

// A day-long source is read window by window: the intervals that straddle a window's edge, and the
// last sample, count exactly as they do within one window.
void TestTrackComputations::downSampleAcrossReadWindows()
{
    constexpr uint kSamples = 250000;
    constexpr uint kStep = 1000;
    Samples ones;
    for (uint s = 0; s < kSamples; ++s)
        ones.insert(s, 1.0);
    scalars(272, ones);
    QList<uint> grid;
    // The grid's last point, 250000, is one past the last source sample, 249999. Its interval
    // therefore holds 999 samples, of which the last is not counted: 998.
    for (uint s = kStep; s <= kSamples; s += kStep)
        grid << s;
    m_processor->downSample(nullptr, kSerial, grid, 32978, 272, 0, 0, 0, 1.0, 0, true);
    Samples expected;
    for (uint s : grid)
        expected.insert(s, double(kStep));
    expected[kStep] = kStep + 1; // samples 0 to 1000
    expected[kSamples] = kStep - 2; // the last sample closes its interval uncounted
    QCOMPARE(read(32978), expected);
}

void TestTrackComputations::runningAverage_data()
{
    QTest::addColumn<Samples>("source");
    QTest::addColumn<uint>("maxGap");
    QTest::addColumn<uint>("window");
    QTest::addColumn<uint>("alignment");
    QTest::addColumn<Samples>("expected");
    const Samples even { { 0, 1.0 }, { 10, 2.0 }, { 20, 3.0 }, { 30, 4.0 }, { 40, 5.0 }, { 50, 6.0 } };
    // The window counts values, not sample numbers: with samples 10 apart, a window of 2 still
    // averages two of them, (1 + 2) / 2 = 1.5 at sample 10. The first sample averages itself
    // alone.
    QTest::newRow("trailing mean at the sample") << even << 0xFFFFFFFFu << 2u << 2u
                                                 << Samples { { 0, 1.0 }, { 10, 1.5 }, { 20, 2.5 },
                                                              { 30, 3.5 }, { 40, 4.5 }, { 50, 5.5 } };
    // Placed at the sample a window (or half of one) back: the last one written there stands.
    QTest::newRow("placed a window back") << even << 0xFFFFFFFFu << 2u << 0u
                                          << Samples { { 0, 2.5 }, { 10, 3.5 }, { 20, 4.5 }, { 30, 5.5 } };
    // The mean of 1, 2, 3 and 4 is formed at sample 30 and placed two samples back, at 10, as 2.5.
    // Nothing is placed at 40 and 50, so they are absent from the result.
    QTest::newRow("placed half a window back") << even << 0xFFFFFFFFu << 4u << 1u
                                               << Samples { { 0, 2.0 }, { 10, 2.5 }, { 20, 3.5 }, { 30, 4.5 } };
    // The step from 1 to 100 exceeds the largest gap of 10, so sample 100 starts afresh with 10.
    // Without the restart it would be (1 + 3 + 10) / 3.
    QTest::newRow("a gap restarts the window")
            << Samples { { 0, 1.0 }, { 1, 3.0 }, { 100, 10.0 }, { 101, 20.0 } } << 10u << 3u << 2u
            << Samples { { 0, 1.0 }, { 1, 2.0 }, { 100, 10.0 }, { 101, 15.0 } };
    QTest::newRow("window 0 keeps one value") << even << 0xFFFFFFFFu << 0u << 2u << even;
}

void TestTrackComputations::runningAverage()
{
    QFETCH(Samples, source);
    QFETCH(uint, maxGap);
    QFETCH(uint, window);
    QFETCH(uint, alignment);
    QFETCH(Samples, expected);
    scalars(272, source);
    QVERIFY(m_processor->runningAverage(kSerial, 272, 32978, maxGap, window, alignment, 10));
    QCOMPARE(read(32978), expected);
}

void TestTrackComputations::runningAverageEqualsTheLiteralRule_data()
{
    QTest::addColumn<uint>("window");
    QTest::addColumn<uint>("maxGap");
    // Sample numbers in the test below advance by 1 to 40, so a largest gap of 20 makes some of
    // the jumps restart the window and lets others pass.
    for (uint window : { 0u, 3u, 64u, 1000u })
        QTest::newRow(qPrintable("window " + QString::number(window))) << window << 20u;
    QTest::newRow("a window longer than the track") << 0xFFFFFFFFu << 0xFFFFFFFFu;
}

// The window kept as a list that takes each value at its end and then loses its first one, as
// the rule reads, over several chunks with gaps that restart it: the same bits at every sample.
void TestTrackComputations::runningAverageEqualsTheLiteralRule()
{
    QFETCH(uint, window);
    QFETCH(uint, maxGap);
    // The seed is fixed for each window and the C++ standard defines this generator's sequence, so
    // a failing row fails again with the same data.
    std::mt19937 random(window + 11);
    Samples input;
    quint32 n = 0;
    for (int i = 0; i < 230000; ++i) {
        n += 1 + (random() % 500 == 0 ? random() % 40 : 0);
        // Dividing by 7 gives mostly values that a double can't hold exactly, so a different order
        // of additions would show in the last bits.
        input.insert(n, double(int(random() % 20001) - 10000) / 7.0);
    }
    // The test means something only if the window has to carry over from one chunk to the next.
    QVERIFY(scalars(272, input)->getTrackChunks().size() >= 2);
    QVERIFY(m_processor->runningAverage(kSerial, 272, 32978, maxGap, window, 2, 1));
    const size_t keep = std::max<uint>(window, 1);
    QList<double> literal;
    double sum = 0.0;
    quint32 previous = input.firstKey();
    Samples expected;
    for (auto it = input.constBegin(); it != input.constEnd(); ++it) {
        // The keys ascend and previous starts at the first of them, so the unsigned difference
        // starts at 0 and can't wrap.
        if (it.key() - previous > maxGap) {
            literal.clear();
            sum = 0.0;
        }
        previous = it.key();
        literal.append(it.value());
        // The running sum carries its rounding errors along. Summing the window anew, or
        // subtracting before adding, could give other last bits and break the comparison below.
        sum += it.value();
        if (size_t(literal.size()) > keep)
            sum -= literal.takeFirst();
        expected.insert(it.key(), sum / double(literal.size()));
    }
    const Samples got = read(32978);
    // The loop below visits only the expected samples, so surplus ones in the result would show up
    // only here.
    QCOMPARE(got.size(), expected.size());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const double value = got.value(it.key(), kNaN);
        // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal. A sample missing
        // from the result reads as NaN and differs too, since the expected values are finite.
        if (std::memcmp(&value, &it.value(), sizeof value) != 0)
            QFAIL(qPrintable(QString("at %1: %2 instead of %3").arg(it.key()).arg(value, 0, 'g', 17).arg(it.value(), 0, 'g', 17)));
    }
}

void TestTrackComputations::medianFilterEqualsTheLiteralRule_data()
{
    QTest::addColumn<uint>("window");
    QTest::addColumn<int>("samples");
    // Half the window is rounded down, so 0 and 1 leave each sample alone while 2 and 3 both reach
    // one number either side. With 640 the literal rule sorts up to 641 values for each sample,
    // which makes that row costly despite fewer samples.
    for (uint window : { 0u, 1u, 2u, 3u, 640u })
        QTest::newRow(qPrintable("window " + QString::number(window))) << window << (window == 640 ? 120000 : 230000);
}

void TestTrackComputations::medianFilterEqualsTheLiteralRule()
{
    QFETCH(uint, window);
    QFETCH(int, samples);
    // Gaps of up to 40 sample numbers, a few NaN values, several chunks.
    std::mt19937 random(window + 7);
    std::map<quint32, double> source;
    quint32 n = 0;
    for (int i = 0; i < samples; ++i) {
        n += 1 + (random() % 50 == 0 ? random() % 40 : 0);
        source[n] = random() % 997 == 0 ? kNaN : double(random() % 1000) / 10.0;
    }
    Samples input;
    for (const auto& [s, v] : source)
        input.insert(s, v);
    Track* track = scalars(528, input);
    QVERIFY(track->getTrackChunks().size() >= 2);
    m_processor->medianFilter(kSerial, 528, 543, window);
    const Samples expected = literalMedian(source, window);
    const Samples got = read(543);
    QCOMPARE(got.size(), expected.size());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        // The default lies outside the source's range of 0 to 99.9, so a missing sample can't pass
        // for a match. Where the expected median is NaN, plain == would fail.
        if (!sameValue(got.value(it.key(), -12345.0), it.value()))
            QFAIL(qPrintable(QString("at %1: %2 instead of %3").arg(it.key()).arg(got.value(it.key())).arg(it.value())));
    }
}

void TestTrackComputations::earthReference_data()
{
    QTest::addColumn<bool>("accelerometer");
    QTest::addColumn<QList<double>>("quaternion");
    QTest::addColumn<QVector3D>("expected");
    // The cosine of 45 degrees, which as q0 makes a quarter turn. The expected components are
    // therefore 1, 2 and 3 again, only reordered and with other signs.
    const double c = std::sqrt(0.5);
    // The stored (q0, q1, q2, q3) rotates as (q0, q1, −q3, q2); the sample is (1, 2, 3).
    const QList<double> aboutX { c, c, 0.0, 0.0 };
    const QList<double> aboutY { c, 0.0, 0.0, -c };
    const QList<double> aboutZ { c, 0.0, c, 0.0 };
    QTest::newRow("accelerometer about x") << true << aboutX << QVector3D(-1, -2, -3);
    QTest::newRow("accelerometer about y") << true << aboutY << QVector3D(2, -3, 1);
    QTest::newRow("accelerometer about z") << true << aboutZ << QVector3D(3, -1, 2);
    // For the same turn, the magnetometer rows are the accelerometer rows with all three signs
    // reversed.
    QTest::newRow("magnetometer about x") << false << aboutX << QVector3D(1, 2, 3);
    QTest::newRow("magnetometer about y") << false << aboutY << QVector3D(-2, 3, -1);
    QTest::newRow("magnetometer about z") << false << aboutZ << QVector3D(-3, 1, -2);
}

void TestTrackComputations::earthReference()
{
    QFETCH(bool, accelerometer);
    QFETCH(QList<double>, quaternion);
    QFETCH(QVector3D, expected);
    const quint16 first = accelerometer ? 272 : 32832;
    for (int axis = 0; axis < 3; ++axis)
        scalars(quint16(first + axis), { { 5, double(axis + 1) }, { 6, double(axis + 1) } });
    // Sample 6 has no quaternion of its own and lies midway between the turn at 5 and the identity
    // at 7, so the result shows which of the two was taken.
    QVERIFY(m_fixture->addVectors(kSerial, accelerometer ? 32976 : 320, { { 5, quaternion }, { 7, { 1.0, 0.0, 0.0, 0.0 } } }));
    QVERIFY(accelerometer ? m_processor->calcAccEarthReference(kSerial) : m_processor->calcMagEarthReference(kSerial));
    const quint16 out = accelerometer ? 32838 : 32850;
    for (quint32 sample : { 5u, 6u }) {
        // Sample 6 takes the nearest quaternion before it, the one at 5.
        const QVector3D got(float(read(out).value(sample)), float(read(out + 1).value(sample)),
                            float(read(out + 2).value(sample)));
        // The tolerance covers the rounding of the square root and the narrowing to float.
        QVERIFY2((got - expected).length() < 1e-5f, qPrintable(QString("%1 %2 %3").arg(got.x()).arg(got.y()).arg(got.z())));
    }
    if (!accelerometer) {
        QVERIFY(m_processor->calcMagEarthAngle(kSerial, nullptr));
        // Track 32853 holds the x component of the earth reference with its sign reversed: about
        // y, x is -2 and the value is 2. The earth reference has been computed above, before this
        // call.
        QVERIFY(qAbs(read(32853).value(5) + double(expected.x())) < 1e-5);
    }
}

void TestTrackComputations::topOfTheSampleRange()
{
    Samples top;
    // The counter has 64 bits because a 32-bit one would wrap to 0 after 0xFFFFFFFF and the loop
    // would not end. Each value is the low byte of its sample number, 0 to 255.
    for (quint64 s = 0xFFFFFF00u; s <= 0xFFFFFFFFu; ++s)
        top.insert(quint32(s), double(s & 0xff));
    Track* track = scalars(272, top);
    QElapsedTimer clock;
    clock.start();
    m_processor->downSample(nullptr, kSerial, { 0xFFFFFF80u, 0xFFFFFFFFu }, 32978, 272, 0, 0, 0, 0.0, 0, true);
    const Samples sums = read(32978);
    // The samples from 0xFFFFFF00 up to and including the grid point hold 0 to 128, which sum to
    // 8256.
    QCOMPARE(sums.value(0xFFFFFF80u), double(128 * 129 / 2));
    int count = 0;
    QCOMPARE(m_processor->calcAverage(track, 0xFFFFFFF0u, 0xFFFFFFFFu, &count), 247.5);
    QCOMPARE(count, 16);
    m_processor->medianFilter(kSerial, 272, 543, 4);
    // At the top only 253, 254 and 255 fall in the window, since nothing follows the last sample
    // number. Their middle value is 254.
    QCOMPARE(read(543).value(0xFFFFFFFFu), 254.0);
    QCOMPARE(read(543).size(), 256);
    // A generous bound for 256 samples; it would catch work that grows with the sample numbers
    // instead of with the samples stored.
    QVERIFY(clock.elapsed() < 10000);
}

// The first and last sample number are both 0 here, so the track spans nothing, and the step still
// has to end at 100 percent.
void TestTrackComputations::trackOfSampleZeroOnly()
{
    for (quint16 id : { 272, 273, 274 })
        scalars(id, { { 0, 2.0 } });
    SolkaKit kit(0x5a1);
    const QString step = Processor::stepName(kSerial, 32978, 0);
    m_processor->addProcessingStep(&kit, step);
    QVERIFY(m_processor->calcAccVecMag(kSerial, &kit));
    QCOMPARE(m_processor->processingSteps(&kit).value(0).percent, quint8(100));
    m_processor->medianFilter(kSerial, 272, 543, 640);
    QCOMPARE(read(543), (Samples { { 0, 2.0 } }));
}

void TestTrackComputations::missingTracks()
{
    SolkaKit kit(0x5a1);
    for (const QString& step : { Processor::stepName(kSerial, 32978, 0), Processor::stepName(kSerial, 32979, 2) })
        m_processor->addProcessingStep(&kit, step);
    // The computations return false when their inputs are missing, yet their steps must end at 100
    // percent, as checked below, so that a step without data doesn't look unfinished.
    QVERIFY(!m_processor->calcVecMagFast(kSerial, 272, 273, 274, 32978, &kit));
    QVERIFY(!m_processor->calcAccEarthReference(kSerial));
    QVERIFY(!m_processor->runningAverage(kSerial, 272, 32978, 1, 1, 2, 1));
    QTest::ignoreMessage(QtCriticalMsg, " Input tracks of downSample not found, aborting. ");
    m_processor->downSample(&kit, kSerial, { 10 }, 32979, 272, 0, 0, 2, 0.0, 0, true);
    for (const ProcessingStep& step : m_processor->processingSteps(&kit))
        QCOMPARE(step.percent, quint8(100));
    m_processor->medianFilter(kSerial, 272, 543, 3);
    m_processor->CopyTrack(kSerial, 272, kSerial, 32978);
    // The failed lookups must not have left an empty track 272 behind.
    QVERIFY(!m_fixture->get()->findDeviceTrackList(kSerial)->hasTrack(272));
}

void TestTrackComputations::noChunkStaysPinned()
{
    // Several chunks of raw acceleration, a quaternion a second.
    const quint32 samples = 400000;
    QVector<quint32> numbers(static_cast<int>(samples));
    QVector<double> values(static_cast<int>(samples));
    for (quint32 i = 0; i < samples; ++i) {
        numbers[int(i)] = i;
        values[int(i)] = double(i % 100);
    }
    for (quint16 id : { 272, 273, 274 })
        QVERIFY(m_fixture->addScalars(kSerial, id, numbers, values));
    QMap<quint32, QList<double>> quaternions;
    for (quint32 i = 0; i < samples; i += 64)
        quaternions.insert(i, { 1.0, 0.0, 0.0, 0.0 });
    QVERIFY(m_fixture->addVectors(kSerial, 32976, quaternions));
    QVERIFY(m_fixture->save());
    QVERIFY(m_processor->calcAccEarthReference(kSerial));
    QList<uint> grid;
    // The grid starts at sample 0 and takes a mean over 128 samples from there on.
    for (uint g = 0; g < samples; g += 128)
        grid << g;
    m_processor->downSample(nullptr, kSerial, grid, 32978, 272, 1, 0, 0, 0.0, 0, true);
    QVERIFY(m_processor->calcAccVecMag(kSerial, nullptr));
    for (quint16 id : { 272, 273, 274, 32976 }) {
        Track* track = m_fixture->get()->getTrack(kSerial, id);
        // Several chunks per raw track make the computations move from one to the next, which is
        // where a chunk could be left in use.
        QVERIFY(track->getTrackChunks().size() >= (id == 32976 ? 1 : 4));
        for (TrackChunk* chunk : track->getTrackChunks())
            QCOMPARE(chunk->getUsageCount(), 0);
    }
}

// Runs the tests under a QCoreApplication, without a GUI. The class with Q_OBJECT is defined in a
// .cpp file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestTrackComputations)
#include "tst_trackcomputations.moc"
