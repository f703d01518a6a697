// The fixture library writes measurements that the program reads back as its own: a SOLKA
// measurement with two kits and a TALO one with a kit and its run, listed after a restart with
// their kits, user tags and profile samples.
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "fixtureprofiles.h"
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "solkakit.h"
#include "talokit.h"
#include "testenv.h"
#include "track.h"

#include <QtTest>

namespace {

// One set start for both measurements, so that the stop and run times can be compared exactly as
// offsets from it.
const QDateTime kStart(QDate(2026, 3, 2), QTime(8, 0));

// A controller of the edition lists what is stored, as after a restart.
Measurement* listed(MeasurementController& controller, quint64 id)
{
    // The spy is there before the reload. wait() sees just signals that come after it began, so
    // isEmpty() covers a list that changed during reloadStorables() itself. Null means that
    // nothing was listed in 30 s or that the id is not in the list.
    QSignalSpy changed(&controller, &MeasurementController::measurementsChanged);
    controller.reloadStorables();
    if (!changed.wait(30000) && changed.isEmpty())
        return nullptr;
    Measurement* m = controller.getMeasurement(id);
    if (m) {
        m->loadKitsForMeasurement();
        m->loadMeasurementDataFromDisk();
    }
    return m;
}

}

class TestFixtures : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void solkaMeasurementWithTwoKits();
    void taloMeasurementWithOneKit();

private:
    TestEnv m_env;
};

void TestFixtures::initTestCase()
{
    QVERIFY(m_env.isValid());
}

void TestFixtures::solkaMeasurementWithTwoKits()
{
    // The edition decides what the controller lists: 1 is SOLKA here, 3 TALO in the next test.
    Helper::instance().setSetting("selectedApp", 1);
    EditionKits::install();
    {
        FixtureMeasurement m(0x51, FixtureMeasurement::kSolkaType, kStart, kStart.addSecs(600));
        // The second kit has no heart rate address and zeros for the body values, so its age must
        // come back marked as a default.
        SolkaKitFixture first { 0x5a1, "Soldier A", 0x41b0, 0x42b0, "C0FFEE112233", 31, 82, 180, 55, 190, 1.2, 4 };
        SolkaKitFixture second { 0x5a2, "Soldier B", 0x41b1, 0x42b1, QString(), 0, 0, 0, 0, 0, 0.0, 4 };
        QVERIFY(m.addSolkaKit(first) && m.addSolkaKit(second));
        // A kit id that is already in the measurement is refused.
        QVERIFY(!m.addSolkaKit(first));
        // Times are given in samples: 60 s at 64 Hz are 3840.
        const quint32 minute = 60 * FixtureMeasurement::kSolkaRate;
        QVERIFY(FixtureProfiles::gait(m, 0x41b0, 0, minute, 120.0));
        QVERIFY(FixtureProfiles::heartRate(m, 0x41b0, 0, minute, 90.0));
        QVERIFY(FixtureProfiles::pressure(m, 0x41b0, 0, 640, 95000.0, -0.5));
        QVERIFY(FixtureProfiles::targetCounts(m, 0x42b0, 0, minute, 300.0, 4.0));
        // The tag's length of 640 samples and its duration of 10000 ms are the same span, as 640 /
        // 64 = 10 s.
        QVERIFY(m.addUserTag(0x51, 128, "march", 640, { "5a1", "5a2" }, 10000));
        QVERIFY(m.save());
    }
    MeasurementController controller;
    Measurement* m = listed(controller, 0x51);
    QVERIFY(m);
    QCOMPARE(m->getMeasurementType(), 1);
    QCOMPARE(m->getStartTime(), kStart);
    QCOMPARE(m->getStopTime(), kStart.addSecs(600));
    QCOMPARE(m->getKitIds(), (QList<quint64> { 0x5a1, 0x5a2 }));
    auto* kit = qobject_cast<SolkaKit*>(m->getKit(0x5a1));
    QVERIFY(kit);
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString(), QStringLiteral("Soldier A"));
    QCOMPARE(kit->getHipSerial(), quint64(0x41b0));
    QCOMPARE(kit->getBackpackSerial(), quint64(0x42b0));
    QCOMPARE(kit->getAge().value("value").toInt(), 31);
    QCOMPARE(kit->getRestingHeartRate().value("value").toInt(), 55);
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_HR_ADDRESS).toString(), QStringLiteral("C0FFEE112233"));
    QCOMPARE(qobject_cast<SolkaKit*>(m->getKit(0x5a2))->getAge().value("source").toInt(), int(SolkaKit::VALUE_DEFAULT));
    // The serials come in ascending order across the kits, both hips before both backpacks, not
    // kit by kit.
    QCOMPARE(m->getDeviceSerials(), (QList<quint64> { 0x41b0, 0x41b1, 0x42b0, 0x42b1 }));
    // 64 Hz gait: 3840 samples a minute; the heart rate every 2 s; the counts every 2 s.
    QCOMPARE(m->getNumberOfSamplesQML("41b0", 274), 3840u);
    // One value every 2 s gives 60 / 2 = 30 in the minute.
    QCOMPARE(m->getNumberOfSamplesQML("41b0", 1552), 30u);
    // A rate of 90 beats a minute comes back as the time between beats, 60000 / 90 = 666.7 ms.
    QCOMPARE(m->getScalarSampleQML("41b0", 1553, 128), 60000.0 / 90.0);
    // The pressure starts at 95000 and falls by 0.5 per sample: 95000 - 10 * 0.5 = 94995.
    QCOMPARE(m->getScalarSampleQML("41b0", 528, 10), 94995.0);
    QCOMPARE(m->getScalarSampleQML("42b0", 32973, 256), 4.0);
    // The user tags are found under the measurement's own id, not under a sensor's serial.
    Track* tags = m->getTrack(0x51, 2049);
    QVERIFY(tags);
    // value(0) gives an empty map when there is no tag, so the comparisons fail instead of the
    // test crashing.
    const QVariantMap tag = tags->getVariantMapSamplePairs(0, 1000).second.value(0);
    QCOMPARE(tag.value("text").toString(), QStringLiteral("march"));
    QCOMPARE(tag.value("length").toUInt(), 640u);
    QCOMPARE(tag.value("kitIDs").toStringList(), (QStringList { "5a1", "5a2" }));
    QCOMPARE(tag.value("duration").toUInt(), 10000u);
}

void TestFixtures::taloMeasurementWithOneKit()
{
    Helper::instance().setSetting("selectedApp", 3);
    EditionKits::install();
    {
        FixtureMeasurement m(0x52, FixtureMeasurement::kTaloType, kStart, kStart.addSecs(60), 100);
        QVERIFY(m.addTaloKit(0x7a1, "Runner", 0x61a0, 0x61a1));
        // The run's number, name, start and stop are read back below as the measurement's
        // attributes "0" to "3".
        m.setRun(3, "tempo run", kStart.addSecs(5), kStart.addSecs(55));
        QVERIFY(FixtureProfiles::constantRotation(m, 0x61a0, 0, 200, 90.0));
        QVERIFY(FixtureProfiles::staticTilt(m, 0x61a1, 0, 200, 30.0));
        QVERIFY(m.save());
    }
    MeasurementController controller;
    Measurement* m = listed(controller, 0x52);
    QVERIFY(m);
    QCOMPARE(m->getMeasurementType(), 3);
    QCOMPARE(m->getSamplingRate(), quint16(100));
    QCOMPARE(m->getKitIds(), QList<quint64> { 0x7a1 });
    auto* kit = qobject_cast<TaloKit*>(m->getKit(0x7a1));
    QVERIFY(kit);
    QCOMPARE(kit->getLeftSerial(), quint64(0x61a0));
    // The attribute holds the serial as hexadecimal text without "0x", while getLeftSerial() gives
    // the number.
    QCOMPARE(kit->getKitAttribute(TaloKit::ATTR_RIGHT_SERIAL).toString(), QStringLiteral("61a1"));
    QCOMPARE(m->getAttribute("0").toInt(), 3);
    QCOMPARE(m->getAttribute("1").toString(), QStringLiteral("tempo run"));
    QCOMPARE(m->getAttribute("2").toDateTime(), kStart.addSecs(5));
    QCOMPARE(m->getAttribute("3").toDateTime(), kStart.addSecs(55));
    // The rotation: the gyroscope's z at the rate; the tilt: gravity split between y and z.
    QCOMPARE(m->getScalarSampleQML("61a0", 290, 100), 90.0);
    // 0.5 is the sine of the 30 degrees of tilt.
    QCOMPARE(m->getScalarSampleQML("61a1", 273, 7), 0.5);
}

QTEST_GUILESS_MAIN(TestFixtures)
#include "tst_fixtures.moc"
