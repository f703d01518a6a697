// A re-download of one sensor, a processing of the other, a store copy coming in, a reload of the
// list and a delete, all started at once on one measurement of two simulated sensors: each runs,
// waits or is refused with a reason, nothing is reported done that was not, and every sample is
// stored once. Then the same in a process killed before each of their file steps in turn: the next
// start finds the measurement whole (or deleted), each sensor's data whole, the processing's track
// whole or absent, no marker or aside entry left, and the next download of each sensor runs.
// ctest-timeout: 400
#include "childjob.h"
#include "editionkits.h"
#include "helper.h"
#include "measurementsmodel.h"
#include "notificationhub.h"
#include "objectreplacement.h"
#include "objectreplacementseam.h"
#include "processorcontroller.h"
#include "processorcontrollerseams.h"
#include "storable.h"
#include "store.h"
#include "storeduses.h"
#include "storedfiles.h"
#include "storedusesseam.h"
#include "testenv.h"
#include "trackcopyprocessor.h"
#include "tracksamples.h"
#include "uploadrig.h"

#include <QtTest>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

namespace {

constexpr quint64 kId = 0x5E5510C1;
// The sensor whose data are processed while the first one's are downloaded again.
constexpr quint64 kSecondSerial = 0x00A1B2C3D4E5F609ULL;
const char kKillVariable[] = "VARNEL_TEST_KILL_AT_STEP";
const char kCopyFirstVariable[] = "VARNEL_TEST_STORE_COPY_FIRST";
// What the store copy carries beyond the downloaded set: tells the two sets apart.
const QString kStoreNote = QStringLiteral("from-store.txt");

QString dataRoot()
{
    return Helper::instance().getDataPath();
}

QString folderOf()
{
    return dataRoot() + Helper::toHex(kId);
}

QString recordOf()
{
    return folderOf() + QStringLiteral(".pwm");
}

QString stagedFolder()
{
    return QDir::cleanPath(dataRoot() + QStringLiteral("../staged")) + QLatin1Char('/');
}

bool copyTree(const QString& from, const QString& to)
{
    if (QFileInfo(from).isFile())
        return QDir().mkpath(QFileInfo(to).absolutePath()) && QFile::copy(from, to);
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(path, target))
            return false;
    }
    return true;
}

// What became of the work asked together.
struct WorkEnd
{
    QString failure;
    bool deleted = false;
    QString deleteRefusal;
    ObjectReplacement::Outcome copy = ObjectReplacement::Outcome::Failed;
    int done = 0;
    int aborted = 0;
    // The stored set is the store copy's.
    bool storeSet = false;
    // The processing ran to its end, or was refused with this reason.
    bool processed = false;
    QString processingRefusal;
};

// The program around two simulated sensors holding one recording each under the same id, with its
// processing, on the test's storage root.
class Bench
{
public:
    explicit Bench(const QString& home)
        : m_rig(home)
        , m_processing(&m_rig.measurements, NotificationHub::instance())
    {
        ProcessorControllerSeams::setProcessorMaker(m_processing, [](int) { return new TrackCopyProcessor(); });
    }
    ~Bench()
    {
        m_processing.abortProcessing();
        m_processing.waitForProcessing(30000);
    }

    UploadRig& rig() { return m_rig; }

    // The sensors online with their recordings, and the stored measurements listed (the start's
    // recovery runs here). Empty, or what went wrong.
    QString start()
    {
        SimRecording recording;
        if (!sizedRecording(3, kId, &recording) || !m_rig.hold(recording) || !m_rig.plugIn()
            || !m_rig.hold(recording, -1, &m_second.sensor) || !m_rig.plugIn(m_second))
            return QStringLiteral("the sensors did not come online");
        m_rig.measurements.reloadStorables();
        if (!QTest::qWaitFor([this] { return !m_rig.measurements.isLoading(); }, 20000))
            return QStringLiteral("the list was not read");
        return QString();
    }

    // What the start found is whole: no leftovers, and the measurement deleted, cut in its delete
    // (a record without data, listed to be deleted again) or every sample stored once.
    QString checkStored()
    {
        if (!replacementLeftovers(dataRoot()).isEmpty())
            return QStringLiteral("left behind: ") + replacementLeftovers(dataRoot()).join(' ');
        const bool record = QFileInfo::exists(recordOf());
        const bool folder = QFileInfo::exists(folderOf());
        if (!record && folder)
            return QStringLiteral("the data of a measurement without a record stay");
        if (record != (m_rig.measurements.getMeasurement(kId) != nullptr))
            return QStringLiteral("the record and the list disagree");
        return folder ? storedWhole() : QString();
    }

    // Downloads the recordings of both sensors (again, when they are listed); empty when they
    // ended done and whole.
    QString download()
    {
        Measurement* measurement = m_rig.measurements.getMeasurement(kId);
        if (!measurement)
            measurement = m_rig.newMeasurement(kId, { m_rig.serial(), kSecondSerial });
        QSignalSpy done(&m_rig.upload, &UploadController::uploadDone);
        QSignalSpy aborted(&m_rig.upload, &UploadController::uploadAborted);
        const UploadReports reports;
        m_rig.upload.uploadMeasurement(measurement);
        if (!QTest::qWaitFor([&] { return done.count() + aborted.count() >= 2; }, 30000))
            return QStringLiteral("the downloads did not end");
        if (aborted.count() > 0) {
            QStringList said;
            for (int i = 0; i < reports.spy.size(); ++i) {
                if (reports.progressAt(i) == -1.0)
                    said.append(reports.textAt(i));
            }
            return QStringLiteral("a download was refused or failed: ") + said.join(QStringLiteral(" | "));
        }
        const QString whole = storedWhole();
        if (!whole.isEmpty())
            return QStringLiteral("downloaded: ") + whole;
        // Its record saved, as the list shows it.
        if (!QTest::qWaitFor([] { return QFileInfo::exists(recordOf()); }, 10000))
            return QStringLiteral("no record after the download");
        return QString();
    }

    // The store copy: the downloaded set and one file more, as the other host's sync brought it.
    QString stageStoreCopy()
    {
        QDir(stagedFolder()).removeRecursively();
        const QString name = Helper::toHex(kId);
        if (!copyTree(folderOf(), stagedFolder() + name) || !copyTree(recordOf(), stagedFolder() + name + ".pwm"))
            return QStringLiteral("the store copy was not staged");
        QFile note(stagedFolder() + name + QLatin1Char('/') + kStoreNote);
        if (!note.open(QIODevice::WriteOnly) || note.write("synced") != 6)
            return QStringLiteral("the store copy was not staged");
        return QString();
    }

    // A re-download of the first sensor, a processing of the second, the store copy, a reload and
    // a delete, asked together on the GUI thread; the store copy first (claimed on its thread before
    // the others are asked) or the download first. What became of each, and what broke the table's
    // promises (empty: nothing).
    WorkEnd together(bool copyFirst)
    {
        WorkEnd end;
        Measurement* measurement = m_rig.measurements.getMeasurement(kId);
        if (!measurement) {
            end.failure = QStringLiteral("nothing listed to work on");
            return end;
        }
        const QString key = StoredUses::keyOf(kId);
        QSignalSpy done(&m_rig.upload, &UploadController::uploadDone);
        QSignalSpy aborted(&m_rig.upload, &UploadController::uploadAborted);
        QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
        QObject::connect(&m_processing, &MeasurementProcessing::allProcessingsFinished, &m_processing,
                         [&end] { end.processed = true; });
        const auto reDownload = [this] {
            m_rig.upload.uploadMatFromDevice(m_rig.serial());
            m_rig.upload.scheduleUpload(m_rig.serial(), kId);
        };
        std::atomic<bool> othersAsked { false };
        std::atomic<bool> copied { false };
        if (copyFirst) {
            StoredUsesSeam::setAfterClaim([&] {
                QDeadlineTimer limit(30000);
                while (!othersAsked && !limit.hasExpired())
                    QThread::yieldCurrentThread();
            });
        } else {
            reDownload();
        }
        std::thread sync([&] {
            ObjectReplacement replacement(QDir::cleanPath(dataRoot()),
                                          { Helper::toHex(kId), Helper::toHex(kId) + ".pwm" });
            replacement.claimUnder(key);
            end.copy = replacement.replaceFrom(stagedFolder());
            copied = true;
        });
        bool claimedFirst = true;
        if (copyFirst) {
            claimedFirst = QTest::qWaitFor(
                    [&] { return copied || StoredUses::held(key, StoredUses::Kind::Replace) > 0; }, 30000);
            reDownload();
        }
        m_processing.processMeasurement(kId, ProcessorController::KMagnetoMagnitudeProcessor, false, false,
                                        Helper::toHex(kSecondSerial));
        m_rig.measurements.reloadStorables();
        end.deleteRefusal = m_rig.measurements.getMeasurementsModel()->deleteMeasurement(Helper::toHex(kId));
        end.deleted = end.deleteRefusal.isEmpty();
        othersAsked = true;

        const auto refused = [&warnings] {
            for (const QList<QVariant>& warning : warnings) {
                if (warning.at(0).toString().contains(QStringLiteral("did not start")))
                    return warning.at(0).toString();
            }
            return QString();
        };
        const bool ended = QTest::qWaitFor(
                [&] {
                    return copied && !m_rig.measurements.isLoading() && done.count() + aborted.count() > 0
                            && m_rig.upload.getPendingUploads(m_rig.serial()).isEmpty()
                            && (end.processed || !refused().isEmpty());
                },
                30000);
        end.processingRefusal = refused();
        QObject::disconnect(&m_processing, &MeasurementProcessing::allProcessingsFinished, &m_processing, nullptr);
        sync.join();
        StoredUsesSeam::setAfterClaim(nullptr);
        end.done = done.count();
        end.aborted = aborted.count();
        end.storeSet = QFileInfo::exists(folderOf() + QLatin1Char('/') + kStoreNote);
        end.failure = claimedFirst ? broken(end, ended) : QStringLiteral("the store copy was not claimed first");
        return end;
    }

private:
    QString broken(const WorkEnd& end, bool ended) const
    {
        if (!ended)
            return QStringLiteral("the work did not end");
        if (end.copy == ObjectReplacement::Outcome::Failed || end.copy == ObjectReplacement::Outcome::ForeignName)
            return QStringLiteral("the store copy failed instead of running or being refused");
        if (end.deleted && end.done > 0)
            return QStringLiteral("a download was reported done for a deleted measurement");
        if (!replacementLeftovers(dataRoot()).isEmpty())
            return QStringLiteral("left behind: ") + replacementLeftovers(dataRoot()).join(' ');
        for (int kind = 0; kind < StoredUses::kKinds; ++kind) {
            if (StoredUses::held(StoredUses::keyOf(kId), StoredUses::Kind(kind)) > 0)
                return QStringLiteral("a claim stayed: ") + StoredUses::nameOf(StoredUses::Kind(kind));
        }
        if (StoredUses::anyAside(StoredUses::keyOf(kId)))
            return QStringLiteral("a set-aside stayed");
        if (end.processed == !end.processingRefusal.isEmpty())
            return QStringLiteral("the processing neither ended nor was refused with a reason");
        const bool stored = QFileInfo::exists(folderOf());
        if (stored) {
            const QString whole = storedWhole();
            if (!whole.isEmpty())
                return whole;
        }
        // The store copy may come in after a delete (as the next sync brings it back), whole.
        if (!end.deleted && !stored)
            return QStringLiteral("a refused delete lost the measurement");
        return QString();
    }

    // Each sensor's stored samples are exactly its recording's, and the processing's track of the
    // second sensor is its input whole, or not listed and without a file. Empty, or what is not.
    QString storedWhole() const
    {
        QString error;
        for (const SimulatedSensor* sensor : { &m_rig.sensor, &m_second.sensor }) {
            if (!sensor->heldRecordings().last().writeCsv(m_rig.csvOf(kId), &error)
                || !m_rig.storedMatches(kId, &error, sensor))
                return QStringLiteral("stored samples of %1: %2").arg(Helper::toHex(sensor->values().serial), error);
        }
        TrackList list(kSecondSerial, kId);
        if (!list.loadFromDisk())
            return QStringLiteral("no track list of the second sensor");
        const auto samplesOf = [&list](quint16 id) {
            return list.hasTrack(id) ? trackSamples(list.getTrack(id)) : QMap<uint, QList<double>>();
        };
        const bool listed = list.hasTrack(TrackCopyProcessor::kOutput);
        const bool whole = samplesOf(TrackCopyProcessor::kOutput) == samplesOf(TrackCopyProcessor::kInput);
        list.deleteAllTracks();
        if (listed)
            return whole ? QString() : QStringLiteral("the processing's track is listed but not whole");
        const QString output =
                QStringLiteral("_%1_%2").arg(kSecondSerial, 0, 16).arg(TrackCopyProcessor::kOutput, 0, 16);
        QDirIterator it(folderOf(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (it.next().contains(output))
                return QStringLiteral("a file of the processing's track is listed by nothing: ") + it.filePath();
        }
        return QString();
    }

    UploadRig m_rig;
    ExtraSensor m_second { kSecondSerial };
    ProcessorController m_processing;
};

void setUp()
{
    QLoggingCategory::setFilterRules(
            QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.critical=false\n*.debug=false"));
    Helper::instance().setSetting("selectedApp", 0);
    Message::setAnswerTimeScale(0.01);
    EditionKits::install();
    QDir().mkpath(dataRoot());
}

// Kills this process before the file step of that number (any thread, counted from the first).
void killAtStep(int step)
{
    static std::atomic<int> steps { 0 };
    static int at = -1;
    at = step;
    const auto count = [] {
        if (steps++ == at) {
            std::printf("killed at step %d\n", at);
            std::fflush(stdout);
            ::kill(::getpid(), SIGKILL);
        }
    };
    ObjectReplacementSeam::setBeforeEachStep(count);
    Storable::setWriteObserver([count](const Storable*) { count(); });
    Storable::setEraseObserver([count](const Storable*) { count(); });
}

// A start of the program after the last one was killed: what it finds is checked, the sensor is
// downloaded again, and the work runs together until the kill at the step the parent named (the
// last start names none).
int startAgainAndWorkTogether()
{
    setUp();
    const QString home = qEnvironmentVariable("HOME");
    Bench bench(home);
    QString failure = bench.start();
    if (failure.isEmpty())
        failure = bench.checkStored();
    if (failure.isEmpty())
        failure = bench.download();
    const int step = qEnvironmentVariableIsSet(kKillVariable) ? qEnvironmentVariableIntValue(kKillVariable) : -1;
    if (failure.isEmpty() && step >= 0) {
        failure = bench.stageStoreCopy();
        if (failure.isEmpty()) {
            killAtStep(step);
            failure = bench.together(qEnvironmentVariableIsSet(kCopyFirstVariable)).failure;
            ObjectReplacementSeam::setBeforeEachStep(nullptr);
            Storable::setWriteObserver(nullptr);
            Storable::setEraseObserver(nullptr);
        }
    }
    std::printf("%s\n", failure.isEmpty() ? "ended" : qPrintable("failed: " + failure));
    std::fflush(stdout);
    return failure.isEmpty() ? 0 : 1;
}

}

class TestWorkAtOnce : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void togetherKeepsTheTable_data();
    void togetherKeepsTheTable();
    void killAtEachStepLeavesItWhole_data();
    void killAtEachStepLeavesItWhole();

private:
    static void order_data();

    TestEnv m_env;
};

void TestWorkAtOnce::initTestCase()
{
    QVERIFY(m_env.isValid());
    setUp();
}

void TestWorkAtOnce::cleanup()
{
    Store::drop();
    QDir(dataRoot()).removeRecursively();
    QDir(stagedFolder()).removeRecursively();
    QDir().mkpath(dataRoot());
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

void TestWorkAtOnce::order_data()
{
    QTest::addColumn<bool>("copyFirst");
    QTest::newRow("download first") << false;
    QTest::newRow("store copy first") << true;
}

void TestWorkAtOnce::togetherKeepsTheTable_data()
{
    order_data();
}

void TestWorkAtOnce::togetherKeepsTheTable()
{
    QFETCH(bool, copyFirst);
    Bench bench(m_env.home());
    QString failure = bench.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    failure = bench.download();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    failure = bench.stageStoreCopy();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const WorkEnd end = bench.together(copyFirst);
    QVERIFY2(end.failure.isEmpty(), qPrintable(end.failure));
    // The first one asked runs, and the processing of the other sensor beside a download; the
    // others are refused with a reason the screens show.
    QVERIFY2(!end.deleted, "a delete passed while a download, a processing or a store copy held the measurement");
    QVERIFY2(end.deleteRefusal.contains(copyFirst ? "sync" : "processing"), qPrintable(end.deleteRefusal));
    QCOMPARE(end.processed, !copyFirst);
    if (copyFirst)
        QVERIFY2(end.processingRefusal.contains("sync"), qPrintable(end.processingRefusal));
    if (copyFirst) {
        // The download was queued behind the store copy: it runs once the copy is in (its
        // samples checked above) or is refused, and says so.
        QCOMPARE(end.copy, ObjectReplacement::Outcome::Done);
        QVERIFY(end.storeSet);
        QCOMPARE(end.done + end.aborted, 1);
    } else {
        QCOMPARE(end.copy, ObjectReplacement::Outcome::InUse);
        QVERIFY(!end.storeSet);
        QCOMPARE(end.done, 1);
        QCOMPARE(end.aborted, 0);
    }
    // Whatever ran, the sensor's next download is not refused.
    failure = bench.download();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestWorkAtOnce::killAtEachStepLeavesItWhole_data()
{
    order_data();
}

void TestWorkAtOnce::killAtEachStepLeavesItWhole()
{
    QFETCH(bool, copyFirst);
    if (copyFirst)
        qputenv(kCopyFirstVariable, "1");
    else
        qunsetenv(kCopyFirstVariable);
    // Each start checks what the kill before it left, downloads again and runs the work together
    // until the kill at the next step; the loop ends with a start whose work reached no kill.
    // Far more than the work's file steps: a bound for a work that would never end.
    constexpr int kMostSteps = 400;
    int kills = 0;
    for (int step = 0;; ++step) {
        qputenv(kKillVariable, QByteArray::number(step));
        std::unique_ptr<QProcess> child = ChildJob::start(QStringLiteral("work-together"));
        QVERIFY(child);
        QVERIFY2(child->waitForFinished(90000), qPrintable(QStringLiteral("start %1 hangs").arg(step)));
        const QByteArray said = child->readAllStandardOutput();
        if (child->exitStatus() == QProcess::NormalExit) {
            QVERIFY2(child->exitCode() == 0,
                     qPrintable(QStringLiteral("start after a kill at step %1: %2").arg(step - 1).arg(QString(said))));
            break;
        }
        QVERIFY2(said.contains(QByteArray("killed at step ") + QByteArray::number(step)),
                 qPrintable(QStringLiteral("start %1 ended otherwise: %2").arg(step).arg(QString(said))));
        ++kills;
        QVERIFY2(step < kMostSteps, "the work takes no end of file steps");
    }
    QVERIFY(kills > 0);
    // The last start checks what the last work left.
    qunsetenv(kKillVariable);
    std::unique_ptr<QProcess> last = ChildJob::start(QStringLiteral("work-together"));
    QVERIFY(last && last->waitForFinished(90000));
    const QByteArray said = last->readAllStandardOutput();
    QVERIFY2(last->exitStatus() == QProcess::NormalExit && last->exitCode() == 0, said.constData());
    qInfo("%d kills, one before each file step", kills);
}

VN_TEST_MAIN_WITH_JOBS(TestWorkAtOnce, (QMap<QString, ChildJob::Job> { { "work-together", startAgainAndWorkTogether } }))
#include "tst_workatonce.moc"
