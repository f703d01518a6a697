// Recordings downloaded from the simulated sensor on a pseudo-terminal, found by the USB scan, into
// stored measurements: the sensor's CSV is the oracle. Faults on the link and bad table entries
// lose nothing the sensor holds.
#include "helper.h"
#include "messages/uploaddatapages.h"
#include "recordcontroller.h"
#include "simflash.h"
#include "sparechunksamples.h"
#include "storable.h"
#include "store.h"
#include "storeduses.h"
#include "storedusesseam.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"
#include "uploadrig.h"

#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr quint64 kId = 0x5E5510A1;

// The flash page where the table lists the recording to start.
int startPageOf(SimulatedSensor& sensor, quint64 id)
{
    const QByteArray table = sensor.flash().readPage(SimFlash::pageNumber(0, 1, 0));
    for (int p = 0; p + SimFlash::TableEntrySize <= table.size(); p += SimFlash::TableEntrySize) {
        if (qFromBigEndian<quint64>(table.constData() + p) == id) {
            bool ok = false;
            return SimFlash::fromPacked(qFromBigEndian<quint32>(table.constData() + p + 8), &ok);
        }
    }
    return -1;
}

}

class TestRecordingUpload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void downloadsExactly_data();
    void downloadsExactly();
    void recordedByTheSensorDownloadsExactly();
    void kitOfTenDownloadsExactly_data();
    void kitOfTenDownloadsExactly();
    void faultsLoseNothing_data();
    void faultsLoseNothing();
    void damagedRecordsAskedAgain_data();
    void damagedRecordsAskedAgain();
    void damagedRecordsNamedBesideAFailedDownload();
    void lostRecordingFailsAndKeepsWhatWasStored_data();
    void lostRecordingFailsAndKeepsWhatWasStored();
    void unreadableRecordsFailPlainly_data();
    void unreadableRecordsFailPlainly();
    void disconnectAbortsAndReplugDownloads();
    void reDownloadCutShortKeepsTheFirst();
    void reDownloadWaitsForAReadOfItsData_data();
    void reDownloadWaitsForAReadOfItsData();
    void stalePagesAfterCancelAreNotTaken();
    void silentSensorClosesTheBatch();
    void headerThatDoesNotParseAbortsOnlyItsDownload();
    void badTableEntries_data();
    void badTableEntries();
    void openRecordingEndsBeforeTheNext();
    void erasedHeaderPageSaysWhy();
    void headerOfAnotherRecordingAborts_data();
    void headerOfAnotherRecordingAborts();
    void cancelWhileSavingThenAskAgain();
    void askedDuringADownloadWaitsForTheTable_data();
    void askedDuringADownloadWaitsForTheTable();
    void cancelEndsADownloadWaitingForItsHeader();

private:
    // The sizes of the windows asked for, from now on.
    void recordWindows();
    // A recording of that many data pages held by the sensor (at a start page, -1: the next free
    // one), which is then plugged in.
    bool holdAndPlugIn(int pages, int startPage = -1);
    // A recording's header page and a closed table entry whose stop lies that many pages from it,
    // no data pages; the recording and its header page number, -1 when it could not be written.
    int holdBareHeader(int stopOffset, SimRecording* recording);

    TestEnv m_env;
    UploadRig* m_rig = nullptr;
    QList<QPair<int, int>> m_windows;
};

void TestRecordingUpload::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(
        QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.critical=false\n*.debug=false"));
    QDir().mkpath(Helper::instance().getDataPath());
}

void TestRecordingUpload::init()
{
    Helper::instance().setSetting("selectedApp", 0);
    Message::setAnswerTimeScale(0.01);
    m_rig = new UploadRig(m_env.home());
    m_windows.clear();
}

void TestRecordingUpload::cleanup()
{
    Storable::setWriteObserver({});
    delete m_rig;
    m_rig = nullptr;
    Store::drop();
    Message::setAnswerTimeScale(1.0);
    QDir(Helper::instance().getDataPath()).removeRecursively();
    QDir().mkpath(Helper::instance().getDataPath());
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

void TestRecordingUpload::recordWindows()
{
    connect(&m_rig->sensor, &SimulatedSensor::commandHandled, this, [this](const QByteArray& tag, const QByteArray& args) {
        if (tag == "<GetFlashPages>")
            m_windows << qMakePair(SimFlash::fromWire(args, 0), SimFlash::fromWire(args, 4));
    });
}

bool TestRecordingUpload::holdAndPlugIn(int pages, int startPage)
{
    SimRecording recording;
    return sizedRecording(pages, kId, &recording) && m_rig->hold(recording, startPage) && m_rig->plugIn();
}

int TestRecordingUpload::holdBareHeader(int stopOffset, SimRecording* recording)
{
    if (!sizedRecording(3, kId, recording))
        return -1;
    recording->deviceSerial = m_rig->serial();
    const int start = SimFlash::pageNumber(0, 20, 10);
    SimFlash& flash = m_rig->sensor.flash();
    if (!flash.openRecording(kId, start))
        return -1;
    flash.writePage(start, recording->header());
    flash.closeRecording(start + stopOffset);
    return start;
}

void TestRecordingUpload::downloadsExactly_data()
{
    QTest::addColumn<int>("pages");
    // -1: the next free page.
    QTest::addColumn<int>("startPage");
    for (int pages : { 1, 40, 41, 80, 81, 99, 100 })
        QTest::addRow("%d pages", pages) << pages << -1;
    QTest::newRow("across a block") << 30 << SimFlash::pageNumber(0, 9, 50);
    QTest::newRow("across the lun boundary") << 45 << SimFlash::pageNumber(0, 4095, 40);
    // Only the table (block 1) and the event log (block 2) lie before the recordings.
    QTest::newRow("first page of block 3") << 1 << SimFlash::pageNumber(0, 3, 0);
    QTest::newRow("second page of block 3") << 1 << SimFlash::pageNumber(0, 3, 1);
}

void TestRecordingUpload::downloadsExactly()
{
    QFETCH(int, pages);
    QFETCH(int, startPage);
    QVERIFY(holdAndPlugIn(pages, startPage));
    recordWindows();
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial() });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 5000);
    QCOMPARE(aborted.count(), 0);
    QVERIFY(measurement->isDeviceUploaded(m_rig->serial()));
    // Nothing stays prepared for samples that no longer come.
    QTRY_COMPARE_WITH_TIMEOUT(SpareChunkSamples::preparedBytes(), 0, 10000);

    // Windows of at most 40 pages, the last one cut back to the stop page.
    QList<int> sizes, expected;
    for (const auto& window : qAsConst(m_windows))
        sizes << window.second - window.first + 1;
    for (int left = pages; left > 0; left -= UploadDataPages::MaxPagesPerRequest)
        expected << qMin(left, UploadDataPages::MaxPagesPerRequest);
    QCOMPARE(sizes, expected);
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
    QCOMPARE(reports.progressAt(reports.spy.size() - 1), 1.0);
    QVERIFY(!m_rig->upload.isProgressTimerActive());
}

void TestRecordingUpload::recordedByTheSensorDownloadsExactly()
{
    SimulatedSensor& sensor = m_rig->sensor;
    SimulatedSensor::Track pressure;
    pressure.id = 528;
    pressure.componentWidths = { 4 };
    SimulatedSensor::Track acceleration;
    acceleration.id = 275;
    acceleration.downSampling = 2;
    acceleration.componentWidths = { 2, 2, 2 };
    sensor.values().tracks = { pressure, acceleration };
    sensor.values().baseFrequency = 50;
    QVERIFY(m_rig->plugIn());
    RecordController recorder(&m_rig->pty.scheduler, &m_rig->measurements);
    QSignalSpy started(&recorder, &RecordController::recordingStarted);
    QSignalSpy stopped(&recorder, &RecordController::recordingStopped);
    recorder.startRecording();
    const quint64 id = recorder.getLastMeasurementId();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 15000);
    // Five seconds of samples by the sensor's clock.
    QTRY_VERIFY_WITH_TIMEOUT(sensor.recordingMs() >= 5000, 30000);
    recorder.stopRecording();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 15000);
    QCOMPARE(sensor.heldRecordings().size(), 1);
    QVERIFY(sensor.heldRecordings().last().sampleCount() >= 200);
    QString error;
    QVERIFY(sensor.heldRecordings().last().writeCsv(m_rig->csvOf(id), &error));
    QVERIFY(m_rig->waitIdle());

    Measurement* measurement = m_rig->measurements.getMeasurement(id);
    QVERIFY(measurement);
    if (!measurement->getDeviceSerials().contains(m_rig->serial()))
        measurement->addDevice(m_rig->serial());
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QVERIFY(measurement->isDeviceUploaded(m_rig->serial()));
    QVERIFY2(m_rig->storedMatches(id, &error), qPrintable(error));
}

void TestRecordingUpload::kitOfTenDownloadsExactly_data()
{
    QTest::addColumn<int>("pageIntervalMs");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("rollsOver");
    // 800 pages hold more samples than a chunk: every track rolls over while the others stream in.
    QTest::newRow("as fast as the links go, chunks rolling over") << 0 << 800 << true;
    QTest::newRow("paced as a USB link") << 2 << 200 << false;
}

void TestRecordingUpload::kitOfTenDownloadsExactly()
{
    QFETCH(int, pageIntervalMs);
    QFETCH(int, pages);
    QFETCH(bool, rollsOver);
    // Ten sensors of one kit download one measurement at once.
    constexpr int kSensors = 10;
    std::vector<std::unique_ptr<ExtraSensor>> extras;
    std::vector<SimulatedSensor*> sensors { &m_rig->sensor };
    for (int s = 1; s < kSensors; ++s) {
        extras.push_back(std::make_unique<ExtraSensor>(m_rig->serial() + quint64(s)));
        sensors.push_back(&extras.back()->sensor);
    }
    QList<quint64> serials;
    SimulatedSensor::Faults faults;
    faults.pageIntervalMs = pageIntervalMs;
    for (SimulatedSensor* sensor : sensors) {
        SimRecording recording;
        QVERIFY(sizedRecording(pages, kId, &recording, QStringLiteral("528:4"), 2));
        QVERIFY(m_rig->hold(recording, -1, sensor));
        sensor->setFaults(faults);
        serials << sensor->values().serial;
    }
    // All plugged in before the next USB scan, which finds them together.
    for (auto& extra : extras) {
        QVERIFY(extra->server.open());
        m_rig->pty.ports->add(extra->server.slavePath());
    }
    QVERIFY(m_rig->plugIn(faults));
    for (auto& extra : extras)
        QVERIFY(m_rig->waitOnline(extra->sensor.values().serial));
    Measurement* measurement = m_rig->newMeasurement(kId, serials);
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), kSensors, 60000);
    QCOMPARE(aborted.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(SpareChunkSamples::preparedBytes(), 0, 10000);
    for (SimulatedSensor* sensor : sensors) {
        const quint64 serial = sensor->values().serial;
        QVERIFY(measurement->isDeviceUploaded(serial));
        TrackList stored(serial, kId);
        QVERIFY(stored.loadFromDisk());
        QCOMPARE(stored.getTracks().size(), 1);
        QCOMPARE(stored.getTracks().first()->getTrackChunks().size() >= 2, rollsOver);
        stored.deleteAllTracks();
        // All recorded under the one id: their CSVs are compared one after the other.
        QString error;
        QVERIFY2(sensor->heldRecordings().last().writeCsv(m_rig->csvOf(kId), &error), qPrintable(error));
        QVERIFY2(m_rig->storedMatches(kId, &error, sensor), qPrintable(error));
    }
}

void TestRecordingUpload::faultsLoseNothing_data()
{
    QTest::addColumn<int>("dropEvery");
    QTest::addColumn<int>("shortPage");
    QTest::newRow("every 7th answer dropped") << 7 << 0;
    // Two table pages and the header page come first: the 19th data page comes short.
    QTest::newRow("one short page mid-window") << 0 << 22;
}

void TestRecordingUpload::faultsLoseNothing()
{
    QFETCH(int, dropEvery);
    QFETCH(int, shortPage);
    QVERIFY(holdAndPlugIn(45));
    // The faults start with the download.
    SimulatedSensor::Faults faults;
    faults.dropEveryNthAnswer = dropEvery;
    faults.shortPageAnswer = shortPage;
    m_rig->sensor.setFaults(faults);
    recordWindows();
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial() });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 25000);
    QCOMPARE(aborted.count(), 0);
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
    if (shortPage > 0) {
        // The window was asked for again from the short page on (the rest fits one window).
        QCOMPARE(m_windows.size(), 2);
        QCOMPARE(m_windows.at(1).first - m_windows.at(0).first, shortPage - 4);
    }
}

void TestRecordingUpload::damagedRecordsAskedAgain_data()
{
    QTest::addColumn<bool>("onFirstSend");
    QTest::addColumn<int>("damagedPage");
    // A fault on the link: every page's first reading has a damaged record, its second none.
    QTest::newRow("each page damaged once") << true << -1;
    // A fault in the flash: the fifth data page has a damaged record on every reading.
    QTest::newRow("one page damaged on every read") << false << 5;
}

void TestRecordingUpload::damagedRecordsAskedAgain()
{
    QFETCH(bool, onFirstSend);
    QFETCH(int, damagedPage);
    constexpr int pages = 12;
    QVERIFY(holdAndPlugIn(pages));
    const int firstDataPage = startPageOf(m_rig->sensor, kId) + 1;
    SimulatedSensor::Faults faults;
    faults.damageRecordOnFirstSend = onFirstSend;
    faults.damageRecordOfPage = damagedPage > 0 ? firstDataPage + damagedPage - 1 : 0;
    m_rig->sensor.setFaults(faults);
    recordWindows();
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial() });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QCOMPARE(aborted.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(reports.spy.size() > 0 && reports.progressAt(reports.spy.size() - 1) == 1.0
                                     && reports.textAt(reports.spy.size() - 1).startsWith("all downloads done"),
                             5000);
    const QString closing = reports.textAt(reports.spy.size() - 1);
    QString error;
    if (onFirstSend) {
        // Every page was read a second time, whole: nothing is missing and nothing is reported.
        QCOMPARE(closing, QStringLiteral("all downloads done"));
        QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
        // The first window's pages all went out once: the window from its first page on is whole.
        QCOMPARE(m_windows.size(), 2);
        QCOMPARE(m_windows.at(1).first, firstDataPage);
    } else {
        // Read twice, still damaged: the rest is stored and the dropped record is reported.
        const QString pair = Helper::toHex(m_rig->serial()) + "/" + Helper::toHex(kId) + ": 1";
        QVERIFY2(closing.contains(pair), qPrintable(closing));
        QVERIFY(!m_rig->storedMatches(kId, &error));
        QCOMPARE(m_windows.size(), 2);
        QCOMPARE(m_windows.at(1).first, faults.damageRecordOfPage);
    }
}

void TestRecordingUpload::damagedRecordsNamedBesideAFailedDownload()
{
    SimRecording first, second;
    QVERIFY(sizedRecording(12, kId, &first));
    QVERIFY(sizedRecording(3, kId + 1, &second));
    QVERIFY(m_rig->hold(first) && m_rig->hold(second));
    // The second recording's header does not parse; the fifth data page of the first has a record
    // that is damaged on every reading.
    m_rig->sensor.flash().writeBytes(startPageOf(m_rig->sensor, kId + 1), 0, QByteArray(64, '\0'));
    QVERIFY(m_rig->plugIn());
    SimulatedSensor::Faults faults;
    faults.damageRecordOfPage = startPageOf(m_rig->sensor, kId) + 5;
    m_rig->sensor.setFaults(faults);
    Measurement* a = m_rig->newMeasurement(kId, { m_rig->serial() });
    Measurement* b = m_rig->newMeasurement(kId + 1, { m_rig->serial() });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(a);
    m_rig->upload.uploadMeasurement(b);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 5000);
    const QString closing = reports.textAt(reports.spy.size() - 1);
    const QString serial = Helper::toHex(m_rig->serial());
    QVERIFY2(closing.contains(serial + "/" + Helper::toHex(kId + 1)), qPrintable(closing));
    QVERIFY2(closing.contains(serial + "/" + Helper::toHex(kId) + ": 1"), qPrintable(closing));
}

void TestRecordingUpload::lostRecordingFailsAndKeepsWhatWasStored_data()
{
    QTest::addColumn<bool>("headerLeft");
    QTest::addColumn<bool>("downloadedBefore");
    // The sensor's flash was erased: its table lists nothing.
    QTest::newRow("gone, never downloaded") << false << false;
    QTest::newRow("gone, downloaded before") << false << true;
    // The table still lists it, but only its header page is left: nothing to store.
    QTest::newRow("header left, never downloaded") << true << false;
    QTest::newRow("header left, downloaded before") << true << true;
}

void TestRecordingUpload::lostRecordingFailsAndKeepsWhatWasStored()
{
    QFETCH(bool, headerLeft);
    QFETCH(bool, downloadedBefore);
    QVERIFY(holdAndPlugIn(3));
    const quint64 serial = m_rig->serial();
    Measurement* measurement = m_rig->newMeasurement(kId, { serial });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    if (downloadedBefore) {
        m_rig->upload.uploadMeasurement(measurement);
        QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 20000);
        QVERIFY(measurement->isDeviceUploaded(serial));
    }
    m_rig->sensor.flash().eraseAll();
    SimRecording bare;
    if (headerLeft)
        QVERIFY(holdBareHeader(0, &bare) >= 0);
    // The kits follow the sensors' uploaded marks.
    QSignalSpy marked(measurement, &Measurement::deviceUploaded);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 20000);
    QCOMPARE(aborted.count(), 1);
    QCOMPARE(done.count(), downloadedBefore ? 1 : 0);
    QCOMPARE(reports.done(), downloadedBefore ? 1 : 0);
    QCOMPARE(marked.count(), 0);
    QCOMPARE(measurement->isDeviceUploaded(serial), downloadedBefore);
    const QString why = QStringLiteral("the sensor no longer holds this recording");
    const QString closing = reports.textAt(reports.spy.size() - 1);
    QVERIFY2(closing.contains(Helper::toHex(serial) + "/" + Helper::toHex(kId)) && closing.contains(why),
             qPrintable(closing));
    // Beside the closing report, the notice of the failed download says why.
    QCOMPARE(reports.failures(why), 2);
    QString error;
    if (downloadedBefore)
        QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
    else
        QVERIFY(!QFileInfo::exists(TrackList::recordPath(kId, serial)));
}

void TestRecordingUpload::unreadableRecordsFailPlainly_data()
{
    QTest::addColumn<bool>("downloadedBefore");
    QTest::newRow("never downloaded") << false;
    QTest::newRow("downloaded before") << true;
}

// A header that gives the orientation quaternions another width than the one their records are
// read with: no record passes its check. The download fails saying so, not that the recording is
// gone, and what was stored of it before stays.
void TestRecordingUpload::unreadableRecordsFailPlainly()
{
    QFETCH(bool, downloadedBefore);
    SimRecording whole, misfit;
    QVERIFY(sizedRecording(3, kId, &whole, QStringLiteral("288:2,320:4/4/4/4")));
    QVERIFY(sizedRecording(3, kId, &misfit, QStringLiteral("288:2,320:2")));
    QVERIFY(m_rig->hold(downloadedBefore ? whole : misfit) && m_rig->plugIn());
    const quint64 serial = m_rig->serial();
    Measurement* measurement = m_rig->newMeasurement(kId, { serial });
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    QString error;
    if (downloadedBefore) {
        m_rig->upload.uploadMeasurement(measurement);
        QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 20000);
        QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
        m_rig->sensor.flash().eraseAll();
        QVERIFY(m_rig->sensor.holdRecording(misfit, &error));
    }
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 30000);
    QCOMPARE(aborted.count(), 1);
    const QString closing = reports.textAt(reports.spy.size() - 1);
    QVERIFY2(closing.contains(Helper::toHex(serial) + "/" + Helper::toHex(kId) + " (none of its"), qPrintable(closing));
    QVERIFY2(closing.contains("track 320 (Quat 6 Axis DMP) 2 bytes a sample, its records are read with 16"),
             qPrintable(closing));
    QVERIFY2(!closing.contains("no longer holds"), qPrintable(closing));
    QCOMPARE(measurement->isDeviceUploaded(serial), downloadedBefore);
    if (downloadedBefore)
        QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
    else
        QVERIFY(!QFileInfo::exists(TrackList::recordPath(kId, serial)));
}

void TestRecordingUpload::disconnectAbortsAndReplugDownloads()
{
    QVERIFY(holdAndPlugIn(200));
    const quint64 serial = m_rig->serial();
    SimulatedSensor::Faults faults;
    faults.disconnectAfterPages = m_rig->sensor.pagesSent() + 150;
    m_rig->sensor.setFaults(faults);
    Measurement* measurement = m_rig->newMeasurement(kId, { serial });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(aborted.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 5000);
    QCOMPARE(reports.done(), 0);
    QCOMPARE(done.count(), 0);
    QVERIFY(!measurement->isDeviceUploaded(serial));
    // Beside the closing report, the hub's notice names the measurement; nothing partial is left.
    QCOMPARE(reports.failures(Helper::toHex(kId)) - reports.abortedBatches(), 1);
    QVERIFY(!QFileInfo::exists(measurement->dataFolder() + QLatin1Char('/') + Helper::toHex(serial)));
    QVERIFY(QDir(measurement->dataFolder()).entryList({ "*.pwt" }).isEmpty());

    // The same sensor, plugged in again, downloads the same request whole.
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->pty.devices.isDeviceOnline(serial), 15000);
    m_rig->pty.ports->remove(m_rig->pty.server.slavePath());
    m_rig->sensor.plugBackIn();
    PtyServer again(&m_rig->sensor);
    QVERIFY(again.open());
    m_rig->pty.ports->add(again.slavePath());
    QVERIFY(m_rig->waitOnline(serial));
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 25000);
    QCOMPARE(aborted.count(), 1);
    QVERIFY(measurement->isDeviceUploaded(serial));
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
}

void TestRecordingUpload::reDownloadCutShortKeepsTheFirst()
{
    QVERIFY(holdAndPlugIn(120));
    const quint64 serial = m_rig->serial();
    Measurement* measurement = m_rig->newMeasurement(kId, { serial });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
    // Every stored byte of the sensor's data, by path.
    const QString sensorFolder = measurement->dataFolder() + QLatin1Char('/') + Helper::toHex(serial);
    const auto stored = [&] {
        QMap<QString, QByteArray> files;
        QDirIterator it(measurement->dataFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.startsWith(sensorFolder + QLatin1Char('/')) && !path.endsWith(QLatin1String(".pwt")))
                continue;
            QFile file(path);
            files.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return files;
    };
    const QMap<QString, QByteArray> first = stored();
    QVERIFY(!first.isEmpty());
    const auto samples = [&] {
        QList<quint32> counts;
        if (TrackList* list = measurement->getDeviceTrackList(serial))
            for (Track* track : list->getTracks())
                counts << track->getNumberOfSamples();
        return counts;
    };
    const QList<quint32> firstSamples = samples();

    // Asked again, the sensor goes away halfway.
    SimulatedSensor::Faults faults;
    faults.disconnectAfterPages = m_rig->sensor.pagesSent() + 60;
    m_rig->sensor.setFaults(faults);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(aborted.count(), 1, 20000);
    QCOMPARE(done.count(), 1);
    QVERIFY(measurement->isDeviceUploaded(serial));
    QCOMPARE(samples(), firstSamples);
    QCOMPARE(stored(), first);

    // As the next start of the program finds them.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            Measurement again(nullptr, kId);
            return again.loadFromDisk() && again.isDeviceUploaded(serial);
        }(),
        10000);
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));

    // The program ends while a re-download runs: the next start lists the first download again.
    QVERIFY(measurement->setAsideDataForDevice(serial));
    QVERIFY(!QFileInfo::exists(sensorFolder));
    StoredUsesSeam::forgetRunning();
    MeasurementController next;
    next.scanMeasurement(kId);
    QVERIFY(next.getMeasurement(kId));
    QVERIFY(next.getMeasurement(kId)->isDeviceUploaded(serial));
    QCOMPARE(stored(), first);
}

void TestRecordingUpload::reDownloadWaitsForAReadOfItsData_data()
{
    QTest::addColumn<QString>("reads");
    QTest::addColumn<bool>("waits");
    QTest::newRow("export of every sensor") << "every sensor" << true;
    QTest::newRow("read of that sensor") << "that sensor" << true;
    QTest::newRow("read of another sensor") << "another sensor" << false;
    QTest::newRow("hold of the record") << "the record" << false;
}

void TestRecordingUpload::reDownloadWaitsForAReadOfItsData()
{
    // An export reads the stored data while the sensor's recording is asked for again: the data are
    // not moved aside under it; the download says what it waits for and runs once the read ended.
    QFETCH(QString, reads);
    QFETCH(bool, waits);
    QVERIFY(holdAndPlugIn(60));
    const quint64 serial = m_rig->serial();
    const QMap<QString, quint64> parts { { "every sensor", StoredUses::kEverySensor },
                                         { "that sensor", serial },
                                         { "another sensor", serial + 1 },
                                         { "the record", 0 } };
    const quint64 part = parts.value(reads);
    Measurement* measurement = m_rig->newMeasurement(kId, { serial });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    const auto stored = [&] {
        QMap<QString, QByteArray> files;
        QDirIterator it(measurement->dataFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            files.insert(file.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return files;
    };
    QTRY_VERIFY_WITH_TIMEOUT(measurement->useCount() == 0, 20000);
    const QMap<QString, QByteArray> first = stored();

    StoredClaim read = StoredUses::claim(StoredUses::Kind::Read, StoredUses::keyOf(kId), QString(), nullptr, part);
    QVERIFY(read.isHeld());
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
    const auto told = [&progress](const QString& text) {
        return std::any_of(progress.cbegin(), progress.cend(),
                           [&text](const QList<QVariant>& args) { return args.at(0).toString().contains(text); });
    };
    const int pagesBefore = m_rig->sensor.pagesSent();
    m_rig->upload.uploadMeasurement(measurement);
    if (waits) {
        const QString waiting =
                QStringLiteral("waits: a plot, processing or export of the measurement reads the sensor's data");
        QTRY_VERIFY_WITH_TIMEOUT(told(waiting), 20000);
        QCOMPARE(stored(), first);
        QCOMPARE(done.count(), 1);
        read.end();
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 20000);
    QVERIFY(m_rig->sensor.pagesSent() > pagesBefore);
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
}

void TestRecordingUpload::stalePagesAfterCancelAreNotTaken()
{
    QVERIFY(holdAndPlugIn(100));
    SimulatedSensor::Faults faults;
    faults.pageIntervalMs = 5;
    m_rig->sensor.setFaults(faults);
    int windowStart = -1;
    connect(&m_rig->sensor, &SimulatedSensor::commandHandled, this, [&](const QByteArray& tag) {
        if (tag == "<GetFlashPages>" && windowStart < 0)
            windowStart = m_rig->sensor.pagesSent() - 1;
    });
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial() });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    m_rig->upload.uploadMeasurement(measurement);
    // At the 20th page of the first window: cancel, and at once ask again.
    QVERIFY(QTest::qWaitFor([&] { return windowStart >= 0 && m_rig->sensor.pagesSent() >= windowStart + 20; }, 20000));
    m_rig->upload.cancelAllUploads(measurement);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 25000);
    QCOMPARE(aborted.count(), 1);
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
}

void TestRecordingUpload::silentSensorClosesTheBatch()
{
    QVERIFY(holdAndPlugIn(5));
    SimulatedSensor::Faults faults;
    faults.unansweredTag = "<GetFlashPage>";
    m_rig->sensor.setFaults(faults);
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial() });
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 20000);
    QCOMPARE(aborted.count(), 1);
    QCOMPARE(reports.done(), 0);
    QVERIFY(!m_rig->upload.isProgressTimerActive());
    QVERIFY(!measurement->isDeviceUploaded(m_rig->serial()));
}

void TestRecordingUpload::headerThatDoesNotParseAbortsOnlyItsDownload()
{
    SimRecording first, second;
    QVERIFY(sizedRecording(12, kId, &first));
    QVERIFY(sizedRecording(7, kId + 1, &second));
    QVERIFY(m_rig->hold(first) && m_rig->hold(second));
    m_rig->sensor.flash().writeBytes(startPageOf(m_rig->sensor, kId + 1), 0, QByteArray(64, '\0'));
    QVERIFY(m_rig->plugIn());
    Measurement* a = m_rig->newMeasurement(kId, { m_rig->serial() });
    Measurement* b = m_rig->newMeasurement(kId + 1, { m_rig->serial() });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(a);
    // Asked last, so first: its header does not parse.
    m_rig->upload.uploadMeasurement(b);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 5000);
    QCOMPARE(aborted.count(), 1);
    QCOMPARE(aborted.first().at(1).toULongLong(), kId + 1);
    QCOMPARE(done.first().at(1).toULongLong(), kId);
    QVERIFY(!b->isDeviceUploaded(m_rig->serial()));
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
}

void TestRecordingUpload::badTableEntries_data()
{
    QTest::addColumn<int>("stopOffset");
    QTest::addColumn<bool>("headerRead");
    // The stop is the header page: no data pages, so no sample of a sensor the measurement waits for.
    QTest::newRow("stop at the header page") << 0 << true;
    QTest::newRow("stop before the start") << -3 << false;
}

void TestRecordingUpload::badTableEntries()
{
    QFETCH(int, stopOffset);
    QFETCH(bool, headerRead);
    SimRecording recording;
    const int start = holdBareHeader(stopOffset, &recording);
    QVERIFY(start >= 0);
    QVERIFY(m_rig->plugIn());
    QStringList asked;
    connect(&m_rig->sensor, &SimulatedSensor::commandHandled, this, [&](const QByteArray& tag, const QByteArray& args) {
        if (tag.startsWith("<GetFlashPage"))
            asked << QString::fromLatin1(tag) + QString::number(SimFlash::fromWire(args, 0));
    });
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial() });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_VERIFY_WITH_TIMEOUT(reports.done() + reports.abortedBatches() == 1, 20000);
    QCOMPARE(reports.abortedBatches(), 1);
    QCOMPARE(done.count(), 0);
    QCOMPARE(aborted.count(), 1);
    QVERIFY(!measurement->isDeviceUploaded(m_rig->serial()));
    // Only the table, and the header of an entry that can be read, were read.
    const QString header = QStringLiteral("<GetFlashPage>%1").arg(start);
    QCOMPARE(asked.filter(QStringLiteral("<GetFlashPages>")).size(), 0);
    QCOMPARE(asked.contains(header), headerRead);
    QVERIFY(!QFileInfo::exists(TrackList::recordPath(kId, m_rig->serial())));
}

void TestRecordingUpload::openRecordingEndsBeforeTheNext()
{
    SimRecording open, next;
    QVERIFY(sizedRecording(50, kId, &open));
    QVERIFY(sizedRecording(4, kId + 1, &next));
    QString error;
    QVERIFY2(m_rig->sensor.holdRecording(open, &error, SimulatedSensor::LeftOpen), qPrintable(error));
    QVERIFY(m_rig->sensor.heldRecordings().last().writeCsv(m_rig->csvOf(kId), &error));
    QVERIFY(m_rig->hold(next));
    QVERIFY(m_rig->plugIn());
    recordWindows();
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial() });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
    const int nextStart = startPageOf(m_rig->sensor, kId + 1);
    for (const auto& window : qAsConst(m_windows))
        QVERIFY(window.second < nextStart);
}

void TestRecordingUpload::erasedHeaderPageSaysWhy()
{
    // The table was read while the sensor held the recording; its pages were erased since (as on a
    // sensor re-plugged after its recordings were cleared): the header page read is blank.
    QVERIFY(holdAndPlugIn(5));
    const quint64 serial = m_rig->serial();
    m_rig->sensor.flash().writePage(startPageOf(m_rig->sensor, kId), QByteArray(SimFlash::PageSize, char(0xFF)));
    Measurement* measurement = m_rig->newMeasurement(kId, { serial });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 20000);
    QCOMPARE(done.count(), 0);
    QCOMPARE(aborted.count(), 1);
    QVERIFY(!measurement->isDeviceUploaded(serial));
    // The same reason as when the table no longer lists it, in the notice and the closing report.
    const QString why = QStringLiteral("the sensor no longer holds this recording");
    const QString closing = reports.textAt(reports.spy.size() - 1);
    QVERIFY2(closing.contains(Helper::toHex(serial) + "/" + Helper::toHex(kId) + " (" + why + ")"), qPrintable(closing));
    QCOMPARE(reports.failures(why), 2);
}

void TestRecordingUpload::headerOfAnotherRecordingAborts_data()
{
    QTest::addColumn<quint64>("serialOffset");
    QTest::addColumn<quint64>("idOffset");
    QTest::newRow("another recording's header") << quint64(0) << quint64(1);
    QTest::newRow("another sensor's header") << quint64(1) << quint64(0);
}

void TestRecordingUpload::headerOfAnotherRecordingAborts()
{
    QFETCH(quint64, serialOffset);
    QFETCH(quint64, idOffset);
    QVERIFY(holdAndPlugIn(5));
    // The table lists the recording at a page that holds the header of another one.
    SimRecording foreign = m_rig->sensor.heldRecordings().last();
    foreign.deviceSerial += serialOffset;
    foreign.measurementId += idOffset;
    m_rig->sensor.flash().writePage(startPageOf(m_rig->sensor, kId), foreign.header());
    const quint64 serial = m_rig->serial();
    Measurement* measurement = m_rig->newMeasurement(kId, { serial });
    Measurement* other = m_rig->newMeasurement(kId + 1, { serial });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_VERIFY_WITH_TIMEOUT(reports.done() + reports.abortedBatches() == 1, 20000);
    QCOMPARE(done.count(), 0);
    QCOMPARE(aborted.count(), 1);
    QVERIFY(!measurement->isDeviceUploaded(serial));
    // Neither the other recording nor another sensor gained tracks from it.
    QVERIFY(!other->findDeviceTrackList(serial));
    QVERIFY(!measurement->findDeviceTrackList(serial + 1));
}

void TestRecordingUpload::cancelWhileSavingThenAskAgain()
{
    QVERIFY(holdAndPlugIn(5));
    const quint64 serial = m_rig->serial();
    Measurement* measurement = m_rig->newMeasurement(kId, { serial });
    // Once the only window is out, every data file takes a while: the cancel and the new request
    // come while the first download's data are saved, and that save ends while the second runs.
    std::atomic<bool> slow { false };
    Storable::setWriteObserver([&slow](const Storable*) {
        if (slow.load())
            QThread::msleep(150);
    });
    connect(&m_rig->sensor, &SimulatedSensor::commandHandled, this, [&](const QByteArray& tag) {
        if (tag == "<GetFlashPages>")
            slow = true;
    });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    m_rig->upload.uploadMeasurement(measurement);
    QVERIFY(QTest::qWaitFor([&] { return slow.load(); }, 20000));
    QTest::qWait(200);
    QCOMPARE(done.count(), 0);
    m_rig->upload.cancelAllUploads(measurement);
    QCOMPARE(aborted.count(), 1);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    // Done means the second download's data are on the disk, and they stay there.
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
    QVERIFY(m_rig->waitIdle());
    QTest::qWait(500);
    QCOMPARE(done.count(), 1);
    QCOMPARE(aborted.count(), 1);
    QVERIFY(measurement->isDeviceUploaded(serial));
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
}

void TestRecordingUpload::askedDuringADownloadWaitsForTheTable_data()
{
    QTest::addColumn<int>("firstPages");
    QTest::addColumn<bool>("tableAnswered");
    // Answer times of table pages (10 s) are scaled to this.
    QTest::addColumn<double>("answerTimeScale");
    // The table read waits behind the only window and is answered after the first download ended;
    // its retries outlast the first download's save.
    QTest::newRow("table read after the last window") << 30 << true << 0.05;
    // The table read comes between two windows and is never answered.
    QTest::newRow("table unreadable between windows") << 60 << false << 0.01;
}

void TestRecordingUpload::askedDuringADownloadWaitsForTheTable()
{
    QFETCH(int, firstPages);
    QFETCH(bool, tableAnswered);
    QFETCH(double, answerTimeScale);
    Message::setAnswerTimeScale(answerTimeScale);
    SimRecording first, second;
    QVERIFY(sizedRecording(firstPages, kId, &first));
    QVERIFY(sizedRecording(5, kId + 1, &second));
    QVERIFY(m_rig->hold(first) && m_rig->hold(second));
    QVERIFY(m_rig->plugIn());
    const quint64 serial = m_rig->serial();
    Measurement* a = m_rig->newMeasurement(kId, { serial });
    Measurement* b = m_rig->newMeasurement(kId + 1, { serial });
    SimulatedSensor::Faults paced;
    paced.pageIntervalMs = 5;
    m_rig->sensor.setFaults(paced);
    // From the first window on, the table pages go unanswered.
    bool windowAsked = false;
    connect(&m_rig->sensor, &SimulatedSensor::commandHandled, this, [&](const QByteArray& tag) {
        if (tag != "<GetFlashPages>" || windowAsked)
            return;
        windowAsked = true;
        SimulatedSensor::Faults silentTable = paced;
        silentTable.unansweredTag = "<GetFlashPage>";
        m_rig->sensor.setFaults(silentTable);
    });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(a);
    QVERIFY(QTest::qWaitFor([&] { return windowAsked; }, 20000));
    m_rig->upload.uploadMeasurement(b);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QCOMPARE(done.first().at(1).toULongLong(), kId);
    if (tableAnswered)
        m_rig->sensor.setFaults(SimulatedSensor::Faults());
    QTRY_VERIFY_WITH_TIMEOUT(reports.done() + reports.abortedBatches() == 1, 20000);
    QString error;
    QVERIFY(a->isDeviceUploaded(serial));
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
    // The second recording is downloaded from the table read for it, or reported aborted without it;
    // never taken as missing from the sensor.
    QCOMPARE(done.count(), tableAnswered ? 2 : 1);
    QCOMPARE(aborted.count(), tableAnswered ? 0 : 1);
    QCOMPARE(b->isDeviceUploaded(serial), tableAnswered);
    if (tableAnswered)
        QVERIFY2(m_rig->storedMatches(kId + 1, &error), qPrintable(error));
}

void TestRecordingUpload::cancelEndsADownloadWaitingForItsHeader()
{
    // Its stop is its header page: the download has no data pages.
    SimRecording recording;
    const int start = holdBareHeader(0, &recording);
    QVERIFY(start >= 0);
    QVERIFY(m_rig->plugIn());
    const quint64 serial = m_rig->serial();
    // From the download's start on, the header page goes unanswered.
    int headerAsks = 0;
    connect(&m_rig->sensor, &SimulatedSensor::commandHandled, this, [&](const QByteArray& tag, const QByteArray& args) {
        if (tag == "<SetFeature>") {
            SimulatedSensor::Faults silent;
            silent.unansweredTag = "<GetFlashPage>";
            m_rig->sensor.setFaults(silent);
        } else if (tag == "<GetFlashPage>" && SimFlash::fromWire(args, 0) == start) {
            ++headerAsks;
        }
    });
    Measurement* measurement = m_rig->newMeasurement(kId, { serial });
    Measurement* other = m_rig->newMeasurement(kId + 1, { serial });
    QSignalSpy done(&m_rig->upload, &UploadController::uploadDone);
    QSignalSpy aborted(&m_rig->upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_rig->upload.uploadMeasurement(measurement);
    QVERIFY(QTest::qWaitFor([&] { return headerAsks > 0; }, 20000));
    // Cancelling another measurement's downloads aborts every download message, this header too.
    m_rig->upload.cancelAllUploads(other);
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 5000);
    QCOMPARE(aborted.count(), 1);
    QCOMPARE(done.count(), 0);
    QVERIFY(!m_rig->upload.hasActiveUpload(serial));
    QVERIFY(!measurement->isDeviceUploaded(serial));
}

QTEST_GUILESS_MAIN(TestRecordingUpload)
#include "tst_recordingupload.moc"
