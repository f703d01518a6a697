// The processor base: the devices a run covers, input look-ups that change nothing, the per-kit
// progress and its snapshots, live mode and the end of a run.
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "helper.h"
#include "measurement.h"
#include "notificationhub.h"
#include "processingstate.h"
#include "processor.h"
#include "solkakit.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"

#include <QtTest>

namespace {

// Counts its runs.
class CountingProcessor : public Processor
{
public:
    // Reports no end and sends no progress, so the counter moves by exactly one for each call and
    // can be compared with the ticks of the live timer.
    void process() override { ++runs; }
    int runs = 0;
};

}

class TestProcessor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void devicesToProcess_data();
    void devicesToProcess();
    void devicesOfTheMeasurement();
    void inputLookUpsChangeNothing();
    void storedListIsFoundAndRead();
    void outputTracksReplaceEarlierOnes();
    void progressPercent_data();
    void progressPercent();
    void unknownStepChangesNothing();
    void snapshotHoldsTheFourLowestLabels_data();
    void snapshotHoldsTheFourLowestLabels();
    void liveModeConnectsItsTimerOnce();
    void endOfRun_data();
    void endOfRun();

private:
    TestEnv m_env;
    NotificationHub m_hub;
};

void TestProcessor::initTestCase()
{
    QVERIFY(m_env.isValid());
    Helper::instance().setSetting("selectedApp", 1);
    EditionKits::install();
}

// Serial 0 stands for the whole measurement. From { 0, 7, 0x123, 9, 0 } the first 0 and 0x123 go
// and the trailing 0 stays, which gives { 7, 9, 0 }: one occurrence of each of the two values is
// dropped, not all of them.
void TestProcessor::devicesToProcess_data()
{
    QTest::addColumn<quint64>("serial");
    QTest::addColumn<QList<quint64>>("measurement");
    QTest::addColumn<QList<quint64>>("expected");
    QTest::newRow("every device") << quint64(0) << QList<quint64> { 0, 7, 0x123, 9, 0 }
                                  << QList<quint64> { 7, 9, 0 };
    QTest::newRow("0x123 twice keeps the second") << quint64(0) << QList<quint64> { 0x123, 5, 0x123 }
                                                  << QList<quint64> { 5, 0x123 };
    QTest::newRow("one device") << quint64(0xab) << QList<quint64> { 1, 2 } << QList<quint64> { 0xab };
    // A serial that is named is not checked against the measurement: 0xdead comes back although
    // the device list is empty. A caller has to expect a device without any tracks.
    QTest::newRow("a device the measurement lacks") << quint64(0xdead) << QList<quint64> {}
                                                    << QList<quint64> { 0xdead };
    // 0x123 is left out even when it is the device asked for, so the result is an empty list and
    // not a fallback to the devices of the measurement.
    QTest::newRow("0x123 named alone") << quint64(0x123) << QList<quint64> { 1 } << QList<quint64> {};
}

void TestProcessor::devicesToProcess()
{
    QFETCH(quint64, serial);
    QFETCH(QList<quint64>, measurement);
    QFETCH(QList<quint64>, expected);
    QCOMPARE(Processor::devicesToProcess(serial, measurement), expected);
}

// Takes the same rules through the member function, which draws the serial from the "deviceSerial"
// attribute and the devices from the measurement. While the attribute is unset, both devices other
// than 0x123 are returned; setting it to 0x20 narrows the list to that one.
void TestProcessor::devicesOfTheMeasurement()
{
    Measurement measurement(nullptr, 0x71);
    for (quint64 serial : { 0x123u, 0x10u, 0x20u })
        measurement.addDevice(serial);
    Processor processor;
    processor.setMeasurement(&measurement);
    QCOMPARE(processor.getDevicesToProcess(), (QList<quint64> { 0x10, 0x20 }));
    processor.setAttribute("deviceSerial", quint64(0x20));
    QCOMPARE(processor.getDevicesToProcess(), (QList<quint64> { 0x20 }));
}

void TestProcessor::inputLookUpsChangeNothing()
{
    Measurement measurement(nullptr, 0x72);
    measurement.addDevice(0x10);
    Processor processor;
    processor.setMeasurement(&measurement);
    QSignalSpy changed(&measurement, &Measurement::trackIDsChanged);
    // Starts as true, so the check below passes only if the failed look-up itself writes false.
    bool ok = true;
    QVERIFY(processor.getInputTracks(0xdead, { 272 }, "test", &ok).isEmpty());
    QVERIFY(!ok);
    // Asking for the data of an unknown device must not create a track list as a side effect; the
    // empty list of serials and the silent spy cover this call and the look-up before it.
    processor.requestTrackData(0xdead, { 272 }, 0, 100);
    QVERIFY(measurement.getTrackListSerials().isEmpty());
    QCOMPARE(changed.count(), 0);

    // A device with some of the tracks: those found so far, and the first missing one stops.
    TrackList* list = measurement.getDeviceTrackList(0x10);
    list->AddTrack(272, 1, 4, 0);
    list->AddTrack(274, 1, 4, 0);
    // 273 is missing between two tracks that exist. The search goes in the order of the ids given,
    // so 272 is returned, 273 ends it, and 274 is not reached although the list has it.
    const QMap<quint16, Track*> found = processor.getInputTracks(0x10, { 272, 273, 274 }, "test", &ok);
    QVERIFY(!ok);
    QCOMPARE(found.keys(), QList<quint16> { 272 });
    QVERIFY(!list->hasTrack(273));
    // The flag is still false from the call before, so a complete look-up has to set it to true
    // again. The order of the request, 274 before 272, makes no difference when both exist.
    QCOMPARE(processor.getInputTracks(0x10, { 274, 272 }, "test", &ok).size(), 2);
    QVERIFY(ok);
    QCOMPARE(measurement.getTrackListSerials(), QList<quint64> { 0x10 });
}

void TestProcessor::storedListIsFoundAndRead()
{
    const QDateTime start(QDate(2026, 2, 1), QTime(9, 0));
    {
        // The fixture lives in a block of its own, so it is gone before the measurement is read.
        // What is found afterwards under the same id 0x73 comes from the disk.
        FixtureMeasurement fixture(0x73, 0, start, start.addSecs(10), 100);
        QVERIFY(fixture.addScalars(0x30, 272, QMap<quint32, double> { { 1, 2.5 }, { 2, 3.5 } }));
        QVERIFY(fixture.save());
    }
    Measurement measurement(nullptr, 0x73);
    QVERIFY(measurement.loadFromDisk());
    // Loading the measurement does not bring its track lists into memory, and the plain find does
    // not read them. This is the state in which getInputTracks has to fetch the stored list by
    // itself.
    QVERIFY(!measurement.findDeviceTrackList(0x30));
    Processor processor;
    processor.setMeasurement(&measurement);
    bool ok = false;
    const QMap<quint16, Track*> found = processor.getInputTracks(0x30, { 272 }, "test", &ok);
    QVERIFY(ok);
    QCOMPARE(found.value(272)->getScalarSamplePairs(0, 10).second, (QList<double> { 2.5, 3.5 }));
    QCOMPARE(measurement.getTrackListSerials(), QList<quint64> { 0x30 });
    // Both calls must give the same pointer: once a list is in memory, find-or-read hands it out
    // again and does not read a second copy beside it.
    QCOMPARE(measurement.findOrReadDeviceTrackList(0x30), measurement.findDeviceTrackList(0x30));
    // For a device without a stored list the result is null, and the check after it shows that no
    // empty entry for 0x31 was left in the measurement.
    QVERIFY(!measurement.findOrReadDeviceTrackList(0x31));
    QCOMPARE(measurement.getTrackListSerials(), QList<quint64> { 0x30 });
}

void TestProcessor::outputTracksReplaceEarlierOnes()
{
    Measurement measurement(nullptr, 0x74);
    Processor processor;
    processor.setMeasurement(&measurement);
    bool ok = false;
    const QMap<quint16, Track*> first = processor.createOutputTracks(0x40, { 32978 }, "test", &ok);
    QVERIFY(ok);
    // Leaves one sample in the first track, so that a second call which merely handed the old
    // track back would show a count of 1 where 0 is expected.
    first.value(32978)->addScalarSample(5, 1.0);
    const QMap<quint16, Track*> second = processor.createOutputTracks(0x40, { 32978 }, "test", &ok);
    QVERIFY(ok);
    QCOMPARE(measurement.getTrack(0x40, 32978), second.value(32978));
    QCOMPARE(second.value(32978)->getNumberOfSamples(), 0u);
}

// The edge cases of the percentage: a total of 0 counts as finished and must not lead to a
// division, 2 of 3 is cut down to 66 and not rounded to 67, and 12 of 9 is held at 100 where the
// plain quotient would give 133. The last row takes a total that does not fit into 32 bits.
void TestProcessor::progressPercent_data()
{
    QTest::addColumn<quint64>("done");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("nothing to do") << quint64(0) << quint64(0) << 100;
    QTest::newRow("start") << quint64(0) << quint64(7) << 0;
    QTest::newRow("truncated") << quint64(2) << quint64(3) << 66;
    QTest::newRow("end") << quint64(9) << quint64(9) << 100;
    QTest::newRow("past the end") << quint64(12) << quint64(9) << 100;
    QTest::newRow("large") << quint64(1) << quint64(0xFFFFFFFFFFull) << 0;
}

void TestProcessor::progressPercent()
{
    QFETCH(quint64, done);
    QFETCH(quint64, total);
    QFETCH(int, percent);
    QCOMPARE(Processor::progressPercent(done, total), percent);
}

void TestProcessor::unknownStepChangesNothing()
{
    Processor processor;
    SolkaKit kit(0x5a1);
    processor.addProcessingStep(&kit, "a");
    processor.addProcessingStep(&kit, "b");
    // Neither a step that was never added nor a null kit may create an entry or move one: the kit
    // still has two steps, and the first is still at 0 percent.
    processor.setStepProgress(&kit, "c", 50);
    processor.setStepProgress(nullptr, "a", 50);
    QCOMPARE(processor.processingSteps(&kit).size(), 2);
    QCOMPARE(processor.processingSteps(&kit).at(0).percent, quint8(0));
    // A changed step moves to the end of the list.
    processor.setStepProgress(&kit, "a", 40);
    QCOMPARE(processor.processingSteps(&kit).at(0).name, QStringLiteral("b"));
    QCOMPARE(processor.processingSteps(&kit).at(1).percent, quint8(40));
    SolkaKit other(0x5a2);
    // Progress for a kit that never had a step added is dropped as well, so a processor has to
    // call addProcessingStep before it reports on a step.
    processor.setStepProgress(&other, "a", 40);
    QVERIFY(processor.processingSteps(&other).isEmpty());
}

// With type 1 the four lowest names are taken in ascending order: "a" is kit 0x5a6, which has not
// started and shows 0. With type 0 the four lowest ids are taken, 0x5a1 to 0x5a4, and listed from
// the highest down.
void TestProcessor::snapshotHoldsTheFourLowestLabels_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("percents");
    // Kits 0x5a1..0x5a6 named "f".."a" at 60, 50, 40, 30 and 20 percent, the last one with a
    // step not started yet.
    QTest::newRow("SOLKA: by name") << 1 << QStringList { "a", "b", "c", "d" }
                                    << QStringList { "0", "20", "30", "40" };
    QTest::newRow("other: by id") << 0 << QStringList { "5a4", "5a3", "5a2", "5a1" }
                                  << QStringList { "30", "40", "50", "60" };
}

void TestProcessor::snapshotHoldsTheFourLowestLabels()
{
    QFETCH(int, type);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, percents);
    Measurement measurement(nullptr, 0x75);
    measurement.setMeasurementType(type);
    Processor processor;
    processor.setMeasurement(&measurement);
    // The processor is given raw pointers to the kits. Holding each kit in its own unique_ptr
    // keeps its address fixed while the vector grows.
    std::vector<std::unique_ptr<SolkaKit>> kits;
    const QList<int> means { 60, 50, 40, 30, 20 };
    // The rows above are written for four entries; this check fails first when the limit is
    // changed without them.
    QCOMPARE(Processor::kMaxProgressKits, 4);
    for (int i = 0; i < 6; ++i) {
        kits.push_back(std::make_unique<SolkaKit>(0x5a1 + i));
        SolkaKit* kit = kits.back().get();
        kit->setKitAttribute(SolkaKit::ATTR_KIT_NAME, QString(QChar('f' - i)));
        // The sixth kit has no entry in means, so the loop must leave here before it reads
        // means.at(5). Its single step stays at 0 percent.
        if (i == 5) {
            processor.addProcessingStep(kit, "not started");
            continue;
        }
        // Two steps whose integer mean is the kit's percent.
        processor.addProcessingStep(kit, "x");
        processor.addProcessingStep(kit, "y");
        // The two values add up to an odd number: for a mean of 60 they are 59 and 62, and 121 / 2
        // is cut down to 60. A mean that was rounded up would show 61.
        processor.setStepProgress(kit, "x", quint8(means.at(i) - 1));
        processor.setStepProgress(kit, "y", quint8(means.at(i) + 2));
    }
    // The spy and the connection come after the progress calls, so the count of 1 below belongs to
    // updateProgress alone.
    QSignalSpy hub(&m_hub, &NotificationHub::newProcessingState);
    connect(&processor, &Processor::newProcessingState, &m_hub,
            &NotificationHub::sendNewProcessingState);
    processor.updateProgress();
    QCOMPARE(hub.count(), 1);
    QStringList gotLabels;
    QStringList gotPercents;
    for (QObject* o : hub.first().at(2).value<QList<QObject*>>()) {
        gotLabels << o->property("KitName").toString();
        gotPercents << o->property("KitProcess").toString();
    }
    QCOMPARE(gotLabels, labels);
    QCOMPARE(gotPercents, percents);
}

void TestProcessor::liveModeConnectsItsTimerOnce()
{
    m_env.helper().setSetting("SignalProcessing/LiveProcessIntervalMs", 20);
    m_env.helper().setSetting("SignalProcessing/LiveProcessEnabled", true);
    CountingProcessor processor;
    processor.setSettings(&m_env.helper());
    QSignalSpy ticks(processor.liveTimer(), &QTimer::timeout);
    processor.setLiveMode(true);
    // The second call is the point of the test: if it connected the timer again, each tick would
    // run the processor twice, and runs would be double the count of ticks.
    processor.setLiveMode(true);
    QVERIFY(processor.liveTimer()->isActive());
    QCOMPARE(processor.liveTimer()->interval(), 20);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 10000);
    processor.liveTimer()->stop();
    QCOMPARE(processor.runs, ticks.count());
    // Switching off stops the timer and reports the end.
    processor.liveTimer()->start();
    QSignalSpy done(&processor, &Processor::AllProcessingsDone);
    processor.setLiveMode(false);
    QVERIFY(!processor.liveTimer()->isActive());
    QCOMPARE(done.count(), 1);
    // Disabled live processing runs nothing.
    m_env.helper().setSetting("SignalProcessing/LiveProcessEnabled", false);
    const int runs = processor.runs;
    // Called directly, without the timer, to show that the setting is looked at on every tick and
    // not just when live mode is switched on.
    processor.timedProcessing();
    QCOMPARE(processor.runs, runs);
}

void TestProcessor::endOfRun_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("done") << false << false << "All processings done" << 1.0;
    QTest::newRow("aborted") << false << true << "All processings aborted" << -1.0;
    QTest::newRow("live") << true << false << "All processings done" << 1.0;
}

void TestProcessor::endOfRun()
{
    QFETCH(bool, live);
    QFETCH(bool, aborted);
    QFETCH(QString, text);
    QFETCH(double, value);
    // The interval is long enough that the live row sees no tick while the test runs; the end that
    // is counted comes from the direct call alone.
    m_env.helper().setSetting("SignalProcessing/LiveProcessIntervalMs", 100000);
    Measurement measurement(nullptr, 0x76);
    Processor processor;
    processor.setSettings(&m_env.helper());
    processor.setNotificationHub(&m_hub);
    processor.setMeasurement(&measurement);
    processor.setLiveMode(live);
    if (aborted)
        processor.abort();
    QCOMPARE(processor.checkAbortCondition(), !aborted);
    // The spies are set up after setLiveMode, because switching live mode off reports an end of
    // its own, which would otherwise spoil the count.
    QSignalSpy done(&processor, &Processor::AllProcessingsDone);
    QSignalSpy complete(&measurement, &Measurement::signalProcessingComplete);
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    processor.finishProcessing();
    // A live run goes on with the next tick, so it does not report that all is done. The
    // measurement and the hub are still told about each pass, and the counts of 1 below hold for
    // all three rows.
    QCOMPARE(done.count(), live ? 0 : 1);
    QCOMPARE(processor.hasReportedEnd(), !live);
    QCOMPARE(complete.count(), 1);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.first().at(0).toString(), text);
    QCOMPARE(progress.first().at(1).toDouble(), value);
    // A reset clears the abort flag for a new run.
    processor.reset();
    QVERIFY(processor.checkAbortCondition());
}

// The main without a GUI still creates a QCoreApplication, whose event loop the timers of the live
// mode test need.
QTEST_GUILESS_MAIN(TestProcessor)
#include "tst_processor.moc"
