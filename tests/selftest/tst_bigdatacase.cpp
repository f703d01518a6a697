// The big-data case at a small size, with the kit model and measurement controller of a SOLKA
// program: the measurement it leaves on disk (label, seven days, the kit uploaded, the sensors'
// tracks of the 5 Hz sine and the heart rate every 2 s), and the kits it refuses to start with.
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "processorcontroller.h"
#include "solkakit.h"
#include "solkakitmodel.h"
#include "solkaprocessingfixture.h"
#include "solkastorage.h"
#include "store.h"
#include "testbigdataprocessing.h"
#include "testcontroller.h"
#include "testenv.h"
#include "tracklist.h"
#include "tracksamples.h"

#include <QtTest>

#include <cmath>

namespace {

constexpr quint64 kHip = 0x4a1;
constexpr quint64 kBackpack = 0x4a2;
// At 64 samples a second this is 1562.5 s of data, about 26 minutes.
constexpr quint32 kSamples = 100000;

// A file that can't be opened reads as empty text, so a missing log makes the checks on its
// content fail.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One sample lasts 0.015625 s, 1/64 s, so 64 samples hold five whole periods. The factor 2.0 comes
// first and keeps the product in double.
double sine(quint32 sample)
{
    return 16.0 * std::sin(2.0 * sample * 0.015625 * M_PI * 5.0);
}

}

class TestBigDataCase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void writesTheMeasurement();
    void refusedKits_data();
    void refusedKits();

private:
    // Runs the case of that size to its end (it ends before startTesting returns).
    int runCase(quint32 samples);

    TestEnv m_env;
    // Counted up in init(), which gives each test and data row a storage root of its own.
    int m_session = 0;
    std::unique_ptr<MeasurementController> m_measurements;
    std::unique_ptr<SolkaKitModel> m_kits;
    std::unique_ptr<TestController> m_tests;
    QString m_log;
};

void TestBigDataCase::initTestCase()
{
    QVERIFY(m_env.isValid());
    useSolkaEdition();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nvn.*.info=false"));
}

void TestBigDataCase::init()
{
    // Each test stores in a storage root of its own.
    QVERIFY(useNewStorageRoot(m_env, ++m_session));
    // The kit model is given the measurement controller, and the test controller both, so they are
    // built in this order and cleanup() drops them in reverse.
    m_measurements = std::make_unique<MeasurementController>();
    m_kits = std::make_unique<SolkaKitModel>(nullptr, m_measurements.get());
    m_tests = std::make_unique<TestController>(m_env.helper(), nullptr, m_measurements.get(), nullptr, nullptr, nullptr, nullptr,
                                               m_kits.get());
    m_log.clear();
}

void TestBigDataCase::cleanup()
{
    // Processing has to settle while the controllers still exist; only then are they dropped.
    settleProcessing();
    m_tests.reset();
    m_kits.reset();
    m_measurements.reset();
    // Objects passed to deleteLater() go when this event is delivered. Delivering it here removes
    // them before the next test builds its own controllers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestBigDataCase::cleanupTestCase()
{
    Store::drop();
}

int TestBigDataCase::runCase(quint32 samples)
{
    m_tests->setCaseMaker(TestCase::TcBigDataSOLKA, [this, samples](TestController* controller) {
        auto* testCase = new TestBigDataProcessing(controller);
        testCase->setSampleCount(samples);
        // The log is read at the moment the case ends, while the case can still be asked for its
        // path. The checks later use the copy in m_log.
        connect(testCase, &TestCase::testEnded, this, [this, testCase] { m_log = readAll(testCase->logFilePath()); });
        return testCase;
    });
    // The case ends inside startTesting(), so a spy set up after that call would miss its result.
    QSignalSpy results(m_tests.get(), &TestController::testCaseSignal);
    m_tests->scheduleNewTestCase(TestCase::TcBigDataSOLKA);
    m_tests->startTesting();
    // The second argument of the last signal is the result; 0 stands for no signal at all.
    return results.isEmpty() ? 0 : results.last().at(1).toInt();
}

void TestBigDataCase::writesTheMeasurement()
{
    const QString kitId = m_kits->createKitQML("Soldier", Helper::toHex(kHip), Helper::toHex(kBackpack),
                                               "C0FFEE112233", "Belt", "t2");
    QVERIFY(!kitId.isEmpty());
    QCOMPARE(runCase(kSamples), int(TestCase::RESULT_PASS));
    QVERIFY2(m_log.contains(" Adding 100000 samples to measurementDone adding samples to measurement.=================\r\n"),
             qPrintable(m_log));

    // What a program started afterwards finds on disk.
    settleProcessing();
    MeasurementController reloaded;
    QSignalSpy changed(&reloaded, &MeasurementController::measurementsChanged);
    reloaded.reloadStorables();
    // Loading may not have begun on the first look, so isLoading() being false is not enough; the
    // change signal must have come as well.
    QTRY_VERIFY_WITH_TIMEOUT(!reloaded.isLoading() && changed.count() > 0, 30000);
    QCOMPARE(reloaded.getMeasurements().size(), 1);
    Measurement* m = reloaded.getMeasurements().first();
    QCOMPARE(m->getLabel(), QString("SOLKA Testcase BigData"));
    QCOMPARE(m->getMeasurementType(), 1);
    // The measurement spans seven days although the samples cover only some 26 minutes of it.
    QCOMPARE(m->getStartTime().daysTo(m->getStopTime()), qint64(7));
    QCOMPARE(m->getKitIds(), QList<quint64> { Helper::hexToQuint64(kitId) });
    // Read as the measurement's page reads them.
    QVERIFY(m->loadKitsForMeasurement());
    Kit* kit = qobject_cast<Kit*>(m->getKit(Helper::hexToQuint64(kitId)));
    QVERIFY(kit);
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_UPLOADED));

    for (quint64 serial : { kHip, kBackpack }) {
        TrackList* list = m->getDeviceTrackList(serial);
        QVERIFY(list);
        for (quint16 id : { 272, 273, 274 }) {
            const QMap<quint32, double> stored = scalarSamples(list->getTrack(id));
            QCOMPARE(stored.size(), int(kSamples));
            // Both ends, a few samples near the start and the pair either side of 4096. A missing
            // sample would read as 0.0, which is also the sine at 0, so the size check above is
            // needed too.
            for (quint32 i : { 0u, 1u, 7u, 4095u, 4096u, kSamples - 1 })
                QVERIFY2(qAbs(stored.value(i) - sine(i)) < 1e-3, qPrintable(QString::number(i)));
        }
    }
    // The heart rate every 2 s: 0, 128, 256 and so on.
    const QMap<quint32, double> heartRate = scalarSamples(m->getDeviceTrackList(kHip)->getTrack(1552));
    // Rounded up, since sample 0 counts: 100127 / 128 gives 782 values, the last at 781 * 128 =
    // 99968.
    QCOMPARE(heartRate.size(), int((kSamples + 127) / 128));
    QCOMPARE(heartRate.firstKey(), 0u);
    QCOMPARE(heartRate.lastKey(), (kSamples - 1) / 128 * 128);
    for (auto it = heartRate.cbegin(); it != heartRate.cend(); ++it) {
        QCOMPARE(it.key() % 128, 0u);
        // 128 samples hold ten whole periods of the sine, so at these samples it is 0 but for
        // rounding, and the stored heart rate is practically 80 throughout.
        QVERIFY(qAbs(it.value() - (sine(it.key()) + 80.0)) < 1e-3);
    }
    QVERIFY(!m->getDeviceTrackList(kBackpack)->hasTrack(1552));
}

void TestBigDataCase::refusedKits_data()
{
    QTest::addColumn<bool>("kit");
    QTest::addColumn<QString>("hip");
    QTest::newRow("no kit") << false << QString();
    QTest::newRow("kit without hip sensor") << true << QString();
    // A hip serial of 0 counts as not assigned, just like an empty one.
    QTest::newRow("kit with hip sensor 0") << true << QString("0");
}

void TestBigDataCase::refusedKits()
{
    QFETCH(bool, kit);
    QFETCH(QString, hip);
    // The kit model accepts a kit without a usable hip sensor and returns an id for it; the
    // refusal comes from the test case.
    if (kit)
        QVERIFY(!m_kits->createKitQML("Soldier", hip, Helper::toHex(kBackpack), "", "", "").isEmpty());
    QCOMPARE(runCase(kSamples), int(TestCase::RESULT_INDETERMINATE));
    // The text is compared letter for letter, line ends included, so a change of wording in the
    // test case has to be repeated here.
    QVERIFY(m_log.contains("\r\n Test needs at least one SOLKA Kitm, and hip sensor must be assigned.\r\n"
                           "=====end preconditions=======\r\n"));
    QVERIFY(m_measurements->getMeasurements().isEmpty());
    // A refused case must leave no measurement in the controller and nothing in the data path,
    // even in the rows that did create a kit.
    QVERIFY(QDir(Helper::instance().getDataPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

QTEST_GUILESS_MAIN(TestBigDataCase)
#include "tst_bigdatacase.moc"
