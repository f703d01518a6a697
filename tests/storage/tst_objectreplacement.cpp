// Replacing one stored object's files: a program end after any file step leaves, once the folder is
// recovered, the old set or the new one whole and a neighbour untouched; foreign names and objects
// in use are refused without a change.
#include "measurement.h"
#include "measurementuse.h"
#include "objectreplacement.h"
#include "storedfiles.h"
#include "storeduses.h"
#include "objectreplacementseam.h"
#include "storedusesseam.h"
#include "testenv.h"

#include <QtTest>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Files = QMap<QString, QByteArray>;

// Every entry of the folder, files or (also empty) folders.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const QStringList kNames { "b0b", "b0b.pwm" };
const Files kNeighbour { { "/c0c.pwm", "neighbour record" }, { "/c0c/t.bin", "neighbour data" } };
const Files kNew { { "/b0b.pwm", "new record" }, { "/b0b/1/new.bin", "new data" } };

Files withNeighbour(Files files)
{
    for (auto it = kNeighbour.cbegin(); it != kNeighbour.cend(); ++it)
        files.insert(it.key(), it.value());
    return files;
}

}

class TestObjectReplacement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void endsWholeAfterAnyStep_data();
    void endsWholeAfterAnyStep();
    void halfWrittenMarkerGoes_data();
    void halfWrittenMarkerGoes();
    void refusals_data();
    void refusals();
    void inUse_data();
    void inUse();
    void keepsWhatTheCopyDoesNotCarry();
    void setAsideRunsUntilItsEnd();
    void holdTakenMeanwhileWaitsForTheReplacement();
    void setAsideClaimsTheMeasurementWithItsMarker();
    void storeOnlyCopyComesOverNothingNew();
    void oldEntriesGoUnderTheMarkerAlone();

private:
    QString folder() const { return m_env.storageRoot() + "Data"; }
    QString staged() const { return m_env.storageRoot() + "staged"; }
    // A fresh folder with the neighbour and the old set, and the new set staged.
    bool prepare(const Files& old);

    TestEnv m_env;
};

void TestObjectReplacement::cleanup()
{
    ObjectReplacementSeam::setStopAfterSteps(-1);
    ObjectReplacementSeam::setBeforeEachStep(nullptr);
    StoredUsesSeam::setAfterClaim(nullptr);
    QDir(folder()).removeRecursively();
    QDir(staged()).removeRecursively();
}

bool TestObjectReplacement::prepare(const Files& old)
{
    QDir(folder()).removeRecursively();
    QDir(staged()).removeRecursively();
    return QDir().mkpath(folder()) && QDir().mkpath(staged()) && writeFilesBelow(folder(), withNeighbour(old))
            && writeFilesBelow(staged(), kNew);
}

void TestObjectReplacement::halfWrittenMarkerGoes_data()
{
    QTest::addColumn<bool>("wholeFolder");
    QTest::addColumn<QString>("marker");
    QTest::newRow("first step, the object's recovery") << false << QString();
    QTest::newRow("first step, the folder's recovery") << true << QString();
    QTest::newRow("beside a marker, the object's recovery") << false << "aside";
    QTest::newRow("beside a marker, the folder's recovery") << true << "aside";
}

void TestObjectReplacement::halfWrittenMarkerGoes()
{
    // A program end between writing a marker's next step and putting it in place: the step never
    // happened, and what it leaves is no marker and no data.
    QFETCH(bool, wholeFolder);
    QFETCH(QString, marker);
    const Files old { { "/b0b.pwm", "old record" }, { "/b0b/1/old.bin", "old data" } };
    QVERIFY(prepare(old));
    if (!marker.isEmpty()) {
        // Set aside for a download, which wrote the new set in place.
        ObjectReplacement replacement(folder(), kNames);
        QVERIFY(replacement.setAside());
        QVERIFY(writeFilesBelow(folder(), kNew));
    }
    QVERIFY(writeFile(folder() + "/b0b.replacing.part", "replaced\nb0b/b0b.pwm\nb0b/b0b.pwm\n"));
    StoredUsesSeam::forgetRunning();
    if (wholeFolder)
        ObjectReplacement::recoverFolder(folder());
    else
        ObjectReplacement(folder(), kNames).recover();
    QCOMPARE(storedFilesBelow(folder()), withNeighbour(old));
    QCOMPARE(entriesOf(folder()).filter(QRegularExpression("\\.(aside|replacing|part)$")), QStringList());
}

void TestObjectReplacement::endsWholeAfterAnyStep_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Files>("old");
    const Files whole { { "/b0b.pwm", "old record" }, { "/b0b/1/old.bin", "old data" }, { "/b0b/2/more.bin", "more" } };
    const Files recordOnly { { "/b0b.pwm", "old record" } };
    for (const char* operation : { "replace", "aside-drop", "aside-restore" }) {
        QTest::addRow("%s, old set whole", operation) << QString(operation) << whole;
        QTest::addRow("%s, old record alone", operation) << QString(operation) << recordOnly;
        QTest::addRow("%s, nothing old", operation) << QString(operation) << Files();
    }
}

void TestObjectReplacement::endsWholeAfterAnyStep()
{
    QFETCH(QString, operation);
    QFETCH(Files, old);
    // The new set as it lies when it was written in place instead of moved in.
    const Files expectedNew = withNeighbour(kNew);
    const Files expectedOld = withNeighbour(old);
    bool sawOld = false;
    for (int steps = 0; steps < 100; ++steps) {
        QVERIFY(prepare(old));
        ObjectReplacementSeam::setStopAfterSteps(steps);
        bool done = false;
        {
            ObjectReplacement replacement(folder(), kNames);
            if (operation == "replace") {
                done = replacement.replaceFrom(staged()) == ObjectReplacement::Outcome::Done;
            } else if (replacement.setAside()) {
                // What a download writes in place of the set aside.
                QVERIFY(writeFilesBelow(folder(), kNew));
                done = operation == "aside-drop" ? replacement.dropAside() : replacement.restore();
            }
        }
        ObjectReplacementSeam::setStopAfterSteps(-1);
        // The next start: nothing of this process runs any more.
        StoredUsesSeam::forgetRunning();
        ObjectReplacement::recoverFolder(folder());
        const Files after = storedFilesBelow(folder());
        QVERIFY2(after == expectedOld || after == expectedNew,
                 qPrintable(QStringLiteral("after %1 steps: %2").arg(steps).arg(QStringList(after.keys()).join(' '))));
        QCOMPARE(entriesOf(folder()).filter(QRegularExpression("\\.(aside|replacing|part)$")), QStringList());
        sawOld = sawOld || after == expectedOld;
        if (done) {
            QCOMPARE(after, operation == "aside-restore" ? expectedOld : expectedNew);
            QVERIFY(steps > 0);
            return;
        }
    }
    QVERIFY(sawOld);
    QFAIL("the operation never ended");
}

void TestObjectReplacement::refusals_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<Files>("stagedFiles");
    QTest::addColumn<int>("outcome");
    const int foreign = int(ObjectReplacement::Outcome::ForeignName);
    QTest::newRow("another object's record") << kNames << Files { { "/b0b.pwm", "x" }, { "/c0c.pwm", "forged" } }
                                             << foreign;
    QTest::newRow("another object's folder") << kNames << Files { { "/c0c/t.bin", "forged" } } << foreign;
    QTest::newRow("a marker of its own") << kNames << Files { { "/b0b.pwm", "x" }, { "/b0b.replacing", "aside\n" } }
                                         << foreign;
    QTest::newRow("nothing staged") << kNames << Files() << foreign;
    QTest::newRow("a name with a path") << QStringList { "../c0c", "b0b.pwm" } << Files { { "/b0b.pwm", "x" } }
                                        << int(ObjectReplacement::Outcome::Failed);
    QTest::newRow("a name with a drive") << QStringList { "c:b0b", "b0b.pwm" } << Files { { "/b0b.pwm", "x" } }
                                         << int(ObjectReplacement::Outcome::Failed);
}

void TestObjectReplacement::refusals()
{
    QFETCH(QStringList, names);
    QFETCH(Files, stagedFiles);
    QFETCH(int, outcome);
    const Files old { { "/b0b.pwm", "old record" }, { "/b0b/1/old.bin", "old data" } };
    QVERIFY(prepare(old));
    QDir(staged()).removeRecursively();
    QVERIFY(QDir().mkpath(staged()) && writeFilesBelow(staged(), stagedFiles));
    ObjectReplacement replacement(folder(), names);
    QCOMPARE(int(replacement.replaceFrom(staged())), outcome);
    QCOMPARE(storedFilesBelow(folder()), withNeighbour(old));
    QCOMPARE(entriesOf(folder()), QStringList({ "b0b", "b0b.pwm", "c0c", "c0c.pwm" }));
}

void TestObjectReplacement::inUse_data()
{
    QTest::addColumn<int>("holds");
    QTest::addColumn<bool>("ownHold");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("free") << 0 << false << true;
    QTest::newRow("held by the caller alone") << 1 << true << true;
    QTest::newRow("in use") << 1 << false << false;
    QTest::newRow("in use beside the caller") << 2 << true << false;
}

void TestObjectReplacement::inUse()
{
    QFETCH(int, holds);
    QFETCH(bool, ownHold);
    QFETCH(bool, replaced);
    const Files old { { "/b0b.pwm", "old record" }, { "/b0b/1/old.bin", "old data" } };
    QVERIFY(prepare(old));
    Measurement measurement(nullptr, 0xb0b);
    std::vector<MeasurementUse> uses;
    for (int i = 0; i < holds; ++i)
        uses.emplace_back(&measurement);
    ObjectReplacement replacement(folder(), kNames);
    replacement.claimUnder(StoredUses::keyOf(0xb0b), ownHold ? &uses.front().storedClaim() : nullptr);
    QCOMPARE(replacement.replaceFrom(staged()),
             replaced ? ObjectReplacement::Outcome::Done : ObjectReplacement::Outcome::InUse);
    QCOMPARE(storedFilesBelow(folder()), withNeighbour(replaced ? kNew : old));
}

void TestObjectReplacement::keepsWhatTheCopyDoesNotCarry()
{
    // A store copy of the record alone: the local data folder, which it does not carry, stays.
    const Files old { { "/b0b.pwm", "old record" }, { "/b0b/1/old.bin", "old data" } };
    QVERIFY(prepare(old));
    QDir(staged()).removeRecursively();
    QVERIFY(QDir().mkpath(staged()) && writeFilesBelow(staged(), { { "/b0b.pwm", "new record" } }));
    ObjectReplacement replacement(folder(), kNames);
    QCOMPARE(replacement.replaceFrom(staged()), ObjectReplacement::Outcome::Done);
    QCOMPARE(storedFilesBelow(folder()),
             withNeighbour({ { "/b0b.pwm", "new record" }, { "/b0b/1/old.bin", "old data" } }));
    QCOMPARE(entriesOf(folder()), QStringList({ "b0b", "b0b.pwm", "c0c", "c0c.pwm" }));
}

void TestObjectReplacement::setAsideRunsUntilItsEnd()
{
    // From its set-aside to its end a download's replacement is this process's own: recovery (a
    // reload, another object of the same entries) leaves it alone, and a store copy is refused.
    const Files old { { "/b0b.pwm", "old record" }, { "/b0b/1/old.bin", "old data" } };
    QVERIFY(prepare(old));
    ObjectReplacement download(folder(), kNames);
    download.claimUnder(StoredUses::keyOf(0xb0b));
    QVERIFY(download.setAside(0x5e));
    QVERIFY(writeFilesBelow(folder(), kNew));
    const Files written = storedFilesBelow(folder());

    ObjectReplacement::recoverFolder(folder());
    QCOMPARE(ObjectReplacement(folder(), kNames).recover(), ObjectReplacement::Recovery::Nothing);
    ObjectReplacement copy(folder(), kNames);
    copy.claimUnder(StoredUses::keyOf(0xb0b));
    QCOMPARE(copy.replaceFrom(staged()), ObjectReplacement::Outcome::InUse);
    QCOMPARE(storedFilesBelow(folder()), written);
    // A second set-aside of the same entries is refused too.
    QVERIFY(!ObjectReplacement(folder(), kNames).setAside());

    // Its end, through another object of the same entries.
    QVERIFY(StoredUses::takeAside(StoredUses::keyOf(0xb0b), 0x5e, nullptr));
    QVERIFY(ObjectReplacement(folder(), kNames).dropAside());
    QCOMPARE(storedFilesBelow(folder()), withNeighbour(kNew));
    QCOMPARE(entriesOf(folder()), QStringList({ "b0b", "b0b.pwm", "c0c", "c0c.pwm" }));
    QVERIFY(!StoredUses::markerRunning(folder() + "/b0b" + ObjectReplacement::markerSuffix()));
}

void TestObjectReplacement::holdTakenMeanwhileWaitsForTheReplacement()
{
    // A hold taken on another thread between the replacement's check and its first file step
    // waits until the new set is whole and then reads it (the old entries may still be going).
    const Files old { { "/b0b.pwm", "old record" }, { "/b0b/1/old.bin", "old data" } };
    QVERIFY(prepare(old));
    Measurement measurement(nullptr, 0xb0b);
    Files seen;
    std::atomic<bool> held { false };
    std::thread reader;
    StoredUsesSeam::setAfterClaim([&] {
        reader = std::thread([&] {
            MeasurementUse use(&measurement);
            seen = storedFilesBelow(folder());
            held = true;
        });
        // Until the reader waits for the replacement (or, without a wait, holds already).
        QDeadlineTimer limit(30000);
        while (StoredUsesSeam::waitingHolds() == 0 && !held && !limit.hasExpired())
            QThread::yieldCurrentThread();
    });
    ObjectReplacement replacement(folder(), kNames);
    replacement.claimUnder(StoredUses::keyOf(0xb0b));
    const ObjectReplacement::Outcome outcome = replacement.replaceFrom(staged());
    StoredUsesSeam::setAfterClaim(nullptr);
    reader.join();
    QVERIFY(held);
    QCOMPARE(outcome, ObjectReplacement::Outcome::Done);
    for (const QString& path : seen.keys()) {
        if (path.contains(ObjectReplacement::asideSuffix()) || path.contains(ObjectReplacement::markerSuffix()))
            seen.remove(path);
    }
    QCOMPARE(seen, withNeighbour(kNew));
}

void TestObjectReplacement::setAsideClaimsTheMeasurementWithItsMarker()
{
    // A store copy of the whole measurement asked for while a sensor's data are being set aside
    // (between the set-aside's claim and its end) is refused: the set-aside is in the registry
    // from its first file step on, not only once its files moved.
    const Files old { { "/b0b.pwm", "old record" }, { "/b0b/5e/1.bin", "old data" }, { "/b0b/b0b_5e.pwt", "old list" } };
    QVERIFY(prepare(old));
    const QString key = StoredUses::keyOf(0xb0b);
    QList<ObjectReplacement::Outcome> copies;
    ObjectReplacementSeam::setBeforeEachStep([&] {
        ObjectReplacement copy(folder(), kNames);
        copy.claimUnder(key);
        copies << copy.replaceFrom(staged());
    });
    ObjectReplacement download(folder() + "/b0b", { "5e", "b0b_5e.pwt" });
    download.claimUnder(key);
    StoredUses::Aside aside;
    aside.hadFiles = true;
    QVERIFY(download.setAside(0x5e, aside));
    ObjectReplacementSeam::setBeforeEachStep(nullptr);
    QVERIFY(!copies.isEmpty());
    for (ObjectReplacement::Outcome outcome : qAsConst(copies))
        QCOMPARE(outcome, ObjectReplacement::Outcome::InUse);
    QVERIFY(StoredUses::isAside(key, 0x5e));
    QCOMPARE(StoredUses::held(key, StoredUses::Kind::SetAside), 1);
    QCOMPARE(QFile(folder() + "/b0b.pwm").size(), qint64(QByteArray("old record").size()));

    StoredUses::Aside taken;
    QVERIFY(StoredUses::takeAside(key, 0x5e, &taken));
    QVERIFY(taken.hadFiles);
    QVERIFY(download.restore());
    QCOMPARE(storedFilesBelow(folder()), withNeighbour(old));
    QCOMPARE(StoredUses::held(key, StoredUses::Kind::SetAside), 0);
    QVERIFY(!StoredUses::markerRunning(folder() + "/b0b/5e" + ObjectReplacement::markerSuffix()));
}

void TestObjectReplacement::storeOnlyCopyComesOverNothingNew()
{
    // A copy known only from the store: a record that appears between the caller's look and the
    // claim (a download of the same recording on this host) stays, and the copy is refused.
    QVERIFY(prepare(Files()));
    StoredUsesSeam::setAfterClaim([&] { QVERIFY(writeFilesBelow(folder(), { { "/b0b.pwm", "downloaded" } })); });
    ObjectReplacement copy(folder(), kNames);
    copy.claimUnder(StoredUses::keyOf(0xb0b));
    copy.refuseOverExisting();
    QCOMPARE(copy.replaceFrom(staged()), ObjectReplacement::Outcome::ForeignName);
    StoredUsesSeam::setAfterClaim(nullptr);
    QCOMPARE(storedFilesBelow(folder()), withNeighbour({ { "/b0b.pwm", "downloaded" } }));
    QCOMPARE(StoredUses::held(StoredUses::keyOf(0xb0b), StoredUses::Kind::Replace), 0);

    // Nothing came: it comes in.
    QVERIFY(prepare(Files()));
    ObjectReplacement again(folder(), kNames);
    again.claimUnder(StoredUses::keyOf(0xb0b));
    again.refuseOverExisting();
    QCOMPARE(again.replaceFrom(staged()), ObjectReplacement::Outcome::Done);
    QCOMPARE(storedFilesBelow(folder()), withNeighbour(kNew));
}

void TestObjectReplacement::oldEntriesGoUnderTheMarkerAlone()
{
    // Once the marker says the new set is whole, a hold on this (the GUI) thread is given at once:
    // the old entries go under the marker alone, and a second replacement still waits for them.
    const Files old { { "/b0b.pwm", "old record" }, { "/b0b/1/old.bin", "old data" } };
    QVERIFY(prepare(old));
    Measurement measurement(nullptr, 0xb0b);
    const QString marker = folder() + "/b0b" + ObjectReplacement::markerSuffix();
    int refusedWhileAside = 0;
    int heldWhileRemoving = 0;
    ObjectReplacementSeam::setBeforeEachStep([&] {
        QFile file(marker);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const bool replaced = file.readLine().trimmed() == "replaced";
        MeasurementUse use(&measurement);
        if (!replaced) {
            refusedWhileAside += use.measurement() ? 0 : 1;
            return;
        }
        heldWhileRemoving += use.measurement() ? 1 : 0;
        QCOMPARE(storedFilesBelow(folder()).value("/b0b.pwm"), QByteArray("new record"));
        QVERIFY(StoredUses::markerRunning(marker));
    });
    ObjectReplacement replacement(folder(), kNames);
    replacement.claimUnder(StoredUses::keyOf(0xb0b));
    QCOMPARE(replacement.replaceFrom(staged()), ObjectReplacement::Outcome::Done);
    ObjectReplacementSeam::setBeforeEachStep(nullptr);
    QVERIFY(refusedWhileAside > 0);
    QVERIFY(heldWhileRemoving > 0);
    QCOMPARE(storedFilesBelow(folder()), withNeighbour(kNew));
    QVERIFY(!StoredUses::markerRunning(marker));
}

QTEST_GUILESS_MAIN(TestObjectReplacement)
#include "tst_objectreplacement.moc"
