/*
 * Checks how a proximity detector sorts Bluetooth tags by averaged signal strength, how tags
 * without a known owner are kept and ordered, and how a white list of addresses is stored as JSON.
 * The detector reads its time from a clock function that returns a member of the test class, so a
 * test ages tags by advancing that number instead of waiting. Reports only feed the detector. The
 * tests then call update() and compare the signals and lists that result. Each test gets a new
 * detector, while settings and files written on disk carry over to the tests after it.
 */
#include "beaconwhitelist.h"
#include "bluetoothtag.h"
#include "helper.h"
#include "proximitydetector.h"
#include "testenv.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

namespace {
const QString kTag = QStringLiteral("C4:7C:8D:6A:12:34");
// Milliseconds since the epoch. It is a whole number of seconds, so dividing by 1000 for the calls
// that take seconds loses nothing at the start.
constexpr qint64 kStart = 1700000000000;
}

class TestProximity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void averageDecidesSets_data();
    void averageDecidesSets();
    void staysInSetsWhileReported();
    void forgottenTagLeavesSets();
    void randomTagsStayBounded();
    void unknownTagKeepsName();
    void unknownOrder_data();
    void unknownOrder();
    // Qt Test runs the slots in the order declared here. This one expects no JSON file below the
    // home directory, so it stays ahead of the two tests that do write the list.
    void whiteListWithoutSessionWritesNothing();
    void whiteListRoundTrip();
    void whiteListRejectsMalformedFile();

private:
    TestEnv m_env;
    qint64 m_now = kStart;
    std::unique_ptr<ProximityDetector> m_detector;
};

void TestProximity::initTestCase()
{
    // The averaging window of 2000 ms is set before init() builds the first detector. The samples
    // in averageDecidesSets() are timed against it.
    Helper::instance().setSetting("Proximity/mSecsToAverage", 2000);
}

void TestProximity::init()
{
    m_now = kStart;
    m_detector = std::make_unique<ProximityDetector>();
    // The lambda reads m_now at each call, so a later change to the member is seen by the detector
    // at once.
    m_detector->setClock([this]() { return m_now; });
}

void TestProximity::averageDecidesSets_data()
{
    QTest::addColumn<QList<int>>("samples");
    QTest::addColumn<int>("average");
    QTest::addColumn<bool>("next");
    QTest::addColumn<bool>("roomLevel");
    // The mean is -131 / 2 = -65.5, and the expected -65 pins rounding toward zero.
    QTest::newRow("-60/-71 -> -65") << QList<int> { -60, -71 } << -65 << true << true;
    // Exactly -70 still counts as next, just as the mean of -79 and -81, exactly -80, still counts
    // as room level further down.
    QTest::newRow("at next threshold") << QList<int> { -70 } << -70 << true << true;
    QTest::newRow("room level only") << QList<int> { -75 } << -75 << false << true;
    QTest::newRow("at room threshold") << QList<int> { -79, -81 } << -80 << false << true;
    QTest::newRow("out of reach") << QList<int> { -90 } << -90 << false << false;
    // With no sample inside the window the tag stays listed, and -127 stands in for the average.
    QTest::newRow("all samples too old") << QList<int> {} << -127 << false << false;
}

void TestProximity::averageDecidesSets()
{
    QFETCH(QList<int>, samples);
    QFETCH(int, average);
    QFETCH(bool, next);
    QFETCH(bool, roomLevel);

    QSignalSpy newNext(m_detector.get(), &ProximityDetector::newNextProximity);
    QSignalSpy newRoom(m_detector.get(), &ProximityDetector::newRoomLevelProximity);
    QSignalSpy nextGone(m_detector.get(), &ProximityDetector::nextProximityGone);
    QSignalSpy roomGone(m_detector.get(), &ProximityDetector::roomLevelProximityGone);
    QSignalSpy listUpdated(m_detector.get(), &ProximityDetector::updateTagList);

    // One sample past the averaging window that must not count.
    m_detector->newRSSI(QStringLiteral("anchor"), kTag, qulonglong(m_now - 2500), schar(-20));
    // These samples are at most 100 ms old, well inside the window. Were the older -20 counted
    // too, the -75 row would average about -47 and wrongly come out as next.
    for (int i = 0; i < samples.size(); ++i)
        m_detector->newRSSI(kTag, qulonglong(m_now - 100 + i), schar(samples.at(i)));
    m_detector->update();

    const QList<BluetoothTag*> tags = m_detector->getCurrentBtTags();
    QCOMPARE(tags.size(), 1);
    QCOMPARE(tags.first()->address(), kTag);
    QCOMPARE(tags.first()->rssi(), average);
    QCOMPARE(listUpdated.count(), 1);
    QCOMPARE(newNext.count(), next ? 1 : 0);
    // The gone signal is expected on the first update even though the tag was never in the set.
    QCOMPARE(nextGone.count(), next ? 0 : 1);
    QCOMPARE(newRoom.count(), roomLevel ? 1 : 0);
    QCOMPARE(roomGone.count(), roomLevel ? 0 : 1);
    if (next)
        QCOMPARE(newNext.first().first().toString(), kTag);
}

void TestProximity::staysInSetsWhileReported()
{
    QSignalSpy newNext(m_detector.get(), &ProximityDetector::newNextProximity);
    QSignalSpy nextGone(m_detector.get(), &ProximityDetector::nextProximityGone);
    QSignalSpy roomGone(m_detector.get(), &ProximityDetector::roomLevelProximityGone);
    // Five rounds of the same strength must announce the tag once, not once per update.
    for (int step = 0; step < 5; ++step) {
        m_detector->newRSSI(kTag, qulonglong(m_now), schar(-60));
        m_detector->update();
        m_now += ProximityDetector::kUpdateIntervalMs;
    }
    QCOMPARE(newNext.count(), 1);
    QCOMPARE(nextGone.count(), 0);
    QCOMPARE(roomGone.count(), 0);
}

void TestProximity::forgottenTagLeavesSets()
{
    m_detector->newRSSI(kTag, qulonglong(m_now), schar(-60));
    m_detector->update();
    // The spies are attached after the first update, so they count only what forgetting the tag
    // emits.
    QSignalSpy nextGone(m_detector.get(), &ProximityDetector::nextProximityGone);
    QSignalSpy roomGone(m_detector.get(), &ProximityDetector::roomLevelProximityGone);

    m_now += ProximityDetector::kForgetKnownMs + 1;
    m_detector->update();
    QCOMPARE(m_detector->trackedTagCount(), 0);
    QVERIFY(m_detector->getCurrentBtTags().isEmpty());
    QCOMPARE(nextGone.count(), 1);
    QCOMPARE(roomGone.count(), 1);

    // Later updates stay quiet about a forgotten tag.
    m_detector->update();
    QCOMPARE(nextGone.count(), 1);
}

void TestProximity::randomTagsStayBounded()
{
    // A fixed seed makes the same tags and strengths come up in each run.
    QRandomGenerator random(42);
    for (int i = 0; i < 100000; ++i) {
        const QString tag = QString::number(random.generate64(), 16);
        // bounded(60) yields 0 to 59, so strengths run from -50 to -109 and fit a signed char.
        m_detector->newRSSI(tag, qulonglong(m_now), schar(-50 - int(random.bounded(60))));
        // This call takes its time in seconds, whereas newRSSI() takes milliseconds.
        m_detector->unknownRSSI(tag, QStringLiteral("scan"), qulonglong(m_now / 1000), schar(-60));
        // The branch is taken ten times, moving the clock by 100 ms in all. No sample has left the
        // averaging window when the sizes are checked.
        if (i % 10000 == 0) {
            m_detector->update();
            m_now += 10;
        }
    }
    m_detector->update();
    QVERIFY(m_detector->trackedTagCount() <= ProximityDetector::kMaxTags);
    QVERIFY(m_detector->getCurrentBtTags().size() <= ProximityDetector::kMaxTags);
    QVERIFY(m_detector->getUnknownTags().size() <= ProximityDetector::kMaxTags);

    m_now += ProximityDetector::kForgetUnknownMs + 1;
    m_detector->update();
    QCOMPARE(m_detector->trackedTagCount(), 0);
    QVERIFY(m_detector->getCurrentBtTags().isEmpty());
    QVERIFY(m_detector->getUnknownTags().isEmpty());
    // No event loop runs inside this test, so objects passed to deleteLater() would otherwise stay
    // alive at this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Once the flood is forgotten, a new tag is followed again.
    m_detector->newRSSI(kTag, qulonglong(m_now), schar(-60));
    m_detector->update();
    QCOMPARE(m_detector->trackedTagCount(), 1);
}

void TestProximity::unknownTagKeepsName()
{
    m_detector->unknownRSSI(kTag, QStringLiteral("MiniBeacon_0042"), 100, schar(-70));
    // A later report without a name must not erase the known one, while time and strength do
    // follow the newest report.
    m_detector->unknownRSSI(kTag, QString(), 200, schar(-75));
    const QList<QObject*> tags = m_detector->getUnknownTags();
    QCOMPARE(tags.size(), 1);
    const auto* tag = qobject_cast<BluetoothTag*>(tags.first());
    QCOMPARE(tag->name(), QStringLiteral("MiniBeacon_0042"));
    QCOMPARE(tag->timeStamp(), quint64(200));
    QCOMPARE(tag->rssi(), -75);

    m_detector->removeUnknown(kTag);
    QVERIFY(m_detector->getUnknownTags().isEmpty());
}

void TestProximity::unknownOrder_data()
{
    // Each tag: name, seconds since last report, RSSI. "first" says which goes first, or -1 for neither.
    QTest::addColumn<QString>("nameA");
    QTest::addColumn<int>("ageA");
    QTest::addColumn<int>("rssiA");
    QTest::addColumn<QString>("nameB");
    QTest::addColumn<int>("ageB");
    QTest::addColumn<int>("rssiB");
    QTest::addColumn<int>("first");
    QTest::newRow("both preferred, recent first") << "MiniBeacon 1" << 5000 << -40 << "MiniBeacon 2" << 10 << -90 << 1;
    // Ages of 10 and 20 seconds rank alike as recent, so strength decides and -90 goes before -40.
    QTest::newRow("both recent, weaker first") << "MiniBeacon 1" << 10 << -40 << "BlueUp 2" << 20 << -90 << 1;
    QTest::newRow("preferred beats recent") << "phone" << 10 << -90 << "BlueUp old" << 9000 << -40 << 1;
    // Ages are equal and A is the weaker, which would put it first by strength. B wins only
    // because its spelling is the preferred one.
    QTest::newRow("make is case-sensitive") << "minibeacon" << 9000 << -60 << "MiniBeacon" << 9000 << -50 << 1;
    QTest::newRow("tie") << "phone" << 10 << -60 << "watch" << 20 << -60 << -1;
}

void TestProximity::unknownOrder()
{
    QFETCH(QString, nameA);
    QFETCH(int, ageA);
    QFETCH(int, rssiA);
    QFETCH(QString, nameB);
    QFETCH(int, ageB);
    QFETCH(int, rssiB);
    QFETCH(int, first);
    const qint64 nowSecs = m_now / 1000;
    BluetoothTag a(QStringLiteral("A"), quint64(nowSecs - ageA), rssiA);
    BluetoothTag b(QStringLiteral("B"), quint64(nowSecs - ageB), rssiB);
    a.setName(nameA);
    b.setName(nameB);
    // Both directions are compared because a tie must give false twice, as sorting requires of a
    // strict order.
    QCOMPARE(BluetoothTag::lessThan(&a, &b, nowSecs), first == 0);
    QCOMPARE(BluetoothTag::lessThan(&b, &a, nowSecs), first == 1);
}

void TestProximity::whiteListRoundTrip()
{
    BeaconWhiteList list;
    list.addEntry(QStringLiteral("AA:BB:CC:00:00:01"));
    list.addEntry(QStringLiteral("AA:BB:CC:00:00:02"));
    list.addEntry(QStringLiteral("AA:BB:CC:00:00:01"));
    list.addEntry(QStringLiteral("aa:bb:cc:00:00:01"));
    list.removeEntry(QStringLiteral("AA:BB:CC:00:00:02"));
    // The repeated address is dropped, but the lower-case spelling counts as an entry of its own,
    // and insertion order is kept.
    const QStringList expected { QStringLiteral("AA:BB:CC:00:00:01"), QStringLiteral("aa:bb:cc:00:00:01") };
    QCOMPARE(list.entries(), expected);

    // save() is not called here, so the file's content shows that adding and removing entries
    // write it themselves.
    QFile file(list.fileName());
    QVERIFY(list.fileName().startsWith(m_env.storageRoot()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    QCOMPARE(document.array().size(), 2);
    QCOMPARE(document.array().at(1).toObject().value("MacAddress").toString(), expected.at(1));

    BeaconWhiteList reloaded;
    QVERIFY(reloaded.load());
    QCOMPARE(reloaded.entries(), expected);
}

void TestProximity::whiteListWithoutSessionWritesNothing()
{
    Helper::instance().setSetting("selectedSession", 3);
    // The guard also runs when a failed check returns early. Otherwise the following tests would
    // run with session 3 selected.
    const auto restore = qScopeGuard([]() { Helper::instance().setSetting("selectedSession", 0); });
    BeaconWhiteList list;
    QVERIFY(list.fileName().isEmpty());
    list.addEntry(QStringLiteral("AA:BB:CC:00:00:09"));
    QVERIFY(!list.save());
    QCOMPARE(list.entries(), QStringList { QStringLiteral("AA:BB:CC:00:00:09") });
    // The bare name is looked up in the working directory, where a path built from an empty folder
    // could end up.
    QVERIFY(!QFile::exists(QLatin1String(BeaconWhiteList::kFileName)));
    QDirIterator it(m_env.home(), QStringList { "*.json" }, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
}

void TestProximity::whiteListRejectsMalformedFile()
{
    BeaconWhiteList list;
    // This entry is in memory before the first bad file is loaded, so the empty list expected
    // afterwards shows that a failed load discards old entries.
    list.addEntry(QStringLiteral("AA:BB:CC:00:00:01"));
    for (const QByteArray& content : { QByteArray("{\"MacAddress\": 1}"), QByteArray("[{\"MacAddress\""),
                                       QByteArray("[{\"other\": 1}, {\"MacAddress\": \"X\"}]") }) {
        QFile file(list.fileName());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // Only the third content is a valid JSON array, so only it loads. Its first object lacks
        // the key and yields an empty string rather than being skipped.
        const bool isArray = content.startsWith("[{\"other");
        QCOMPARE(list.load(), isArray);
        const QStringList expected = isArray ? QStringList { QString(), QStringLiteral("X") } : QStringList();
        QCOMPARE(list.entries(), expected);
    }
}

QTEST_GUILESS_MAIN(TestProximity)
#include "tst_proximity.moc"
