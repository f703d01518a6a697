// The running edition's processor: stride rate and flight time from the alternating contacts of
// two feet, the cut of a kit track to the run, the averages per tagged split, and the whole run
// over a measurement's kits, once per algorithm version.
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "helper.h"
#include "kit.h"
#include "logcapture.h"
#include "measurement.h"
#include "notificationhub.h"
#include "processorcatalogue.h"
#include "processorcontroller.h"
#include "talokit.h"
#include "taloprocessor.h"
#include "testenv.h"
#include "track.h"
#include "tracksamples.h"

#include <QtTest>

#include <cmath>

namespace {

// The texts and device names further down show these numbers in hexadecimal: the kit as 7a10, the
// left sensor as 1e and the right one as 21.
constexpr quint64 kKit = 0x7a10;
constexpr quint64 kLeft = 0x1e;
constexpr quint64 kRight = 0x21;
const QDateTime kStart(QDate(2026, 6, 3), QTime(8, 0));

using Samples = QMap<quint32, double>;

}

// Measurement, kit and processor are made anew for every test function and data row, so tracks and
// stored versions do not carry over. Most tests call one calculation directly; the later ones go
// through process().
class TestTaloProcessor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void strideRateAndFlightTime_data();
    void strideRateAndFlightTime();
    void cropToRun_data();
    void cropToRun();
    void splitAverages_data();
    void splitAverages();
    void runOverTheKits();
    void kitOfTheCurrentVersionIsSkipped();
    void endTextNamesWhatTheFeetDidNotRecord_data();
    void endTextNamesWhatTheFeetDidNotRecord();
    void endTextSaysWhatNothingWasMadeOf_data();
    void endTextSaysWhatNothingWasMadeOf();

private:
    Samples read(quint64 serial, quint16 trackId) { return scalarSamples(m_fixture->get()->getTrack(serial, trackId)); }
    // A sensor with contacts (value track and event positions) and, with motion, what the
    // orientation needs.
    void addFoot(quint64 serial, const Samples& contacts, bool motion = true);

    TestEnv m_env;
    NotificationHub m_hub;
    std::unique_ptr<FixtureMeasurement> m_fixture;
    // Set from what the fixture hands out and cleared before the fixture is reset, so no stale
    // pointer is left between tests.
    TaloKit* m_kit = nullptr;
    std::unique_ptr<TaloProcessor> m_processor;
    quint64 m_nextId = 0x700;
};

// Sets up what holds for the whole program run: the chosen edition, its kits, and where kits look
// up the current processor version. This has to be in place before init() adds the first kit.
void TestTaloProcessor::initTestCase()
{
    QVERIFY(m_env.isValid());
    Helper::instance().setSetting("selectedApp", 3);
    EditionKits::install();
    // Lets Qt store a Processor pointer as a signal argument, which signal spies and queued
    // connections need.
    qRegisterMetaType<Processor*>();
    Kit::setProcessorVersionSource(&ProcessorCatalogue::processorVersion);
    QLoggingCategory::setFilterRules(QStringLiteral("vn.Chunk.debug=false\nvn.Data.debug=false"));
}

void TestTaloProcessor::init()
{
    // Ten minutes at 100 samples per second. The run times in the tests turn into sample numbers
    // with this rate: 2.5 s is sample 250.
    m_fixture = std::make_unique<FixtureMeasurement>(++m_nextId, FixtureMeasurement::kTaloType, kStart,
                                                     kStart.addSecs(600), 100);
    m_kit = m_fixture->addTaloKit(kKit, "runner", kLeft, kRight);
    QVERIFY(m_kit);
    m_processor = std::make_unique<TaloProcessor>();
    m_processor->setNotificationHub(&m_hub);
    m_processor->setMeasurement(m_fixture->get());
}

// The processor points to the measurement, so it goes first and the fixture last.
void TestTaloProcessor::cleanup()
{
    m_processor.reset();
    m_kit = nullptr;
    m_fixture.reset();
}

// Contacts are given as sample number to contact time and stored as two parallel tracks. { 1000:
// 200, 2000: 210 } becomes the values 200, 210 and the events 1000, 2000, both at positions 0 and
// 1. A failed check in here leaves this helper alone; the calling test goes on.
void TestTaloProcessor::addFoot(quint64 serial, const Samples& contacts, bool motion)
{
    // Contact times stored at running positions, each with its event's sample number beside it.
    QVector<quint32> positions;
    QVector<double> values, events;
    quint32 i = 0;
    for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
        positions << i++;
        values << it.value();
        // A double holds every 32-bit sample number exactly, so nothing is lost on the way through
        // the value track.
        events << double(it.key());
    }
    QVERIFY(m_fixture->addScalars(serial, 32788, positions, values));
    QVERIFY(m_fixture->addScalars(serial, 32790, positions, events));
    // Without motion the foot keeps its contacts alone, which is the case of a sensor that can
    // give running figures but no orientation.
    if (!motion)
        return;
    QVector<quint32> numbers;
    for (quint32 n = 0; n < 300; ++n)
        numbers << n;
    // 300 samples of constant motion for each of the six tracks. runOverTheKits() expects the
    // orientation track to have the same 300.
    for (quint16 id : { 272, 273, 274, 288, 289, 290 })
        QVERIFY(m_fixture->addScalars(serial, id, numbers, QVector<double>(numbers.size(), id == 274 ? 1.0 : 0.1)));
}

// A contact is keyed by its end, and the value is how long it lasted. Left 1000/200 starts at 800
// and right 1500/250 at 1250: the starts are 450 apart, so the rate is 1000 / 450, and the flight
// time is 1250 - 1000 = 250. Both results are stored at the later contact's number, whichever foot
// comes first.
void TestTaloProcessor::strideRateAndFlightTime_data()
{
    QTest::addColumn<Samples>("left");
    QTest::addColumn<Samples>("right");
    QTest::addColumn<Samples>("strideRate");
    QTest::addColumn<Samples>("flightTime");
    QTest::newRow("left, then right") << Samples { { 1000, 200 } } << Samples { { 1500, 250 } }
                                      << Samples { { 1500, 1000.0 / 450 } } << Samples { { 1500, 250 } };
    QTest::newRow("right, then left") << Samples { { 1500, 250 } } << Samples { { 1000, 200 } }
                                      << Samples { { 1500, 1000.0 / 450 } } << Samples { { 1500, 250 } };
    // The second right contact at 2000 follows no left one, so it adds neither a rate nor a flight
    // time.
    QTest::newRow("two rights in a row")
            << Samples { { 1000, 200 } } << Samples { { 1500, 250 }, { 2000, 240 } }
            << Samples { { 1500, 1000.0 / 450 } } << Samples { { 1500, 250 } };
    QTest::newRow("both feet at one sample number: the right one")
            << Samples { { 1000, 200 }, { 1500, 100 } } << Samples { { 1500, 250 } }
            << Samples { { 1500, 1000.0 / 450 } } << Samples { { 1500, 250 } };
    // The contacts start at 70, 165, 260 and 380, which gives distances of 95, 95 and 120. The
    // flight times are 165 - 100 = 65, 260 - 200 = 60 and 380 - 300 = 80.
    QTest::newRow("alternating") << Samples { { 100, 30 }, { 300, 40 } } << Samples { { 200, 35 }, { 400, 20 } }
                                 << Samples { { 200, 1000.0 / 95 }, { 300, 1000.0 / 95 }, { 400, 1000.0 / 120 } }
                                 << Samples { { 200, 65 }, { 300, 60 }, { 400, 80 } };
    // Both contacts start at 800, so the rate would divide by zero and is left out. The flight
    // time, 800 - 1000 = -200, is kept although it is negative.
    QTest::newRow("no time between the contact starts")
            << Samples { { 1000, 200 } } << Samples { { 1500, 700 } } << Samples {} << Samples { { 1500, -200 } };
    // The starts fall below zero, at -200 and -250. The sums must be done with signs: 1000 / -50 =
    // -20 and -250 - 100 = -350, where unsigned numbers would wrap round.
    QTest::newRow("contacts longer than their positions")
            << Samples { { 100, 300 } } << Samples { { 150, 400 } } << Samples { { 150, -20.0 } }
            << Samples { { 150, -350 } };
    // The left contact's length is needed for the rate but not for the flight time, which uses the
    // left contact's end alone. So one result is missing and the other is there.
    QTest::newRow("a contact time that is no number")
            << Samples { { 1000, std::nan("") } } << Samples { { 1500, 250 } } << Samples {}
            << Samples { { 1500, 250 } };
    QTest::newRow("one foot only") << Samples { { 1000, 200 }, { 1500, 200 } } << Samples {} << Samples {}
                                   << Samples {};
}

// Writes the contacts straight into the kit's tracks, as the processor would have left them after
// copying and cropping, and calls the one calculation.
void TestTaloProcessor::strideRateAndFlightTime()
{
    QFETCH(Samples, left);
    QFETCH(Samples, right);
    QFETCH(Samples, strideRate);
    QFETCH(Samples, flightTime);
    QVERIFY(m_fixture->addScalars(kKit, 32803, left));
    QVERIFY(m_fixture->addScalars(kKit, 32804, right));
    m_processor->calcStrideRateAndFlightTime(m_kit);
    const Samples rates = read(kKit, 32810);
    // The keys are compared first and exactly, so a missing or an extra rate fails here. The
    // values may differ in the last digits, as they come from a division.
    QCOMPARE(rates.keys(), strideRate.keys());
    for (quint32 n : rates.keys())
        QVERIFY(std::abs(rates.value(n) - strideRate.value(n)) <= 1e-12);
    QCOMPARE(read(kKit, 32812), flightTime);
    // A single value that is not finite could spread through a filter to its neighbours, so the
    // filtered tracks are checked value by value.
    for (quint16 id : { 32811, 32813 }) {
        for (double v : read(kKit, id))
            QVERIFY(std::isfinite(v));
    }
    // The filtered rate has samples exactly when there are rates to filter; no rates must give an
    // empty track and not made-up values.
    QCOMPARE(read(kKit, 32811).isEmpty(), strideRate.isEmpty());
}

// Times become sample numbers by cutting off the fraction: 10.009 s is 1000.9 and keeps samples up
// to 1000. A row with first 1 and last 0 expects an empty track.
void TestTaloProcessor::cropToRun_data()
{
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("stopMs");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // The track spans 0 .. 2999 (30 s at 100 Hz); what is left lies in [first, last].
    QTest::newRow("2.5 s after the start") << 2500LL << 600000LL << true << 250 << 2999;
    // Sample 0 goes even when the run starts with the measurement, so the first one left is 1. A
    // start before the measurement behaves the same way.
    QTest::newRow("with the start") << 0LL << 600000LL << true << 1 << 2999;
    QTest::newRow("from 1 s to 10.009 s") << 1000LL << 10009LL << true << 100 << 1000;
    QTest::newRow("before the measurement") << -5000LL << 600000LL << true << 1 << 2999;
    QTest::newRow("wholly after the recording") << 40000LL << 50000LL << true << 1 << 0;
    QTest::newRow("wholly before the measurement") << -50000LL << -40000LL << true << 1 << 0;
    // 60,000,000,000 ms are 6,000,000,000 samples at 100 Hz, more than 32 bits can hold. A number
    // that wrapped round could cut the track too early.
    QTest::newRow("stop far beyond 32 bits") << 0LL << 60000000000LL << true << 1 << 2999;
    // Without valid run times nothing is cut, and even sample 0 stays.
    QTest::newRow("invalid times") << 0LL << 0LL << false << 0 << 2999;
}

void TestTaloProcessor::cropToRun()
{
    QFETCH(qint64, startMs);
    QFETCH(qint64, stopMs);
    QFETCH(bool, valid);
    QFETCH(int, first);
    QFETCH(int, last);
    // Every sample number near the cuts, every tenth elsewhere (each removal is slow).
    QVector<quint32> numbers;
    for (quint32 n = 0; n < 3000; ++n) {
        // The dense stretches surround the cuts that the rows expect at 250, 1000 and 2999, so a
        // cut that is off by one sample shows.
        if (n < 260 || (n > 990 && n < 1010) || n > 2990 || n % 10 == 0)
            numbers << n;
    }
    QVERIFY(m_fixture->addScalars(kKit, 32803, numbers, QVector<double>(numbers.size(), 1.0)));
    if (valid)
        m_fixture->setRun(1, "run", kStart.addMSecs(startMs), kStart.addMSecs(stopMs));
    else
        m_fixture->setRun(1, "run", QDateTime(), QDateTime());
    m_processor->cropToRun(kKit, 32803);
    QList<quint32> expected;
    // The expected numbers come out ascending, the same order in which the map gives its keys.
    // qAsConst keeps the loop from detaching the vector.
    for (quint32 n : qAsConst(numbers)) {
        if (int(n) >= first && int(n) <= last)
            expected << n;
    }
    QCOMPARE(read(kKit, 32803).keys(), expected);
}

// A row is stored at the tag that opens a split; the last tag just closes one. Its values are the
// mean of both feet, left, right, the number of filtered stride rates and their mean. From 100 to
// 250 that is (10 + 20) / 2 = 15, 10, 20, one rate and 1. The row at 0 sums up the whole.
void TestTaloProcessor::splitAverages_data()
{
    QTest::addColumn<QList<quint32>>("tags");
    QTest::addColumn<QMap<quint32, QList<double>>>("rows");
    // Left 10 at 100, 30 at 300; right 20 at 200, 40 at 400; filtered stride rate 1 at 150, 3 at 350.
    QTest::newRow("three tags") << QList<quint32> { 100, 250, 400 }
                                << QMap<quint32, QList<double>> { { 0, { 25, 20, 30, 2, 2 } },
                                                                  { 100, { 15, 10, 20, 1, 1 } },
                                                                  { 250, { 35, 30, 40, 1, 3 } } };
    // Samples lying on the tags count: the rates at 150 and 350 both belong to this split, giving
    // two rates with a mean of 2.
    QTest::newRow("two tags") << QList<quint32> { 150, 350 }
                              << QMap<quint32, QList<double>> { { 0, { 25, 30, 20, 2, 2 } },
                                                                { 150, { 25, 30, 20, 2, 2 } } };
    // From 100 to 120 there is one left contact, so the right foot and the rate read 0 and the
    // mean is (10 + 0) / 2 = 5. The row at 0 still has 30 for the right foot, the mean of its
    // samples 20 and 40, and not the mean of the splits, which would be 15.
    QTest::newRow("a split without samples") << QList<quint32> { 100, 120, 400 }
                                             << QMap<quint32, QList<double>> { { 0, { 25, 20, 30, 2, 2 } },
                                                                               { 100, { 5, 10, 0, 0, 0 } },
                                                                               { 120, { 30, 30, 30, 2, 2 } } };
    // One tag opens a split that nothing closes, so there are no rows at all.
    QTest::newRow("one tag") << QList<quint32> { 100 } << QMap<quint32, QList<double>> {};
    QTest::newRow("no tags") << QList<quint32> {} << QMap<quint32, QList<double>> {};
}

void TestTaloProcessor::splitAverages()
{
    QFETCH(QList<quint32>, tags);
    using Rows = QMap<quint32, QList<double>>;
    // The alias above is needed because the comma inside the map type would split the macro's
    // arguments.
    QFETCH(Rows, rows);
    QVERIFY(m_fixture->addScalars(kKit, 32803, Samples { { 100, 10 }, { 300, 30 } }));
    QVERIFY(m_fixture->addScalars(kKit, 32804, Samples { { 200, 20 }, { 400, 40 } }));
    QVERIFY(m_fixture->addScalars(kKit, 32811, Samples { { 150, 1 }, { 350, 3 } }));
    // The tag names the kit by its hexadecimal id, the same number as kKit.
    for (quint32 tag : tags)
        QVERIFY(m_fixture->addUserTag(kKit, tag, "split", 0, { "7a10" }, 0));
    LogCapture log;
    m_processor->calcSplitBasedAverages(m_kit);
    QCOMPARE(trackSamples(m_fixture->get()->getTrack(kKit, 32795)), rows);
    // The message has to appear in the rows without result and must stay away in the others.
    QCOMPARE(log.count("too less splits for calcSplitBasedAverages. returning..."), rows.isEmpty() ? 1 : 0);
}

// The whole way from the sensors' tracks to the kit's results: contacts are gathered under their
// event numbers, cut to the run, turned into rate and flight time, filtered, and the kit gets its
// version and state.
void TestTaloProcessor::runOverTheKits()
{
    // Contacts inside the run and before it; the run starts 1 s after the measurement.
    addFoot(kLeft, Samples { { 50, 20 }, { 1000, 200 }, { 2000, 210 } });
    addFoot(kRight, Samples { { 1500, 250 }, { 2500, 240 } });
    // The run starts at sample 100, so the left contact at 50 lies before it and must be gone from
    // the kit's track, while the one at 1000 stays.
    m_fixture->setRun(1, "run", kStart.addSecs(1), kStart.addSecs(300));
    QVERIFY(m_fixture->save());
    QSignalSpy started(m_processor.get(), &Processor::processingStarted);
    QSignalSpy done(m_processor.get(), &Processor::AllProcessingsDone);
    // The checks follow without waiting, so process() has to be finished when it returns.
    m_processor->process();
    QCOMPARE(started.count(), 1);
    QCOMPARE(done.count(), 1);
    QVERIFY(m_processor->hasReportedEnd());
    QCOMPARE(read(kKit, 32803), (Samples { { 1000, 200 }, { 2000, 210 } }));
    QCOMPARE(read(kKit, 32804), (Samples { { 1500, 250 }, { 2500, 240 } }));
    // The contacts alternate left 1000, right 1500, left 2000, right 2500. The first one has no
    // predecessor, so three results remain.
    QCOMPARE(read(kKit, 32810).keys(), (QList<quint32> { 1500, 2000, 2500 }));
    QCOMPARE(read(kKit, 32812).value(1500), 250.0);
    QVERIFY(!read(kKit, 32811).isEmpty());
    QVERIFY(!read(kKit, 32813).isEmpty());
    // Every sensor got its orientation from the integral-feedback filter.
    for (quint64 serial : { kLeft, kRight })
        QCOMPARE(trackSamples(m_fixture->get()->getTrack(serial, 32977)).size(), 300);
    // With the version stored, the next processing would pass over this kit, as
    // kitOfTheCurrentVersionIsSkipped() shows.
    QVERIFY(!m_kit->isNewerProcessorVersion(257));
    QCOMPARE(m_kit->getValue(257), 1.024);
    // The run's kit reads processed from now on.
    QCOMPARE(m_kit->getKitAttribute(TaloKit::ATTR_KIT_STATE).toInt(), int(TaloKit::STATE_PROCESSED));
}

void TestTaloProcessor::kitOfTheCurrentVersionIsSkipped()
{
    addFoot(kLeft, Samples { { 1000, 200 } });
    addFoot(kRight, Samples { { 1500, 250 } });
    QVERIFY(m_fixture->save());
    // Marks the kit as done by the current version before any result exists, so a track found
    // afterwards could come from this run alone.
    m_kit->storeProcessorVersion(257);
    QSignalSpy done(m_processor.get(), &Processor::AllProcessingsDone);
    m_processor->process();
    // The end is signalled once even though there was nothing to work on.
    QCOMPARE(done.count(), 1);
    // Neither the copied contacts nor the results may appear, and the loop below checks that the
    // feet got no orientation either.
    QVERIFY(!m_fixture->get()->hasDeviceTrack("7a10", 32803));
    QVERIFY(!m_fixture->get()->hasDeviceTrack("7a10", 32810));
    for (quint64 serial : { kLeft, kRight })
        QVERIFY(!m_fixture->get()->hasDeviceTrack(QString::number(serial, 16), 32977));
}

void TestTaloProcessor::endTextNamesWhatTheFeetDidNotRecord_data()
{
    QTest::addColumn<bool>("motion");
    QTest::addColumn<QString>("endText");
    QTest::newRow("feet with motion tracks") << true << "All processings done";
    // The running figures are made of the contacts: only the orientation is missing.
    QTest::newRow("feet with contacts alone")
            << false
            << "Kit \"runner\": the running figures were made; only sensor 1e's orientation was not, as the sensor "
               "recorded no accelerometer and no gyroscope; Kit \"runner\": the running figures were made; only "
               "sensor 21's orientation was not, as the sensor recorded no accelerometer and no gyroscope";
}

// Both rows have the same contacts and so the same running figures. What differs is the
// orientation, which has to show up in the end text and in the feet's tracks.
void TestTaloProcessor::endTextNamesWhatTheFeetDidNotRecord()
{
    QFETCH(bool, motion);
    QFETCH(QString, endText);
    addFoot(kLeft, Samples { { 1000, 200 }, { 2000, 210 } }, motion);
    addFoot(kRight, Samples { { 1500, 250 } }, motion);
    QVERIFY(m_fixture->save());
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    m_processor->process();
    // One end text, and only at the end: the orientation's own steps say nothing.
    QCOMPARE(progress.count(), 1);
    // The row without motion expects one message per foot, joined with a semicolon into a single
    // text.
    QCOMPARE(progress.last().at(0).toString(), endText);
    QCOMPARE(progress.last().at(1).toDouble(), 1.0);
    // The contacts are still worked up; the feet get no tracks the orientation could not fill.
    QCOMPARE(read(kKit, 32810).keys(), (QList<quint32> { 1500, 2000 }));
    for (quint64 serial : { kLeft, kRight }) {
        // Tracks 32872 and 32977 are there exactly when the foot has motion data. Tracks 32832 and
        // 32835 must be missing in both rows.
        for (quint16 id : { 32872, 32832, 32835, 32977 })
            QCOMPARE(m_fixture->get()->hasDeviceTrack(QString::number(serial, 16), id), motion && id != 32832 && id != 32835);
    }
}

// Three ways to end without running figures: the kit was done before, one foot has no contacts, or
// the contacts do not alternate. In the last row both feet have their one contact at 1000; a
// single one of them counts there, which leaves no pair.
void TestTaloProcessor::endTextSaysWhatNothingWasMadeOf_data()
{
    QTest::addColumn<Samples>("left");
    QTest::addColumn<Samples>("right");
    QTest::addColumn<bool>("processedBefore");
    QTest::addColumn<QString>("endText");
    QTest::newRow("kit processed before") << Samples { { 1000, 200 } } << Samples { { 1500, 250 } } << true
                                          << "Every kit of the run is processed already";
    QTest::newRow("right foot without contacts")
            << Samples { { 1000, 200 }, { 2000, 210 } } << Samples() << false
            << "Kit \"runner\": the right foot's sensor 21 recorded no ground contacts, so there is no stride rate or "
               "flight time";
    QTest::newRow("feet that never take turns")
            << Samples { { 1000, 200 } } << Samples { { 1000, 250 } } << false
            << "Kit \"runner\": the two feet's ground contacts never take turns, so there is no stride rate or flight "
               "time";
}

void TestTaloProcessor::endTextSaysWhatNothingWasMadeOf()
{
    QFETCH(Samples, left);
    QFETCH(Samples, right);
    QFETCH(bool, processedBefore);
    QFETCH(QString, endText);
    addFoot(kLeft, left);
    // A foot without contacts is not added at all, so the sensor has neither contact nor motion
    // tracks, not even empty ones.
    if (!right.isEmpty())
        addFoot(kRight, right);
    QVERIFY(m_fixture->save());
    // Stored after saving and before the run, which makes process() pass the kit over.
    if (processedBefore)
        m_kit->storeProcessorVersion(257);
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    m_processor->process();
    QCOMPARE(progress.count(), 1);
    const QString text = progress.last().at(0).toString();
    // The end text may join several messages, for instance one about the missing orientation of a
    // foot. It is taken apart so that the expected one is found wherever it stands.
    QVERIFY2(text.split(QStringLiteral("; ")).contains(endText), qPrintable(text));
    // Either outcome is accepted: no rate track at all, or one that was made and stayed empty.
    QVERIFY(!m_fixture->get()->hasDeviceTrack("7a10", 32810) || read(kKit, 32810).isEmpty());
}

QTEST_GUILESS_MAIN(TestTaloProcessor)
#include "tst_taloprocessor.moc"
