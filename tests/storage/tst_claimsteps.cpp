// Two kinds of work on one stored measurement, met at every file step of the first: the first (a
// download's set-aside kept or undone, a store copy, a recovery of a cut-off download, a delete, new
// tracks) stops before each of its file steps, the second (a read, new tracks of another sensor,
// another sensor's download, a store copy, a delete, a reload's recovery) starts on a work thread
// and runs beside it, waits or is refused as the registry's table says. Once both ended every file
// is what the one and then the other leave, whole, and no marker is left on disk or claimed.
#include "helper.h"
#include "measurement.h"
#include "measurementsmodel.h"
#include "measurementuse.h"
#include "objectreplacement.h"
#include "objectreplacementseam.h"
#include "storable.h"
#include "storagepaths.h"
#include "storedfiles.h"
#include "storeduses.h"
#include "storedusesseam.h"
#include "testenv.h"

#include <QtTest>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Files = QMap<QString, QByteArray>;
using Kind = StoredUses::Kind;
using Outcome = StoredUses::Outcome;

constexpr quint64 kId = 0xb0b;
// The sensor the first work is about, and the one of the second.
constexpr quint64 kOwn = 0x5e;
constexpr quint64 kOther = 0x77;

enum class First { DownloadKept, DownloadUndone, StoreCopy, Recovery, Delete, NewTracks };

struct FirstWork
{
    First work;
    Kind kind;
    const char* name;
};

const FirstWork kFirsts[] = {
    { First::DownloadKept, Kind::SetAside, "download kept" },
    { First::DownloadUndone, Kind::SetAside, "download undone" },
    { First::StoreCopy, Kind::Replace, "store copy" },
    { First::Recovery, Kind::Recover, "recovery of a cut-off download" },
    { First::Delete, Kind::Delete, "delete" },
    { First::NewTracks, Kind::Write, "new tracks" },
};

const FirstWork& firstOf(int index)
{
    return kFirsts[index];
}

// What became of the second work.
enum class Seen { Beside, Waited, Refused };

QString hex(quint64 value)
{
    return Helper::toHex(value);
}

QString dataRoot()
{
    return Helper::instance().getDataPath();
}

QString sensorEntry(quint64 serial)
{
    return QFileInfo(StoragePaths::sensorFolder(kId, serial)).fileName();
}

QString listEntry(quint64 serial)
{
    return StoragePaths::trackListName(kId, serial) + QStringLiteral(".pwt");
}

// Paths relative to the data folder.
QString inMeasurement(const QString& entry)
{
    return hex(kId) + QLatin1Char('/') + entry;
}

QString recordPath()
{
    return hex(kId) + QStringLiteral(".pwm");
}

// A sensor's data: two tracks and its track list, each file naming the set it belongs to.
Files sensorSet(quint64 serial, const QByteArray& tag)
{
    const QString sensor = inMeasurement(sensorEntry(serial));
    return { { sensor + "/1/" + tag + ".bin", tag + " samples of track 1" },
             { sensor + "/2/" + tag + ".bin", tag + " samples of track 2" },
             { inMeasurement(listEntry(serial)), tag + " track list" } };
}

Files joined(Files files, const Files& more)
{
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        files.insert(it.key(), it.value());
    return files;
}

Files withSensor(Files files, quint64 serial, const Files& set)
{
    const QString sensor = inMeasurement(sensorEntry(serial)) + QLatin1Char('/');
    const QString list = inMeasurement(listEntry(serial));
    for (const QString& path : files.keys()) {
        if (path.startsWith(sensor) || path == list)
            files.remove(path);
    }
    return joined(files, set);
}

Files withoutMeasurement(Files files)
{
    for (const QString& path : files.keys()) {
        if (path.startsWith(hex(kId) + QLatin1Char('/')) || path == recordPath())
            files.remove(path);
    }
    return files;
}

const Files& neighbour()
{
    static const Files files { { "c0c.pwm", "neighbour record" }, { "c0c/5e/1/t.bin", "neighbour samples" } };
    return files;
}

Files oldSet()
{
    return joined(joined(joined(neighbour(), { { recordPath(), "old record" } }), sensorSet(kOwn, "old")),
                  sensorSet(kOther, "old"));
}

// The store copy as it is unpacked: the measurement's folder and record, without the neighbour.
Files storeCopy()
{
    return joined(joined(Files { { recordPath(), "store record" } }, sensorSet(kOwn, "store")),
                  sensorSet(kOther, "store"));
}

Files newTracksOf(quint64 serial)
{
    const QString track = inMeasurement(sensorEntry(serial)) + "/9/";
    return { { track + "new.bin", "new track" }, { track + "more.bin", "more of the new track" } };
}

// What a reader may see of the measurement: the record and the other sensor (the first's own
// sensor may be half aside while it reads, as the table allows).
Files ofRecords(Files files);

Files visible(const Files& all)
{
    const Files files = ofRecords(all);
    Files seen;
    const QString other = inMeasurement(sensorEntry(kOther));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.key() == recordPath() || it.key().startsWith(other + "/") || it.key() == inMeasurement(listEntry(kOther)))
            seen.insert(it.key(), it.value());
    }
    return seen;
}

// The entries of one sensor as the download's staging names them.
std::unique_ptr<ObjectReplacement> sensorReplacement(quint64 serial)
{
    auto replacement = std::make_unique<ObjectReplacement>(StoragePaths::measurementFolder(kId),
                                                           QStringList { sensorEntry(serial), listEntry(serial) });
    replacement->claimUnder(StoredUses::keyOf(kId));
    replacement->keepUnmarkedAsideUnless(listEntry(serial));
    return replacement;
}

// The second work's end.
struct SecondEnd
{
    bool ran = false;
    bool failed = false;
    // Why it was refused, where the path says so.
    QString refusal;
    // What a read saw.
    Files read;
};

// One row: the objects both kinds of work go through, and the stop before one file step of the
// first.
class Meeting
{
public:
    Meeting(First first, Kind asked, int stopAt)
        : m_first(first)
        , m_asked(asked)
        , m_stopAt(stopAt)
    {
        // The list frees its own children, also once a delete took it off the list.
        m_listed = new Measurement(&m_model, kId);
        m_model.addItem(m_listed);
    }

    ~Meeting()
    {
        ObjectReplacementSeam::setBeforeEachStep(nullptr);
        Storable::setEraseObserver(nullptr);
        Storable::setWriteObserver(nullptr);
        if (m_worker.joinable())
            m_worker.join();
    }

    // Lays out the measurement as the first work finds it; false when that failed.
    bool prepare()
    {
        QDir(dataRoot()).removeRecursively();
        QDir(staged(1)).removeRecursively();
        QDir(staged(2)).removeRecursively();
        // The listed object is the one read of the record (so a save after a replacement or a
        // delete is refused as stale, as for every listed measurement).
        if (!writeFilesBelow(dataRoot(), oldSet()) || !m_listed->saveToDiskImmediate() || !writeFilesBelow(staged(1), storeCopy())
            || !writeFilesBelow(staged(2), storeCopy()))
            return false;
        if (m_first != First::Recovery)
            return true;
        // A download cut off by a program end: the old data aside, the first page's files in place.
        Measurement earlier(nullptr, kId);
        if (!earlier.setAsideDataForDevice(kOwn))
            return false;
        const Files cut = sensorSet(kOwn, "cut");
        const bool written = writeFilesBelow(dataRoot(), { { cut.firstKey(), cut.first() } });
        StoredUsesSeam::forgetRunning();
        return written;
    }

    // Runs the first work with the stop hooked in; true when it reported success.
    bool runFirst(std::function<void()> atStop)
    {
        m_atStop = std::move(atStop);
        ObjectReplacementSeam::setBeforeEachStep([this] { step(); });
        Storable::setEraseObserver([this](const Storable*) { step(); });
        Storable::setWriteObserver([this](const Storable*) { step(); });
        bool ok = false;
        switch (m_first) {
        case First::DownloadKept:
        case First::DownloadUndone:
            ok = m_listed->setAsideDataForDevice(kOwn);
            if (!ok)
                break;
            if (m_first == First::DownloadKept) {
                ok = writeSteps(sensorSet(kOwn, "new"));
                m_listed->dropSetAsideData(kOwn);
            } else {
                // Cut off after its first file.
                const Files set = sensorSet(kOwn, "new");
                ok = writeSteps({ { set.firstKey(), set.first() } });
                ok = m_listed->restoreDataForDevice(kOwn) && ok;
            }
            break;
        case First::StoreCopy: {
            ObjectReplacement copy(QDir::cleanPath(dataRoot()),
                                   { hex(kId), recordPath() });
            copy.claimUnder(StoredUses::keyOf(kId));
            ok = copy.replaceFrom(staged(1)) == ObjectReplacement::Outcome::Done;
            break;
        }
        case First::Recovery:
            m_listed->addDevice(kOwn);
            m_listed->restoreLeftAsideData();
            ok = true;
            break;
        case First::Delete:
            ok = m_model.deleteMeasurement(hex(kId)).isEmpty();
            break;
        case First::NewTracks: {
            // The new tracks' files, then the record that names them.
            MeasurementUse use(m_listed, Kind::Write);
            ok = use.measurement() && writeSteps(newTracksOf(kOwn)) && m_listed->saveToDiskImmediate();
            break;
        }
        }
        ObjectReplacementSeam::setBeforeEachStep(nullptr);
        Storable::setEraseObserver(nullptr);
        Storable::setWriteObserver(nullptr);
        if (m_worker.joinable())
            m_worker.join();
        return ok;
    }

    // The files the first work leaves when it ends well.
    Files afterFirst() const
    {
        switch (m_first) {
        case First::DownloadKept:
            return withSensor(oldSet(), kOwn, sensorSet(kOwn, "new"));
        case First::StoreCopy:
            return joined(neighbour(), storeCopy());
        case First::Delete:
            return withoutMeasurement(oldSet());
        case First::NewTracks:
            return joined(oldSet(), newTracksOf(kOwn));
        case First::DownloadUndone:
        case First::Recovery:
            break;
        }
        return oldSet();
    }

    // The files the second work leaves after that, when it ran.
    Files afterSecond(const Files& files) const
    {
        switch (m_asked) {
        case Kind::Write:
            return joined(files, newTracksOf(kOther));
        case Kind::SetAside:
            return withSensor(files, kOther, sensorSet(kOther, "new"));
        case Kind::Replace:
            return joined(withoutMeasurement(files), storeCopy());
        case Kind::Delete:
            return withoutMeasurement(files);
        case Kind::Read:
        case Kind::Recover:
            break;
        }
        return files;
    }

    // Starts the second work and tells what became of it while the first stands still: done
    // (beside, or refused) or waiting for the first.
    Seen startSecond()
    {
        // A delete is asked on the GUI thread, where the list lives; it never waits.
        if (m_asked == Kind::Delete) {
            m_end = runSecond();
            return m_end.ran ? Seen::Beside : Seen::Refused;
        }
        m_done = false;
        m_worker = std::thread([this] {
            m_end = runSecond();
            m_done = true;
        });
        QDeadlineTimer limit(30000);
        while (!m_done && StoredUsesSeam::waitingHolds() == 0 && !limit.hasExpired())
            QThread::yieldCurrentThread();
        if (!m_done && StoredUsesSeam::waitingHolds() > 0)
            return Seen::Waited;
        if (!m_done)
            return Seen::Refused;
        return m_end.ran ? Seen::Beside : Seen::Refused;
    }

    const SecondEnd& secondEnd() const { return m_end; }
    int steps() const { return m_steps; }

private:
    static QString staged(int n)
    {
        return QDir::cleanPath(dataRoot() + "../staged" + QString::number(n)) + QLatin1Char('/');
    }

    // Before every file step of the first work, on its thread.
    void step()
    {
        if (QThread::currentThread() != m_thread || m_inStop)
            return;
        if (m_steps++ != m_stopAt || !m_atStop)
            return;
        m_inStop = true;
        m_atStop();
        m_inStop = false;
    }

    bool writeSteps(const Files& files)
    {
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            step();
            if (!writeFilesBelow(dataRoot(), { { it.key(), it.value() } }))
                return false;
        }
        return true;
    }

    SecondEnd runSecond()
    {
        SecondEnd end;
        // Another object of the same measurement, as a reload makes.
        Measurement other(nullptr, kId);
        switch (m_asked) {
        case Kind::Read:
        case Kind::Write: {
            MeasurementUse use(&other, m_asked);
            end.ran = use.measurement() != nullptr;
            end.refusal = use.refusal();
            if (end.ran && m_asked == Kind::Read)
                end.read = storedFilesBelow(dataRoot());
            if (end.ran && m_asked == Kind::Write)
                end.failed = !writeFilesBelow(dataRoot(), newTracksOf(kOther));
            break;
        }
        case Kind::SetAside:
            end.ran = other.setAsideDataForDevice(kOther);
            end.refusal = end.ran ? QString() : QStringLiteral("refused");
            if (end.ran) {
                end.failed = !writeFilesBelow(dataRoot(), sensorSet(kOther, "new"));
                other.dropSetAsideData(kOther);
            }
            break;
        case Kind::Replace: {
            ObjectReplacement copy(QDir::cleanPath(dataRoot()),
                                   { hex(kId), recordPath() });
            copy.claimUnder(StoredUses::keyOf(kId));
            const ObjectReplacement::Outcome outcome = copy.replaceFrom(staged(2));
            end.ran = outcome == ObjectReplacement::Outcome::Done;
            end.failed = !end.ran && outcome != ObjectReplacement::Outcome::InUse;
            end.refusal = copy.refusal();
            break;
        }
        case Kind::Delete:
            end.refusal = m_model.deleteMeasurement(hex(kId));
            end.ran = end.refusal.isEmpty();
            break;
        case Kind::Recover: {
            const auto recovery = sensorReplacement(kOther);
            end.failed = recovery->recover() == ObjectReplacement::Recovery::Failed;
            end.refusal = recovery->refusal();
            end.ran = end.refusal.isEmpty();
            break;
        }
        }
        return end;
    }

    const First m_first;
    const Kind m_asked;
    const int m_stopAt;
    QThread* const m_thread = QThread::currentThread();
    MeasurementsModel m_model;
    Measurement* m_listed = nullptr;
    std::function<void()> m_atStop;
    int m_steps = 0;
    bool m_inStop = false;
    std::thread m_worker;
    std::atomic<bool> m_done { false };
    SecondEnd m_end;
};

// A save of the listed object (its record changed by a download's end or a recovery) writes the
// record of the old set again: any local record but the store's counts as the old one.
Files ofRecords(Files files)
{
    const auto record = files.find(recordPath());
    if (record != files.end() && *record != "store record")
        *record = "old record";
    return files;
}

QString describe(const Files& files)
{
    QStringList lines;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        lines << it.key() + ": " + QString::fromUtf8(it.value());
    return lines.join(", ");
}

Seen seenOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Beside:
        return Seen::Beside;
    case Outcome::Waits:
        return Seen::Waited;
    case Outcome::Refused:
        break;
    }
    return Seen::Refused;
}

const char* nameOf(Seen seen)
{
    switch (seen) {
    case Seen::Beside:
        return "beside";
    case Seen::Waited:
        return "waited";
    case Seen::Refused:
        break;
    }
    return "refused";
}

}

class TestClaimSteps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void secondAtEveryStepOfTheFirst_data();
    void secondAtEveryStepOfTheFirst();

private:
    TestEnv m_env;
};

void TestClaimSteps::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
}

void TestClaimSteps::cleanup()
{
    ObjectReplacementSeam::setBeforeEachStep(nullptr);
    Storable::setEraseObserver(nullptr);
    Storable::setWriteObserver(nullptr);
    StoredUsesSeam::forgetRunning();
}

void TestClaimSteps::secondAtEveryStepOfTheFirst_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("step");
    for (int first = 0; first < int(std::size(kFirsts)); ++first) {
        // How many file steps the first work takes on its own.
        int steps = 0;
        {
            Meeting alone(firstOf(first).work, Kind::Read, -1);
            if (alone.prepare())
                alone.runFirst(nullptr);
            steps = alone.steps();
            StoredUsesSeam::forgetRunning();
        }
        QVERIFY2(steps > 0, firstOf(first).name);
        for (int asked = 0; asked < StoredUses::kKinds; ++asked) {
            for (int step = 0; step < steps; ++step) {
                QTest::addRow("%s, %s asked at step %d", firstOf(first).name,
                              qPrintable(StoredUses::nameOf(Kind(asked))), step)
                        << first << asked << step;
            }
        }
    }
}

void TestClaimSteps::secondAtEveryStepOfTheFirst()
{
    QFETCH(int, first);
    QFETCH(int, asked);
    QFETCH(int, step);
    const FirstWork& work = firstOf(first);
    const QString key = StoredUses::keyOf(kId);
    Meeting meeting(work.work, Kind(asked), step);
    QVERIFY(meeting.prepare());
    const Files before = storedFilesBelow(dataRoot());

    bool stopped = false;
    bool firstHeld = false;
    Seen seen = Seen::Refused;
    const bool firstOk = meeting.runFirst([&] {
        stopped = true;
        firstHeld = StoredUses::held(key, work.kind) > 0;
        seen = meeting.startSecond();
    });
    QVERIFY(stopped);
    QVERIFY(firstOk);
    const SecondEnd& second = meeting.secondEnd();
    QVERIFY2(!second.failed, "the second work failed instead of running or being refused");

    // While the first holds its claim the table decides; once it gave the claim back and only its
    // marker is left, the second runs or is refused, and the files below decide.
    if (firstHeld) {
        const Seen expected = seenOf(StoredUses::outcome(work.kind, Kind(asked)));
        QVERIFY2(seen == expected, qPrintable(QStringLiteral("%1 instead of %2 (%3)")
                                                      .arg(nameOf(seen), nameOf(expected), second.refusal)));
    } else {
        QVERIFY2(seen != Seen::Waited, "waited for a claim that is no longer held");
    }
    if (seen == Seen::Waited)
        QVERIFY2(second.ran, "a waiting claim was not given once the first ended");
    if (!second.ran && Kind(asked) != Kind::SetAside)
        QVERIFY2(!second.refusal.isEmpty(), "refused without a reason");

    const Files afterFirst = meeting.afterFirst();
    const Files expected = second.ran ? meeting.afterSecond(afterFirst) : afterFirst;
    const Files after = ofRecords(storedFilesBelow(dataRoot()));
    QVERIFY2(after == expected, qPrintable(QStringLiteral("stored %1\nexpected %2").arg(describe(after), describe(expected))));
    QCOMPARE(replacementLeftovers(dataRoot()), QStringList());
    if (second.ran && Kind(asked) == Kind::Read) {
        const Files read = visible(second.read);
        QVERIFY2(read == visible(before) || read == visible(afterFirst), "a read saw a mixed set");
    }

    // Nothing stays claimed: the next download of either sensor, a store copy or a delete may come.
    for (int kind = 0; kind < StoredUses::kKinds; ++kind)
        QCOMPARE(StoredUses::held(key, Kind(kind)), 0);
    QVERIFY(!StoredUses::anyAside(key));
    const QString measurementFolder = StoragePaths::measurementFolder(kId);
    for (const QString& marker : { measurementFolder, measurementFolder + "/" + sensorEntry(kOwn),
                                   measurementFolder + "/" + sensorEntry(kOther) })
        QVERIFY2(!StoredUses::markerRunning(marker + ObjectReplacement::markerSuffix()), qPrintable(marker));
}

QTEST_GUILESS_MAIN(TestClaimSteps)
#include "tst_claimsteps.moc"
