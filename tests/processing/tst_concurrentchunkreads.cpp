// Readers of one measurement at once: two processings of the same kit and a plot of its raw
// acceleration, after every chunk was released as the upload leaves them. No chunk is released
// behind its track's bookkeeping (the address sanitizer build catches one freed under a reader).
#include "fixturemeasurement.h"
#include "helper.h"
#include "measurement.h"
#include "plotlinebuilder.h"
#include "solkaprocessingfixture.h"
#include "solkaprocessor.h"
#include "solkaprofiles.h"
#include "testenv.h"
#include "track.h"
#include "trackchunk.h"
#include "trackids.h"
#include "tracklist.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

constexpr quint64 kMeasurement = 0x6c00;
constexpr quint64 kKit = 0x6c1;
constexpr quint64 kHip = 0x6c10;
constexpr quint64 kBackpack = 0x6c11;

// Atomic because the message handler runs in whichever thread logs, which can be the plot thread
// as well as the test's own.
std::atomic<int> g_bookkeepingFaults { 0 };
QtMessageHandler g_previous = nullptr;

// Recognises the faults by their message text alone, so a changed wording in the chunk code would
// leave the count at 0 and the test blind. Each message is passed on to the previous handler, so
// the log stays complete.
void countBookkeepingFaults(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String("releasing already released chunk"))
        || text.contains(QLatin1String("cannot find trackChunk to remove")))
        ++g_bookkeepingFaults;
    if (g_previous)
        g_previous(type, context, text);
}

}

// The test compares reads made while both processings run with one made before them, and counts
// bookkeeping messages from the first release of the chunks to the last.
class TestConcurrentChunkReads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void twoProcessingsAndAPlot();

private:
    TestEnv m_env;
};

void TestConcurrentChunkReads::initTestCase()
{
    useSolkaProcessing();
}

void TestConcurrentChunkReads::twoProcessingsAndAPlot()
{
    const QDateTime start(QDate(2026, 5, 4), QTime(8, 0));
    FixtureMeasurement fixture(kMeasurement, FixtureMeasurement::kSolkaType, start, start.addSecs(3600));
    QVERIFY(SolkaProfiles::recordedKit(fixture, uploadedSolkaKit(kKit, QStringLiteral("kit"), kHip, kBackpack), 1,
                                       true, true));
    QVERIFY(fixture.save());
    Measurement* measurement = fixture.get();
    Track* plotted = measurement->getTrack(kHip, TrackIds::MPU9250_ACC_X_RAW);
    QVERIFY(plotted);
    QVERIFY(plotted->getTrackChunks().size() >= 3);
    // Read while nothing else runs, over the full range of sample numbers, as the reference for
    // each later read by the plot thread.
    const QPair<QList<uint>, QList<double>> expected = PlotLineBuilder::readPairs(plotted, 0, 0xFFFFFFFFu);
    QVERIFY(!expected.first.isEmpty());

    g_bookkeepingFaults = 0;
    g_previous = qInstallMessageHandler(countBookkeepingFaults);
    // On disk only, as the upload leaves them.
    const auto releaseAll = [measurement] {
        int loaded = 0;
        for (quint64 serial : measurement->getTrackListSerials()) {
            for (Track* track : measurement->getDeviceTrackList(serial)->getTracks()) {
                // Saving comes first so the samples are on disk before their chunks go. The loop
                // after it releases each chunk once more, which has to pass without a bookkeeping
                // message.
                track->saveAndReleaseAll();
                for (TrackChunk* chunk : track->getTrackChunks())
                    track->releaseChunk(chunk);
                loaded += track->getLoadedChunkCount();
            }
        }
        return loaded;
    };
    QCOMPARE(releaseAll(), 0);

    // Both runs read the raw tracks.
    m_env.helper().setSetting("SOLKA/PreferTargetValues", false);
    SolkaProcessor first;
    SolkaProcessor second;
    for (SolkaProcessor* processor : { &first, &second }) {
        processor->setSettings(&m_env.helper());
        processor->setMeasurement(measurement);
        processor->scheduleProcessKit(true);
    }
    std::atomic<bool> plotting { true };
    std::atomic<int> plots { 0 };
    std::atomic<int> differing { 0 };
    // The thread captures locals by reference, so it has to be joined before they go out of scope.
    // It shares only atomics, the constant expected pairs and the track itself.
    std::thread plot([&] {
        while (plotting.load()) {
            if (PlotLineBuilder::readPairs(plotted, 0, 0xFFFFFFFFu) != expected)
                ++differing;
            ++plots;
        }
    });
    const auto ended = [](SolkaProcessor& p) { return p.hasReportedEnd() && p.runningTasks() == 0; };
    // The waiting macro keeps handling events in this thread while it polls. Both processors must
    // have reported their end and have no task left.
    QTRY_VERIFY_WITH_TIMEOUT(ended(first) && ended(second), 900000);
    // Without one finished plot, the later check for 0 differing reads would hold without having
    // compared anything.
    QTRY_VERIFY_WITH_TIMEOUT(plots.load() > 0, 60000);
    plotting = false;
    plot.join();
    settleProcessing();
    // Again, as before a next run: the readers released most chunks already, others never loaded.
    QCOMPARE(releaseAll(), 0);
    // Put back only after the second release, so that messages from that release are counted too.
    qInstallMessageHandler(g_previous);

    QCOMPARE(g_bookkeepingFaults.load(), 0);
    QCOMPARE(differing.load(), 0);
    auto* kit = qobject_cast<SolkaKit*>(measurement->getKit(kKit));
    QVERIFY(kit);
    // Guards against a pass in which the processings ended early: the kit must be processed and
    // the hip must have counts.
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_PROCESSED));
    Track* counts = measurement->getTrack(kHip, TrackIds::DSP_SOLKA_COUNTS_X);
    QVERIFY(counts && counts->getNumberOfSamples() > 0);
}

QTEST_GUILESS_MAIN(TestConcurrentChunkReads)
#include "tst_concurrentchunkreads.moc"
