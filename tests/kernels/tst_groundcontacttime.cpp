/*
 * Tests the ground contact kernel in two ways: against stored oracle results on generated noisy
 * pulse trains, intermediate stages included, and against noiseless steps whose event positions
 * are known by construction. The inputs pass through runKernel, which wraps vectors as kernel
 * arrays, makes the call and hands back the three outputs as vectors. Tables state events as
 * 1-based positions while the kernel answers in sample numbers, so position p is expected as the
 * first sample number + p − 1. The moving mean and the stored filter coefficients, on which the
 * contacts depend, are also tested on their own, down to the bit.
 */
#include "groundcontacttime.h"
#include "groundcontactinternal.h"
#include "kernelarray.h"
#include "movingmean.h"
#include "oraclefixture.h"
#include "tst_groundcontacttime_signals.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// The test tables carry these types through QVariant, which needs them declared as metatypes at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(FootInputs)

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double firstSample = 7000000.0;  // sample number of position 0, as a chunk's would be

// The numbers are whole and far below 2^53, so each is exact in a double and the expected events
// can be compared for equality.
std::vector<double> sampleNumbers(size_t n, double first)
{
    std::vector<double> numbers(n);
    for (size_t i = 0; i < n; ++i)
        numbers[i] = first + double(i);
    return numbers;
}

// Index i of the three vectors describes one contact. The time is impact minus toe-off, counted in
// samples.
struct Contacts
{
    std::vector<double> toeOff, impact, time;
};

// An input array over the caller's values, its block exactly their size, so that a read past
// its end shows under the address sanitizer.
struct InputArray
{
    // The array borrows the vector's buffer, so the vector must outlive this object and must not
    // be resized meanwhile.
    explicit InputArray(std::vector<double>& values)
    {
        createNumArray(&a, 1);
        a->sizes[0] = int32_t(values.size());
        a->capacity = int32_t(values.size());
        a->elements = values.data();
        // The buffer belongs to the vector, so the array must not be marked as its owner before
        // the destructor hands it to freeNumArray.
        a->ownsElements = false;
    }
    ~InputArray() { freeNumArray(&a); }
    // A copy would hold the same array pointer, and two destructors would then free it.
    InputArray(const InputArray&) = delete;
    InputArray& operator=(const InputArray&) = delete;

    NumArray* a = nullptr;
};

// Takes its arguments by value because InputArray needs modifiable vectors. The sample numbers
// come separately, so their length may differ from that of the signals, which the unequal-length
// test relies on.
Contacts runKernel(FootInputs in, std::vector<double> numbers)
{
    InputArray samples(numbers), x(in.x), y(in.y), z(in.z), angle(in.angle);
    // Outputs that held something before: the kernel sets their length.
    Array toeOff({1, 2, 3}), impact({1, 2, 3}), time({1, 2, 3});
    computeGroundContactTime(samples.a, x.a, y.a, z.a, angle.a, toeOff.a, impact.a, time.a);
    return {toeOff.values(), impact.values(), time.values()};
}

// Numbers the samples to the length of x. A double as second argument selects this overload, a
// vector the one above.
Contacts runKernel(const FootInputs& in, double first = firstSample)
{
    return runKernel(in, sampleNumbers(in.x.size(), first));
}

// The largest |a(i) − b(i)|.
double largestDeviation(const std::vector<double>& a, const std::vector<double>& b)
{
    double largest = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

// Takes indices 0, step, 2·step and so on. The fixture keeps the long stage signals thinned in
// this way, so with a step of 37 its entry k belongs to sample 37·k.
std::vector<double> every(const std::vector<double>& values, size_t step)
{
    std::vector<double> picked;
    for (size_t i = 0; i < values.size(); i += step)
        picked.push_back(values[i]);
    return picked;
}

// The spikes lie at positions 1030, 1330 and 1630. Only the middle step's angle dip varies, so a
// difference between the two results comes from the gate at 1330.
FootInputs threeSteps(bool middleDips)
{
    return quietFootInputs(3000, {{1000, 3.5, true}, {1300, 3.0, middleDips}, {1600, 3.5, true}});
}

// The position is 1-based: 1700 writes x[1699]. The inputs are taken by value, so the caller's set
// can serve several rows.
FootInputs withAcceleration(FootInputs in, int position, double value)
{
    in.x[size_t(position - 1)] = value;
    return in;
}

}

// QtTest runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name without it.
class TestGroundContactTime : public QObject
{
    Q_OBJECT

private slots:
    void followsTheOracleOnPulseTrains();
    void movingMeanSumsEachWindowInOrder();
    void keepsTheStoredLowPassTables();
    void pairsPeaksThroughTheAngleGate_data();
    void pairsPeaksThroughTheAngleGate();
    void rejectsInputsOfUnequalLength_data();
    void rejectsInputsOfUnequalLength();
};

void TestGroundContactTime::followsTheOracleOnPulseTrains()
{
    const OracleFixture fixture("groundcontact_pulses.txt");
    QVERIFY(fixture.isValid());
    const size_t stageStep = 37;
    int trains = 0;
    // The loop ends at the first missing index, so a fixture without trains would run no check at
    // all; the count compared after the loop rules that out.
    for (; fixture.has("contacts" + std::to_string(trains)); ++trains) {
        const std::string key = "contacts" + std::to_string(trains);
        const std::vector<double> header = fixture.numbers(key);
        // The header holds the generator's seed, the number of samples and the sample number of
        // the first one.
        QCOMPARE(header.size(), size_t(3));
        const int n = int(header[1]);
        const FootInputs in = noisyFootInputs(uint64_t(header[0]), n);

        const Contacts contacts = runKernel(in, header[2]);
        QCOMPARE(contacts.toeOff, fixture.array(key + "_toeoff"));
        QCOMPARE(contacts.impact, fixture.array(key + "_impact"));
        QCOMPARE(contacts.time, fixture.array(key + "_time"));
        // Keeps a train from passing merely because the kernel and the fixture both found next to
        // nothing.
        QVERIFY(contacts.toeOff.size() >= 5);

        // The stages build on each other: the low pass runs over the magnitude, and the contact
        // signal needs both. Checking each one shows at which stage a deviation begins.
        const std::vector<double> m = groundcontact::magnitude(in.x.data(), in.y.data(), in.z.data(), n);
        const std::vector<double> f = groundcontact::lowPass(m);
        const std::vector<double> s = groundcontact::contactSignal(m, f);
        double largest = 0.0;
        for (const double v : s)
            largest = std::max(largest, std::fabs(v));
        // One bound serves all three stages, relative to the largest contact signal: if that were
        // 50, deviations up to 5e-11 would pass.
        const double bound = 1e-12 * largest;
        QVERIFY2(largestDeviation(every(m, stageStep), fixture.array(key + "_m")) <= bound, key.c_str());
        QVERIFY2(largestDeviation(every(f, stageStep), fixture.array(key + "_f")) <= bound, key.c_str());
        QVERIFY2(largestDeviation(every(s, stageStep), fixture.array(key + "_s")) <= bound, key.c_str());

        Array angle(in.angle), mean;
        movingMean2000(angle.a, mean.a);
        const std::vector<double> means = mean.values();
        const std::vector<double>& expected = fixture.array(key + "_mean");
        QCOMPARE(means.size(), size_t(n));
        QCOMPARE(every(means, stageStep).size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            const int i = int(k * stageStep);
            // The window covers 1000 samples before i, i itself and 999 after, cut at the ends: i
            // = 0 averages samples 0 to 999, i = 1000 the full 0 to 1999.
            const int first = std::max(0, i - 1000), last = std::min(n - 1, i + 999);
            double absolute = 0.0;
            for (int j = first; j <= last; ++j)
                absolute += std::fabs(in.angle[size_t(j)]);
            // Rounding error in a sum grows with the magnitudes added, not with the result. Where
            // positive and negative angles cancel, a bound relative to the mean itself would be
            // too tight.
            absolute /= double(last - first + 1);
            QVERIFY2(std::fabs(means[size_t(i)] - expected[k]) <= 1e-12 * absolute, key.c_str());
        }
    }
    QCOMPARE(trains, 3);
}

// Windows summed side by side give each mean the bits of its own sum in position order,
// shrinking at both ends.
void TestGroundContactTime::movingMeanSumsEachWindowInOrder()
{
    std::vector<double> small = {1, 2, 3, 4, 5};
    std::vector<double> shrunk(5);
    // With two values before and one after, position 1 averages 1 and 2 to 1.5, position 3
    // averages 1 to 4 to 2.5, and position 5 averages 3 to 5 to 4.
    movingMeanWindow(small.data(), 5, 5, 2, 1, shrunk.data());
    QCOMPARE(shrunk, (std::vector<double>{1.5, 2.0, 2.5, 3.5, 4.0}));

    // 4321 samples exceed the window of 2000, so positions 1001 to 3322 have full windows and
    // those on either side shrunken ones.
    const std::vector<double> x = noisyFootInputs(7, 4321).angle;
    const int n = int(x.size());
    std::vector<double> means(x.size());
    movingMeanWindow(x.data(), n, n, 1000, 999, means.data());
    for (int i = 1; i <= n; ++i) {
        const int first = std::max(1, i - 1000), last = std::min(n, i + 999);
        double sum = 0.0;
        for (int j = first; j <= last; ++j)
            sum += x[size_t(j - 1)];
        const double mean = sum / double(last - first + 1);
        // Floating-point addition depends on its order, so comparing bytes shows a sum taken in
        // another order even when only the last bit differs.
        QVERIFY2(std::memcmp(&mean, &means[size_t(i - 1)], sizeof mean) == 0, qPrintable(QString::number(i)));
    }
}

// The tables are stored values, not a design recomputed: the numerator is rounded on purpose.
void TestGroundContactTime::keepsTheStoredLowPassTables()
{
    const uint64_t b[10] = {0x3D1C100000000000, 0x3D4F920000000000, 0x3D6F920000000000, 0x3D826A8000000000,
                            0x3D8B9FC000000000, 0x3D8B9FC000000000, 0x3D826A8000000000, 0x3D6F920000000000,
                            0x3D4F920000000000, 0x3D1C100000000000};
    const uint64_t a[10] = {0x3FF0000000000000, 0xC02146BE51681A64, 0x404095D58298046E, 0xC0529453FD7BA626,
                            0x405AC3F4C771DC6C, 0xC059B5F28A87D2E4, 0x405077E60155F80F, 0xC03B2139CC5FC1F9,
                            0x401A138204F37894, 0xBFE648728D4EF22E};
    for (int j = 0; j < 10; ++j) {
        uint64_t bits = 0;
        // Copying the bytes into an integer compares the exact bit pattern, where comparing as
        // doubles could let a small change in a coefficient pass.
        std::memcpy(&bits, &groundcontact::kLowPassB[size_t(j)], sizeof bits);
        QCOMPARE(bits, b[j]);
        std::memcpy(&bits, &groundcontact::kLowPassA[size_t(j)], sizeof bits);
        QCOMPARE(bits, a[j]);
    }
}

void TestGroundContactTime::pairsPeaksThroughTheAngleGate_data()
{
    QTest::addColumn<FootInputs>("inputs");
    QTest::addColumn<std::vector<double>>("toeOffPositions");
    QTest::addColumn<std::vector<double>>("impactPositions");

    const std::vector<double> none;
    // These inputs are too short to yield a contact. The row for 0 samples also runs the kernel on
    // empty arrays.
    for (const int n : {0, 1, 100, 101})
        QTest::addRow("%d samples", n) << noisyFootInputs(5, n) << none << none;
    // A step's spike lies at its start + 30 (1-based).
    QTest::newRow("one step") << quietFootInputs(3000, {{1000, 3.5, true}}) << none << none;
    // The spike at 1330 is used twice: as the impact of the first contact and as the toe-off of
    // the second.
    QTest::newRow("every gate passes: events shared") << threeSteps(true) << std::vector<double>{1030, 1330}
                                                      << std::vector<double>{1330, 1630};
    // Without a dip at 1330 no contact starts there, but that peak is still the impact of the one
    // begun at 1030. The peak at 1630 is then left without a partner.
    QTest::newRow("a failed gate still ends the record before")
        << threeSteps(false) << std::vector<double>{1030} << std::vector<double>{1330};
    // The second spike lies at 2930, beyond 3000 − 100 = 2900, so the contact begun at 1030 finds
    // no end. In the next row it lies at 2830 and counts.
    QTest::newRow("no end in the last 100 positions")
        << quietFootInputs(3000, {{1000, 3.0, true}, {2900, 3.5, true}}) << none << none;
    QTest::newRow("an end just before the last 100")
        << quietFootInputs(3000, {{1000, 3.0, true}, {2800, 3.5, true}}) << std::vector<double>{1030}
        << std::vector<double>{2830};
    // 1180 − 1030 = 150 is below 201, so one of the two peaks has to go. The lower one at 1180
    // does, and 1030 pairs with 1480.
    QTest::newRow("closer than 201: the higher first stays")
        << quietFootInputs(3000, {{1000, 3.5, true}, {1150, 3.0, true}, {1450, 3.5, true}})
        << std::vector<double>{1030} << std::vector<double>{1480};
    // Here the later peak of the close pair is the higher, so the one at 1030 goes and the contact
    // starts at 1180.
    QTest::newRow("closer than 201: the higher second stays")
        << quietFootInputs(3000, {{1000, 3.0, true}, {1150, 3.5, true}, {1450, 3.0, true}})
        << std::vector<double>{1180} << std::vector<double>{1480};

    // The spikes lie at 1030, 1330, 1630 and 1930. The rows below spoil these inputs at chosen
    // places and expect the contacts that remain.
    const FootInputs four = quietFootInputs(3000, {{1000, 3.5, true}, {1300, 3.0, true}, {1600, 3.5, true},
                                                   {1900, 3.2, true}});
    // A NaN at 1700 rules out peaks from 1600 on. That drops 1630 and 1930 and leaves the one
    // contact from 1030 to 1330.
    QTest::newRow("NaN acceleration: no peak from 100 before it")
        << withAcceleration(four, 1700, kNaN) << std::vector<double>{1030} << std::vector<double>{1330};
    // At 1800 the NaN acts from 1700 on, so the peak at 1630 survives and ends a second contact.
    QTest::newRow("NaN acceleration later") << withAcceleration(four, 1800, kNaN)
                                            << std::vector<double>{1030, 1330} << std::vector<double>{1330, 1630};
    QTest::newRow("NaN acceleration at the start") << withAcceleration(four, 50, kNaN) << none << none;
    // +Inf makes s +Inf 100 positions before it: a peak whatever its neighbours, which removes
    // the one at 1630; after it s is NaN.
    QTest::newRow("+Inf acceleration later") << withAcceleration(four, 1800, kInf)
                                             << std::vector<double>{1030, 1330} << std::vector<double>{1330, 1700};

    FootInputs nanAcceleration = four;
    std::fill(nanAcceleration.x.begin(), nanAcceleration.x.end(), kNaN);
    std::fill(nanAcceleration.y.begin(), nanAcceleration.y.end(), kNaN);
    std::fill(nanAcceleration.z.begin(), nanAcceleration.z.end(), kNaN);
    QTest::newRow("all-NaN acceleration") << nanAcceleration << none << none;
    FootInputs infAcceleration = four;
    std::fill(infAcceleration.x.begin(), infAcceleration.x.end(), kInf);
    std::fill(infAcceleration.y.begin(), infAcceleration.y.end(), kInf);
    std::fill(infAcceleration.z.begin(), infAcceleration.z.end(), kInf);
    QTest::newRow("all +Inf acceleration") << infAcceleration << none << none;
    FootInputs nanAngle = four;
    std::fill(nanAngle.angle.begin(), nanAngle.angle.end(), kNaN);
    // The acceleration still holds all four spikes, so the empty result comes from the angle gate
    // alone.
    QTest::newRow("NaN in the angle only") << nanAngle << none << none;
    // Through the moving mean one NaN angle closes the gate of every peak within its window.
    FootInputs oneNanAngle = quietFootInputs(6000, {{1000, 3.5, true}, {1300, 3.5, true}, {1600, 3.5, true},
                                                    {4000, 3.5, true}, {4300, 3.5, true}});
    // Index 1299 is position 1300, which lies in the windows of positions 301 to 2300. The gates
    // at 1030, 1330 and 1630 therefore close, while those at 4030 and 4330 are out of reach.
    oneNanAngle.angle[1299] = kNaN;
    QTest::newRow("one NaN angle") << oneNanAngle << std::vector<double>{4030} << std::vector<double>{4330};
}

void TestGroundContactTime::pairsPeaksThroughTheAngleGate()
{
    QFETCH(FootInputs, inputs);
    QFETCH(std::vector<double>, toeOffPositions);
    QFETCH(std::vector<double>, impactPositions);
    const Contacts contacts = runKernel(inputs);
    std::vector<double> toeOff, impact, time;
    for (size_t i = 0; i < toeOffPositions.size(); ++i) {
        // Position 1030 becomes sample number 7001029. The offset cancels in the time, so 1030 to
        // 1330 gives 300.
        toeOff.push_back(firstSample + toeOffPositions[i] - 1);
        impact.push_back(firstSample + impactPositions[i] - 1);
        time.push_back(impactPositions[i] - toeOffPositions[i]);
    }
    QCOMPARE(contacts.toeOff, toeOff);
    QCOMPARE(contacts.impact, impact);
    QCOMPARE(contacts.time, time);
}

void TestGroundContactTime::rejectsInputsOfUnequalLength_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("change");
    const char* names[] = {"sample numbers", "x", "y", "z", "angle"};
    for (int input = 0; input < 5; ++input) {
        QTest::addRow("%s shorter", names[input]) << input << -1;
        QTest::addRow("%s longer", names[input]) << input << 1;
    }
    // An input of −1 changes no array. This control row shows that the same signals do give
    // contacts when all lengths agree.
    QTest::newRow("all of one length") << -1 << 0;
}

void TestGroundContactTime::rejectsInputsOfUnequalLength()
{
    QFETCH(int, input);
    QFETCH(int, change);
    const int n = 3000;
    FootInputs in = threeSteps(true);
    std::vector<double> numbers = sampleNumbers(size_t(n), firstSample);
    // The order must match the names in the data function, since the row's index selects the array
    // here.
    std::vector<double>* arrays[] = {&numbers, &in.x, &in.y, &in.z, &in.angle};
    // The change touches only the last sample or appends a zero, far behind the last spike at
    // 1630, so losing the contacts points to the lengths and not to the signal.
    if (input >= 0)
        arrays[input]->resize(size_t(n + change), 0.0);
    const Contacts contacts = runKernel(in, numbers);
    // Holds both ways: no contacts for a changed length, some for the control row. The outputs
    // held three values before the call, so an empty one shows that the kernel reset it.
    QCOMPARE(contacts.toeOff.empty(), input >= 0);
    QCOMPARE(contacts.impact.size(), contacts.toeOff.size());
    QCOMPARE(contacts.time.size(), contacts.toeOff.size());
}

// Runs the tests without an application object. The class is declared in a .cpp file, so the moc
// output has to be included after it.
QTEST_APPLESS_MAIN(TestGroundContactTime)
#include "tst_groundcontacttime.moc"
