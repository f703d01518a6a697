// The bookkeeping of downloads from simulated sensors on pseudo-terminals: the order of pending
// downloads, the progress of a batch and its one closing report, cancels, kits,
// and where the downloaded data are saved.
#include "editionkits.h"
#include "helper.h"
#include "measurementsmodel.h"
#include "simflash.h"
#include "solkakit.h"
#include "store.h"
#include "testenv.h"
#include "track.h"
#include "trackchunk.h"
#include "uploadrig.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QtTest>

namespace {

// The tests derive the ids of further recordings from this one by adding small numbers, such as
// kId + 1 or kId + 7.
constexpr quint64 kId = 0x5E5510B1;
constexpr quint64 kSecondSerial = 0x00A1B2C3D4E5F608ULL;

}

// Each test gets a fresh UploadRig from init(), which holds the simulated sensor, the measurements
// and the upload controller. The fixture owns it and deletes it in cleanup().
class TestUploadBookkeeping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void lastAskedGoesFirst();
    void deleteOfAWaitingDownloadIsRefusedUntilCancelled();
    void allOfflineIsDoneAtOnce();
    void recordingNotOnSensorFails();
    void progressCountsDoneAndHalfDone();
    void cancelEndsEveryDownloadAtOnce();
    void kitsOfASolkaMeasurement();
    void savesRunOnThePool();
    void repeatedTableReadsKeepOneEntryPerRecording();

private:
    // Two recordings on one sensor, asked for in turn: the second (kId + 1) waits for the first.
    void queueTwoOnOneSensor(Measurement** a, Measurement** b);

    TestEnv m_env;
    UploadRig* m_rig = nullptr;
};

void TestUploadBookkeeping::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(
        QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.critical=false\n*.debug=false"));
    QDir().mkpath(Helper::instance().getDataPath());
    EditionKits::install();
}

void TestUploadBookkeeping::init()
{
    Helper::instance().setSetting("selectedApp", 0);
    // Shrinks the answer times to a hundredth, so that unanswered commands do not hold up the
    // tests. The scale is static and outlives the rig, which is why cleanup() puts it back to 1.0.
    Message::setAnswerTimeScale(0.01);
    m_rig = new UploadRig(m_env.home());
}

void TestUploadBookkeeping::cleanup()
{
    // The rig goes before the store and the folders, so that its controller and measurements are
    // gone when the files are removed.
    delete m_rig;
    m_rig = nullptr;
    // A test that fails early returns with its observer still set. Left in place, it would be
    // called by the next test's saves, with references to locals that no longer exist.
    Storable::setWriteObserver(nullptr);
    Store::drop();
    Message::setAnswerTimeScale(1.0);
    QDir(Helper::instance().getDataPath()).removeRecursively();
    QDir().mkpath(Helper::instance().getDataPath());
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

void TestUploadBookkeeping::queueTwoOnOneSensor(Measurement** a, Measurement** b)
{
    // Recordings of 3 and 2 data pages. The outputs are set only after the sensor is plugged in,
    // so on an early failure they keep the caller's null.
    SimRecording first, second;
    QVERIFY(sizedRecording(3, kId, &first));
    QVERIFY(sizedRecording(2, kId + 1, &second));
    QVERIFY(m_rig->hold(first) && m_rig->hold(second));
    QVERIFY(m_rig->plugIn());
    const quint64 serial = m_rig->serial();
    *a = m_rig->newMeasurement(kId, { serial });
    *b = m_rig->newMeasurement(kId + 1, { serial });
    m_rig->upload.uploadMeasurement(*a);
    m_rig->upload.uploadMeasurement(*b);
    // The newest request stands at the front: kId + 1, asked for last, is downloaded first and kId
    // waits behind it. Checked before the test waits for anything, while both are still pending.
    QCOMPARE(m_rig->upload.getPendingUploads(serial), (QList<quint64> { kId + 1, kId }));
}

void TestUploadBookkeeping::lastAskedGoesFirst()
{
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    UploadReports reports;
    Measurement* a = nullptr;
    Measurement* b = nullptr;
    queueTwoOnOneSensor(&a, &b);
    // A failed QVERIFY in the helper returns from the helper only. Without this check the test
    // would go on with null measurements.
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 20000);
    // The second argument of uploadDone is the measurement id. The order of the two signals shows
    // that the request made last was served first.
    QCOMPARE(done.at(0).at(1).toULongLong(), kId + 1);
    QCOMPARE(done.at(1).at(1).toULongLong(), kId);
    // Two measurements, but a single closing report: both requests count as one batch.
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 5000);
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
    QVERIFY2(m_rig->storedMatches(kId + 1, &error), qPrintable(error));
}

void TestUploadBookkeeping::deleteOfAWaitingDownloadIsRefusedUntilCancelled()
{
    // The second download of a sensor waits for the first; a delete of its measurement meanwhile
    // neither passes (to have it come back, data-less, when the download starts) nor cuts it.
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    Measurement* a = nullptr;
    Measurement* b = nullptr;
    queueTwoOnOneSensor(&a, &b);
    if (QTest::currentTestFailed())
        return;
    MeasurementsModel* model = m_rig->measurements.getMeasurementsModel();
    const QString waiting = a->getMeasurementIdString();
    // deleteMeasurement() returns the reason of a refusal, and an empty text when the measurement
    // was deleted. Both are refused here, the waiting kId and kId + 1 ahead of it.
    QVERIFY(!model->deleteMeasurement(waiting).isEmpty());
    QVERIFY(!model->deleteMeasurement(b->getMeasurementIdString()).isEmpty());
    QVERIFY(QFile::exists(a->getAbsoluteFileName()));

    // Cancelled, the waiting one goes; the other one ends well.
    m_rig->upload.cancelUploadsOf(kId);
    QCOMPARE(aborted.count(), 1);
    // The name is read before the delete, because the measurement must not be used after it.
    const QString file = a->getAbsoluteFileName();
    QCOMPARE(model->deleteMeasurement(waiting), QString());
    QVERIFY(!m_rig->measurements.getMeasurement(kId));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QCOMPARE(done.at(0).at(1).toULongLong(), kId + 1);
    // Checked again after the other download has ended: by then the queue has moved on, and a
    // leftover entry for kId would have brought the measurement back.
    QVERIFY(!m_rig->measurements.getMeasurement(kId));
    QVERIFY(!QFile::exists(file));
    QString error;
    QVERIFY2(m_rig->storedMatches(kId + 1, &error), qPrintable(error));
}

void TestUploadBookkeeping::allOfflineIsDoneAtOnce()
{
    // No sensor with this serial is ever plugged in. With nothing to wait for, the report has to
    // come within the call, at progress 1.0, and the progress timer must not be left running.
    Measurement* measurement = m_rig->newMeasurement(kId, { 0xABCDEF });
    UploadReports reports;
    m_rig->upload.uploadMeasurement(measurement);
    QCOMPARE(reports.spy.size(), 1);
    QCOMPARE(reports.textAt(0), QStringLiteral("Download done"));
    QCOMPARE(reports.progressAt(0), 1.0);
    QVERIFY(!m_rig->upload.isProgressTimerActive());
}

void TestUploadBookkeeping::recordingNotOnSensorFails()
{
    // The sensor holds kId + 7 only, while kId is asked for. The download can start, since the
    // sensor is online, but finds no such recording.
    SimRecording other;
    QVERIFY(sizedRecording(2, kId + 7, &other));
    QVERIFY(m_rig->hold(other));
    QVERIFY(m_rig->plugIn());
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial() });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 20000);
    QCOMPARE(reports.done(), 0);
    // The failure must leave nothing behind: the device is not marked as uploaded, so it can be
    // asked for again, and no request stays in the queue.
    QVERIFY(!measurement->isDeviceUploaded(m_rig->serial()));
    QVERIFY(m_rig->upload.getPendingUploads(m_rig->serial()).isEmpty());
    QCOMPARE(done.count(), 0);
}

void TestUploadBookkeeping::progressCountsDoneAndHalfDone()
{
    // Two sensors share one measurement. The first finishes its 2 pages quickly; the second is
    // slowed down so that the progress can be read while it is half way.
    ExtraSensor slow(kSecondSerial);
    SimRecording small, large;
    QVERIFY(sizedRecording(2, kId, &small));
    // 81 data pages: the 41st is half way.
    QVERIFY(sizedRecording(81, kId, &large));
    QVERIFY(m_rig->hold(small));
    QVERIFY(m_rig->hold(large, -1, &slow.sensor));
    QVERIFY(m_rig->plugIn());
    QVERIFY(m_rig->plugIn(slow));
    SimulatedSensor::Faults paced;
    // With 150 ms between pages the 41st goes out after about 6 s, and the progress stands still
    // long enough to be read between two pages.
    paced.pageIntervalMs = 150;
    slow.sensor.setFaults(paced);
    // Pages sent before the recording itself, such as for the table, must not count. The first
    // page is already included when the signal comes, hence the - 1: if pagesSent() is 4 then,
    // windowStart is 3 and the wait below ends at 44. Later requests do not move it.
    int windowStart = -1;
    connect(&slow.sensor, &SimulatedSensor::commandHandled, this, [&](const QByteArray& tag) {
        if (tag == "<GetFlashPages>" && windowStart < 0)
            windowStart = slow.sensor.pagesSent() - 1;
    });
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial(), kSecondSerial });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QVERIFY(QTest::qWaitFor([&] { return windowStart >= 0 && slow.sensor.pagesSent() >= windowStart + 41; }, 20000));
    // The page has reached the host long before the next one is sent.
    QTest::qWait(40);
    // The finished sensor counts 1 and the other 0.5, as page 41 of 81 has 40 pages on either
    // side: (1 + 0.5) / 2 = 0.75.
    QCOMPARE(m_rig->upload.currentProgress(), 0.75);
    // Spares the test the other 40 pages, about 6 s.
    m_rig->upload.cancelAllUploads(measurement);
}

void TestUploadBookkeeping::cancelEndsEveryDownloadAtOnce()
{
    // One sensor is sending pages and the other never answers the request for them, so the cancel
    // meets both a busy download and one stuck waiting.
    ExtraSensor silent(kSecondSerial);
    SimRecording first, second;
    QVERIFY(sizedRecording(120, kId, &first));
    QVERIFY(sizedRecording(120, kId, &second));
    QVERIFY(m_rig->hold(first));
    QVERIFY(m_rig->hold(second, -1, &silent.sensor));
    QVERIFY(m_rig->plugIn());
    QVERIFY(m_rig->plugIn(silent));
    SimulatedSensor::Faults paced;
    // 120 pages at 20 ms take at least 2.4 s, so the download is still running when more than 30
    // pages have been sent.
    paced.pageIntervalMs = 20;
    m_rig->sensor.setFaults(paced);
    SimulatedSensor::Faults quiet;
    quiet.unansweredTag = "<GetFlashPages>";
    silent.sensor.setFaults(quiet);
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial(), kSecondSerial });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(measurement);
    QVERIFY(QTest::qWaitFor([&] {
        return m_rig->sensor.pagesSent() > 30 && m_rig->upload.hasActiveUpload(kSecondSerial);
    }, 20000));
    // Each running download holds the measurement whose tracks it fills, so that a reload of the
    // list does not free them under it.
    QTRY_COMPARE_WITH_TIMEOUT(measurement->useCount(), 2, 10000);
    m_rig->upload.cancelAllUploads(nullptr);
    // Both end at once, the silent one too, and let go of the measurement.
    QCOMPARE(aborted.count(), 2);
    QCOMPARE(measurement->useCount(), 0);
    QVERIFY(!m_rig->upload.hasActiveUpload(m_rig->serial()) && !m_rig->upload.hasActiveUpload(kSecondSerial));
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 5000);
    // Time for a second closing report to turn up, which the next line rules out.
    QTest::qWait(300);
    QCOMPARE(reports.abortedBatches(), 1);
    QCOMPARE(reports.done(), 0);
    QCOMPARE(done.count(), 0);
    for (quint64 serial : { m_rig->serial(), kSecondSerial }) {
        QVERIFY(!measurement->isDeviceUploaded(serial));
        // Data received before the cancel must not stay on the disk: neither the folder named
        // after the sensor's serial nor any .pwt file.
        QVERIFY(!QFileInfo::exists(measurement->dataFolder() + QLatin1Char('/') + Helper::toHex(serial)));
    }
    QVERIFY(QDir(measurement->dataFolder()).entryList({ "*.pwt" }).isEmpty());

    // A new batch starts its progress from 0.
    SimulatedSensor::Faults none;
    // Default faults take away the 20 ms pacing. The sensor also has to be idle before the new
    // batch, so that nothing of the cancelled one mixes with it.
    m_rig->sensor.setFaults(none);
    QVERIFY(m_rig->waitIdle());
    // Index of the new batch's first report. The spy keeps counting over both batches, so the wait
    // below is for 2 closing reports: the cancelled batch and this one.
    const int before = reports.spy.size();
    Measurement* again = m_rig->newMeasurement(kId + 5, { m_rig->serial() });
    m_rig->upload.uploadMeasurement(again);
    QTRY_COMPARE_WITH_TIMEOUT(reports.done() + reports.abortedBatches(), 2, 20000);
    QCOMPARE(again->useCount(), 0);
    // The sensor does not hold that recording: beside the closing report, only the notice of its
    // failure breaks the progress reports.
    for (int i = before; i < reports.spy.size() - 1; ++i) {
        if (reports.progressAt(i) == -1.0 && reports.textAt(i).contains(Helper::toHex(kId + 5)))
            continue;
        QVERIFY2(reports.progressAt(i) < 1.0 && reports.progressAt(i) >= 0.0, qPrintable(reports.textAt(i)));
    }
}

void TestUploadBookkeeping::kitsOfASolkaMeasurement()
{
    Helper::instance().setSetting("selectedApp", 1);
    SimRecording recording;
    QVERIFY(sizedRecording(6, kId, &recording));
    QVERIFY(m_rig->hold(recording));
    QVERIFY(m_rig->plugIn());
    // Alpha has its hip sensor online and its backpack offline; Bravo has both offline. The
    // measurement is made without devices, so the serials to download can come only from its kits.
    SolkaKit alpha(0xA1), bravo(0xA2);
    alpha.setKitAttribute(SolkaKit::ATTR_KIT_NAME, QStringLiteral("Alpha"));
    alpha.setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, Helper::toHex(m_rig->serial()));
    alpha.setKitAttribute(SolkaKit::ATTR_BACKPACK_SERIAL, QStringLiteral("b0b0"));
    bravo.setKitAttribute(SolkaKit::ATTR_KIT_NAME, QStringLiteral("Bravo"));
    bravo.setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, QStringLiteral("c0c0"));
    bravo.setKitAttribute(SolkaKit::ATTR_BACKPACK_SERIAL, QStringLiteral("c1c1"));
    Measurement* measurement = m_rig->newMeasurement(kId, {});
    QVERIFY(measurement->createKitForDevice(&bravo));
    QVERIFY(measurement->createKitForDevice(&alpha));
    auto* alphaCopy = qobject_cast<SolkaKit*>(measurement->getKit(0xA1));
    QVERIFY(alphaCopy);

    // Uploading: skipped without force; the other kit has no sensor online.
    alphaCopy->setKitAttribute(SolkaKit::ATTR_KIT_STATE, int(SolkaKit::STATE_UPLOADING));
    UploadReports reports;
    m_rig->upload.uploadSolkaMeasurement(measurement, false);
    QCOMPARE(reports.spy.size(), 1);
    // With Alpha skipped and Bravo offline nothing is left to download, which is reported with
    // progress -2.0 and leaves the queue empty.
    QCOMPARE(reports.progressAt(0), -2.0);
    QVERIFY(m_rig->upload.getPendingUploads(m_rig->serial()).isEmpty());

    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    // Force overrides the uploading state. The offline sensors are reported with -1.0, one line
    // per kit: Alpha lacks its backpack, Bravo both. Alpha comes first although Bravo was added
    // first.
    m_rig->upload.uploadSolkaMeasurement(measurement, true);
    QCOMPARE(reports.spy.size(), 2);
    QCOMPARE(reports.progressAt(1), -1.0);
    const QStringList lines = reports.textAt(1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).endsWith(QLatin1String(": Backpack")), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).endsWith(QLatin1String(": Hip/Backpack")), qPrintable(lines.at(1)));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 5000);

    // One kit: its online sensor, no report of the offline one.
    const int before = reports.spy.size();
    // The recording is on the disk already and is fetched again all the same, so the counts go
    // from 1 to 2. A notice about the offline backpack would show as a negative progress in the
    // loop below.
    m_rig->upload.uploadKit(kId, alphaCopy);
    QCOMPARE(m_rig->upload.getPendingUploads(m_rig->serial()), QList<quint64> { kId });
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 2, 5000);
    for (int i = before; i < reports.spy.size(); ++i)
        QVERIFY(reports.progressAt(i) >= 0.0);
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
}

void TestUploadBookkeeping::savesRunOnThePool()
{
    // Three chunks per track.
    SimRecording recording;
    QString error;
    QVERIFY(recording.parseTracks(QStringLiteral("528:4,275:2/2/2"), &error));
    recording.measurementId = kId;
    recording.baseFrequency = 52500;
    recording.durationSeconds = 4;
    QVERIFY(m_rig->hold(recording));
    QVERIFY(m_rig->plugIn());
    // The observer runs in whichever thread saves, so the list and the counter it fills need the
    // lock.
    QMutex mutex;
    QStringList inGuiThread;
    int chunkSaves = 0;
    QThread* gui = QCoreApplication::instance()->thread();
    Storable::setWriteObserver([&](const Storable* object) {
        // Only tracks, chunks and track lists have to be saved off the main thread. Other objects
        // may be saved there and are not recorded.
        const bool data = qobject_cast<const Track*>(object) || qobject_cast<const TrackChunk*>(object)
            || qobject_cast<const TrackList*>(object);
        QMutexLocker lock(&mutex);
        chunkSaves += qobject_cast<const TrackChunk*>(object) ? 1 : 0;
        if (data && QThread::currentThread() == gui)
            inGuiThread << object->getLabel();
    });
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial() });
    // When the device is marked uploaded, every chunk it has is on the disk.
    QStringList missing;
    int chunks = 0;
    // Looks at the files at the moment of the signal. A check after the download could not tell
    // whether a chunk was written before the device was marked or only later.
    connect(measurement, &Measurement::deviceUploaded, this, [&] {
        TrackList* list = measurement->findDeviceTrackList(m_rig->serial());
        for (Track* track : list->getTracks()) {
            for (TrackChunk* chunk : track->getTrackChunks()) {
                ++chunks;
                if (!QFile::exists(chunk->getAbsoluteFileName()))
                    missing << chunk->getAbsoluteFileName();
            }
        }
    });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 28000);
    // Removed before the results are read, which happens without the lock.
    Storable::setWriteObserver(nullptr);
    QVERIFY2(inGuiThread.isEmpty(), qPrintable(inGuiThread.join(QStringLiteral(", "))));
    // Two tracks of three chunks give at least 6. Without this check an empty track list would
    // pass, with nothing found missing.
    QVERIFY2(chunks >= 6, qPrintable(QString::number(chunks)));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    QVERIFY(chunkSaves >= 6);
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
}

void TestUploadBookkeeping::repeatedTableReadsKeepOneEntryPerRecording()
{
    constexpr int recordings = 50;
    constexpr int reads = 100;
    for (int i = 0; i < recordings; ++i) {
        SimRecording recording;
        QVERIFY(sizedRecording(1, kId + quint64(i), &recording));
        QVERIFY(m_rig->hold(recording));
    }
    QVERIFY(m_rig->plugIn());
    const quint64 serial = m_rig->serial();
    MeasurementsModel* model = m_rig->measurements.getMeasurementsModelForDevice(serial);
    // The recordings' entries the program holds, wherever they hang.
    const auto entries = [&] {
        // Objects given to deleteLater() remain children until their deferred delete is handled,
        // and would be counted as leaked entries.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_rig->measurements.findChildren<Measurement*>().size() + model->findChildren<Measurement*>().size();
    };
    const auto residentKb = [] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        const QList<QByteArray> fields = statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ') : QList<QByteArray>();
        // The second field of statm is the resident size in pages, taken as 4 kB each: 1000 pages
        // give 4000. It is 0 when the file cannot be read. The value is only logged, never
        // checked.
        return fields.size() > 1 ? fields.at(1).toLongLong() * 4 : 0;
    };
    // The first read is made before the loop, which starts at 1 and adds the other 99. The memory
    // is taken after it, so the model's first filling does not count as growth.
    m_rig->upload.uploadMatFromDevice(serial);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), recordings, 20000);
    const qint64 before = residentKb();
    for (int i = 1; i < reads; ++i) {
        m_rig->upload.uploadMatFromDevice(serial);
        // The model is emptied within the call. The wait that follows therefore sees the rows of
        // the new read and cannot be satisfied by the old ones.
        QCOMPARE(model->rowCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), recordings, 20000);
    }
    qInfo() << reads << "reads of" << recordings << "recordings: resident memory" << before << "->" << residentKb()
            << "kB";
    // One entry per recording, 50, however often the table was read. Were the entries of each read
    // kept, there would be 5000.
    QCOMPARE(entries(), recordings);
}

QTEST_GUILESS_MAIN(TestUploadBookkeeping)
#include "tst_uploadbookkeeping.moc"
