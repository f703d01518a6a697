// The registry of claims on stored measurements: every ordered pair of kinds runs beside, waits or
// is refused as the table says (on this thread, which never waits, and on a work thread, which
// does); markers, a sensor's second set-aside and the asker's own claim.
#include "storeduses.h"
#include "storedusesseam.h"
#include "testenv.h"

#include <QtTest>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

using Kind = StoredUses::Kind;
using Outcome = StoredUses::Outcome;

const QString kKey = QStringLiteral("/stored/b0b");

// What may run beside what, written out once more: a change of the table shows here.
//   asked: Read Write SetAside Replace Delete Recover
const char* const kExpected[StoredUses::kKinds] = {
    "...xx.", // held Read
    "...xx.", // held Write
    "...xx.", // held SetAside
    "wwxxxx", // held Replace
    "xxxxxx", // held Delete
    "wwxxxx", // held Recover
};

Outcome expected(Kind held, Kind asked)
{
    switch (kExpected[int(held)][int(asked)]) {
    case 'w':
        return Outcome::Waits;
    case 'x':
        return Outcome::Refused;
    default:
        return Outcome::Beside;
    }
}

// The two claims of a pair are of two sensors, so that two set-asides do not meet on one.
StoredClaim claimOf(Kind kind, quint64 part)
{
    return StoredUses::claim(kind, kKey, QString(), nullptr, part);
}

}

class TestStoredUses : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void everyPair_data();
    void everyPair();
    void markerAndSensorAreClaimedOnce();
    void ownClaimDoesNotCount();
    void keptSetAsideLastsUntilTaken();
};

void TestStoredUses::cleanup()
{
    StoredUsesSeam::forgetRunning();
    for (int k = 0; k < StoredUses::kKinds; ++k)
        QCOMPARE(StoredUses::held(kKey, Kind(k)), 0);
}

void TestStoredUses::everyPair_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("asked");
    for (int held = 0; held < StoredUses::kKinds; ++held) {
        for (int asked = 0; asked < StoredUses::kKinds; ++asked) {
            QTest::addRow("%s held, %s asked", qPrintable(StoredUses::nameOf(Kind(held))),
                          qPrintable(StoredUses::nameOf(Kind(asked))))
                    << held << asked;
        }
    }
}

void TestStoredUses::everyPair()
{
    QFETCH(int, held);
    QFETCH(int, asked);
    const Outcome outcome = expected(Kind(held), Kind(asked));
    QCOMPARE(StoredUses::outcome(Kind(held), Kind(asked)), outcome);

    StoredClaim first = claimOf(Kind(held), 1);
    QVERIFY(first.isHeld());

    // On this (the GUI) thread nothing waits: what would wait is refused, and says what for.
    {
        StoredClaim second = claimOf(Kind(asked), 2);
        QCOMPARE(second.isHeld(), outcome == Outcome::Beside);
        QCOMPARE(second.refusal().isEmpty(), outcome == Outcome::Beside);
        if (outcome == Outcome::Waits)
            QVERIFY2(second.refusal().startsWith("it waits"), qPrintable(second.refusal()));
    }
    QCOMPARE(StoredUses::held(kKey, Kind(asked)), held == asked ? 1 : 0);

    // On a work thread a waiting claim is given once the first one ends (a delete never waits).
    std::atomic<int> state { 0 }; // 1: held, 2: refused
    std::thread worker([&] {
        StoredClaim second = claimOf(Kind(asked), 2);
        state = second.isHeld() ? 1 : 2;
        QDeadlineTimer limit(30000);
        while (state != 3 && !limit.hasExpired())
            QThread::yieldCurrentThread();
    });
    QDeadlineTimer limit(30000);
    const bool waits = outcome == Outcome::Waits && Kind(asked) != Kind::Delete;
    if (waits) {
        while (StoredUsesSeam::waitingHolds() == 0 && state == 0 && !limit.hasExpired())
            QThread::yieldCurrentThread();
        QCOMPARE(state.load(), 0);
        first.end();
    }
    while (state == 0 && !limit.hasExpired())
        QThread::yieldCurrentThread();
    QCOMPARE(state.load(), outcome == Outcome::Beside || waits ? 1 : 2);
    QCOMPARE(StoredUses::held(kKey, Kind(asked)), (state == 1 ? 1 : 0) + (held == asked && first.isHeld() ? 1 : 0));
    state = 3;
    worker.join();
}

void TestStoredUses::markerAndSensorAreClaimedOnce()
{
    const QString marker = QStringLiteral("/stored/b0b/5e.replacing");
    StoredClaim aside = StoredUses::claim(Kind::SetAside, kKey, marker, nullptr, 0x5e);
    QVERIFY(aside.isHeld());
    QVERIFY(StoredUses::markerRunning(marker));
    // The same files, through another path or the marker alone.
    QVERIFY(!StoredUses::claim(Kind::SetAside, QString(), marker).isHeld());
    QVERIFY(!StoredUses::claimMarker(marker));
    // The same sensor without a marker.
    QCOMPARE(StoredUses::claim(Kind::SetAside, kKey, QString(), nullptr, 0x5e).refusal(),
             QStringLiteral("the sensor's data are set aside already"));
    // Another sensor runs beside it.
    QVERIFY(StoredUses::claim(Kind::SetAside, kKey, QString(), nullptr, 0x5f).isHeld());
    aside.end();
    QVERIFY(!StoredUses::markerRunning(marker));
    QVERIFY(!StoredUses::isAside(kKey, 0x5e));
}

void TestStoredUses::ownClaimDoesNotCount()
{
    // A sync item reads the measurement it then replaces: its own read does not refuse it, a
    // second read does.
    StoredClaim own = StoredUses::claim(Kind::Read, kKey);
    {
        StoredClaim replace = StoredUses::claim(Kind::Replace, kKey, QString(), &own);
        QVERIFY(replace.isHeld());
    }
    StoredClaim other = StoredUses::claim(Kind::Read, kKey);
    QVERIFY(!StoredUses::claim(Kind::Replace, kKey, QString(), &own).isHeld());
    other.end();
    // Another measurement's claim counts for nothing here.
    StoredClaim elsewhere = StoredUses::claim(Kind::Read, QStringLiteral("/stored/c0c"));
    QVERIFY(!StoredUses::claim(Kind::Replace, kKey, QString(), &elsewhere).isHeld());
}

void TestStoredUses::keptSetAsideLastsUntilTaken()
{
    const QString marker = QStringLiteral("/stored/b0b/5e.replacing");
    StoredUses::Aside record;
    record.startAddress = 7;
    {
        StoredClaim aside = StoredUses::claim(Kind::SetAside, kKey, marker, nullptr, 0x5e, record);
        QVERIFY(aside.isHeld());
        aside.keepAside();
    }
    QVERIFY(StoredUses::isAside(kKey, 0x5e));
    QVERIFY(StoredUses::markerRunning(marker));
    QVERIFY(!StoredUses::claim(Kind::Replace, kKey).isHeld());
    QVERIFY(!StoredUses::claim(Kind::Delete, kKey).isHeld());
    StoredUses::Aside taken;
    QVERIFY(StoredUses::takeAside(kKey, 0x5e, &taken));
    QCOMPARE(taken.startAddress, quint32(7));
    QVERIFY(!StoredUses::takeAside(kKey, 0x5e, nullptr));
    // The marker stays the download's until its files are dropped or back.
    QVERIFY(StoredUses::markerRunning(marker));
    StoredUses::releaseMarker(marker);
    QVERIFY(StoredUses::claim(Kind::Delete, kKey).isHeld());
}

QTEST_GUILESS_MAIN(TestStoredUses)
#include "tst_storeduses.moc"
