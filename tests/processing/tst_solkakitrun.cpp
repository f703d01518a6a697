// A whole SOLKA kit run on a synthetic day of recordings, read back as the SOLKA screens read it.
// ctest-timeout: 900
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "helper.h"
#include "measurement.h"
#include "processorcontroller.h"
#include "solkakit.h"
#include "solkakitstatistics.h"
#include "solkaprocessor.h"
#include "solkaprofiles.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"
#include "tracksamples.h"

#include <QJsonObject>
#include <QtTest>

#include <ctime>

namespace {

// Runs the whole processing of one kit over 24 hours of generated recordings and checks what the
// statistics make of the resulting tracks. The fixture is filled and saved first, then the
// processor runs to its end, and only then are the kit state, ratios, hourly distances, daily
// summary and heart rate zones read. The checks are mostly bounds and sums that must agree with
// each other, not exact values.
constexpr quint64 kHip = 0x6201;
constexpr quint64 kBackpack = 0x6202;
constexpr quint64 kKit = 0x6b1;

}

class TestSolkaKitRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void dayOfRecordings();

private:
    TestEnv m_env;
};

void TestSolkaKitRun::initTestCase()
{
    QVERIFY(m_env.isValid());
    Helper::instance().setSetting("selectedApp", 1);
    EditionKits::install();
    // Queued signals can carry a Processor pointer between threads only if its type is registered.
    qRegisterMetaType<Processor*>();
    Kit::setProcessorVersionSource(&ProcessorController::processorVersion);
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\ndefault.debug=false"));
}

void TestSolkaKitRun::dayOfRecordings()
{
    // 24 hours from 06:00: two calendar days.
    const QDateTime start(QDate(2026, 5, 4), QTime(6, 0), Qt::LocalTime);
    FixtureMeasurement fixture(0x6b00, FixtureMeasurement::kSolkaType, start, start.addSecs(24 * 3600));
    SolkaKitFixture kitFixture;
    kitFixture.kitId = kKit;
    kitFixture.name = QStringLiteral("day kit");
    kitFixture.hipSerial = kHip;
    kitFixture.backpackSerial = kBackpack;
    kitFixture.age = 30;
    kitFixture.weight = 80;
    kitFixture.height = 180;
    kitFixture.state = SolkaKit::STATE_UPLOADED;
    QVERIFY(SolkaProfiles::recordedKit(fixture, kitFixture, 24, false, false));
    QVERIFY(fixture.save());
    Measurement* measurement = fixture.get();
    auto* kit = qobject_cast<SolkaKit*>(measurement->getKit(kKit));
    QVERIFY(kit);

    SolkaProcessor processor;
    processor.setMeasurement(measurement);
    processor.startProcessKit(false, Helper::toHex(kKit));
    // No event loop runs in this test, so after the pool has finished, events posted to this
    // thread must be delivered by hand before the kit is read.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_PROCESSED));
    QCOMPARE(kit->getValue(SolkaProcessor::kProcessorId), 1.011);

    TrackList* hip = measurement->getDeviceTrackList(kHip);
    // Gives null for a track the run did not write, so callers can test for it.
    const auto hipTrack = [hip](quint16 id) { return hip->hasTrack(id) ? hip->getTrack(id, false) : nullptr; };
    const SolkaKitStatistics statistics(measurement);

    const QStringList ratios = statistics.kitStats(kit);
    QCOMPARE(ratios.size(), 3);
    for (const QString& ratio : ratios) {
        bool number = false;
        const double value = ratio.toDouble(&number);
        QVERIFY2(number, qPrintable(ratio));
        QVERIFY(value >= 0.0);
    }

    // Hour index h (from 1) ends at hh:59:59 of the start day: the recording covers day 1's hours
    // from 06:00 and day 2's up to 06:00.
    for (int day = 1; day <= 2; ++day) {
        const QJsonObject distances = statistics.distanceHours(kHip, day).value("distances").toObject();
        // From 06:00 to midnight are 18 hours, and 6 more follow on day 2.
        QVERIFY2(distances.size() >= (day == 1 ? 18 : 6), qPrintable(QString::number(distances.size())));
    }
    QCOMPARE(statistics.distanceHours(kHip, 0).value("distances").toObject().size(), 24);

    const int dayVectors = trackSamples(hipTrack(Track::DSP_SOLKA_DAILY_STAT)).size();
    // A 24-hour recording from 06:00 touches two calendar days, so more vectors would mean a
    // wrongly split day.
    QVERIFY(dayVectors <= 2);
    if (hipTrack(Track::DSP_SOLKA_HEARTRATE_AVG_2s)) {
        const QJsonObject summary = statistics.activitiesSummary(kit);
        // One entry per day and the totals.
        QCOMPARE(summary.value("data").toObject().size(), dayVectors + 1);
    }

    const uint last = fixture.sampleAt(start.addSecs(24 * 3600));
    const QJsonObject zones = statistics.hrZonesHistogram(kKit, 0, last);
    double counted = 0.0;
    for (const QJsonValue& count : zones)
        counted += count.toDouble();
    // Each zone sample must be counted in exactly one zone over the full range, so the counts add
    // up to the track's size.
    QCOMPARE(counted, double(scalarSamples(hipTrack(Track::DSP_SOLKA_HR_ZONES)).size()));
}

int main(int argc, char** argv)
{
    // Day ends are local date-times: a fixed rule, so that no zone database is needed.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // Makes the C library take over the TZ value just set, before any local date-time is built.
    // This order is why main is written out here.
    tzset();
    QCoreApplication app(argc, argv);
    TestSolkaKitRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_solkakitrun.moc"
