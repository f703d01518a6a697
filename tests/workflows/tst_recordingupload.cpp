// Recordings downloaded from the simulated sensor on a pseudo-terminal, found by the USB scan, into
// stored measurements: the sensor's CSV is the oracle. Faults on the link lose nothing the sensor
// holds, and every batch ends with one closing report.
#include "devicemanager.h"
#include "editionkits.h"
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "messages/uploaddatapages.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "ptysensorrig.h"
#include "recordcontroller.h"
#include "recordingcsv.h"
#include "simflash.h"
#include "solkakit.h"
#include "store.h"
#include "testenv.h"
#include "uploadcontroller.h"

#include <QtTest>

namespace {

constexpr quint64 kId = 0x5E5510A1;

// The recording of these tracks whose data pages fill exactly `pages` pages.
bool sizedRecording(int pages, quint64 id, SimRecording* recording, bool recordCrc = true)
{
    QString error;
    if (!recording->parseTracks(QStringLiteral("528:4,275:2/2/2:2"), &error))
        return false;
    recording->measurementId = id;
    recording->durationSeconds = 1;
    recording->recordCrc = recordCrc;
    // Pages grow with the frequency: the lowest frequency that fills that many pages.
    int low = 1, high = 0xFFFF;
    while (low < high) {
        const int mid = (low + high) / 2;
        recording->baseFrequency = quint16(mid);
        if (recording->dataPages().size() < pages)
            low = mid + 1;
        else
            high = mid;
    }
    recording->baseFrequency = quint16(low);
    return recording->dataPages().size() == pages;
}

// Progress reports of the upload, in order.
struct UploadReports
{
    UploadReports()
        : spy(NotificationHub::instance(), &NotificationHub::progressUpload)
    {
    }
    double progressAt(int i) const { return spy.at(i).at(1).toDouble(); }
    QString textAt(int i) const { return spy.at(i).at(0).toString(); }
    // Reports of -1 that close a batch (not the notices of one aborted download).
    int closing(const QString& containing) const
    {
        int n = 0;
        for (int i = 0; i < spy.size(); ++i)
            n += progressAt(i) == -1.0 && textAt(i).contains(containing) ? 1 : 0;
        return n;
    }
    int done() const
    {
        int n = 0;
        for (int i = 0; i < spy.size(); ++i)
            n += textAt(i) == QLatin1String("all uploads done") ? 1 : 0;
        return n;
    }
    QSignalSpy spy;
};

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
    void lastAskedGoesFirst();
    void allOfflineIsDoneAtOnce();
    void recordingNotOnSensorIsDropped();
    void faultsLoseNothing_data();
    void faultsLoseNothing();
    void disconnectAbortsAndReplugDownloads();

private:
    // A sensor holding the recordings, on a pseudo-terminal, online with its firmware read.
    bool plugIn(const SimulatedSensor::Faults& faults = SimulatedSensor::Faults());
    bool hold(const SimRecording& recording, int startPage = -1);
    bool waitOnline();
    bool waitIdle(int timeoutMs = 20000);
    // The stored track list of the sensor, read again from the disk; matches the CSV of the held
    // recording with that id.
    bool storedMatches(quint64 id, QString* error);
    QString csvOf(quint64 id);

    TestEnv m_env;
    SimulatedSensor* m_sensor = nullptr;
    PtySensorRig* m_rig = nullptr;
    MeasurementController* m_measurements = nullptr;
    UploadController* m_upload = nullptr;
};

void TestRecordingUpload::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.critical=false\n*.debug=false"));
    QDir().mkpath(Helper::instance().getDataPath());
    EditionKits::install();
}

void TestRecordingUpload::init()
{
    Helper::instance().setSetting("selectedApp", 0);
    Message::setAnswerTimeScale(0.01);
    m_sensor = new SimulatedSensor;
    m_rig = new PtySensorRig(m_sensor);
    m_measurements = new MeasurementController;
    m_upload = new UploadController(&m_rig->devices, m_measurements);
}

void TestRecordingUpload::cleanup()
{
    delete m_upload;
    m_upload = nullptr;
    delete m_rig;
    m_rig = nullptr;
    delete m_sensor;
    m_sensor = nullptr;
    delete m_measurements;
    m_measurements = nullptr;
    Store::drop();
    Message::setAnswerTimeScale(1.0);
    QDir(Helper::instance().getDataPath()).removeRecursively();
    QDir().mkpath(Helper::instance().getDataPath());
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

bool TestRecordingUpload::plugIn(const SimulatedSensor::Faults& faults)
{
    m_sensor->setFaults(faults);
    if (!m_rig->plugIn())
        return false;
    return waitOnline();
}

bool TestRecordingUpload::waitOnline()
{
    const quint64 serial = m_sensor->values().serial;
    // The record layout follows the firmware the setup read.
    return QTest::qWaitFor(
        [&] {
            MovisorDevice* device = m_rig->devices.getDeviceBySerial(serial);
            return m_rig->devices.isDeviceOnline(serial) && device && !device->getFirmware().isEmpty();
        },
        20000) && waitIdle();
}

bool TestRecordingUpload::waitIdle(int timeoutMs)
{
    return QTest::qWaitFor([] { return !AppController::sharedMessageLists()->hasPendingMessages(); }, timeoutMs);
}

bool TestRecordingUpload::hold(const SimRecording& recording, int startPage)
{
    QString error;
    if (!m_sensor->holdRecording(recording, &error, SimulatedSensor::Closed, startPage)) {
        qWarning() << error;
        return false;
    }
    return m_sensor->heldRecordings().last().writeCsv(csvOf(recording.measurementId), &error);
}

QString TestRecordingUpload::csvOf(quint64 id)
{
    return m_env.home() + QStringLiteral("/%1.csv").arg(id, 0, 16);
}

bool TestRecordingUpload::storedMatches(quint64 id, QString* error)
{
    int tracks = 0;
    for (const SimRecording& held : m_sensor->heldRecordings()) {
        if (held.measurementId == id)
            tracks = held.tracks.size();
    }
    TrackList list(m_sensor->values().serial, id);
    if (!list.loadFromDisk()) {
        *error = QStringLiteral("no stored track list");
        return false;
    }
    const bool matches = matchesCsv(list, csvOf(id), tracks, error);
    list.deleteAllTracks();
    return matches;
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
}

void TestRecordingUpload::downloadsExactly()
{
    QFETCH(int, pages);
    QFETCH(int, startPage);
    SimRecording recording;
    QVERIFY(sizedRecording(pages, kId, &recording));
    QVERIFY(hold(recording, startPage));
    QVERIFY(plugIn());
    const quint64 serial = m_sensor->values().serial;
    // The size of each window asked for.
    QList<int> windows;
    connect(m_sensor, &SimulatedSensor::commandHandled, this, [&](const QByteArray& tag, const QByteArray& args) {
        if (tag == "<GetFlashPages>")
            windows << SimFlash::fromWire(args, 4) - SimFlash::fromWire(args, 0) + 1;
    });

    auto* measurement = new Measurement(nullptr, kId);
    measurement->addDevice(serial);
    QSignalSpy done(m_upload, &UploadController::uploadDone);
    QSignalSpy aborted(m_upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_upload->uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 5000);
    QCOMPARE(aborted.count(), 0);
    QCOMPARE(done.first().at(1).toULongLong(), kId);

    QList<int> expected;
    for (int left = pages; left > 0; left -= UploadDataPages::MaxPagesPerRequest)
        expected << qMin(left, UploadDataPages::MaxPagesPerRequest);
    QCOMPARE(windows, expected);
    Measurement* stored = m_measurements->getMeasurement(kId);
    QVERIFY(stored && stored->isDeviceUploaded(serial));
    QString error;
    QVERIFY2(storedMatches(kId, &error), qPrintable(error));
    // The closing report is the last one and counts the batch whole.
    QCOMPARE(reports.progressAt(reports.spy.size() - 1), 1.0);
    QVERIFY(!m_upload->isProgressTimerActive());
    delete measurement;
}

void TestRecordingUpload::lastAskedGoesFirst()
{
    SimRecording first, second;
    QVERIFY(sizedRecording(3, kId, &first));
    QVERIFY(sizedRecording(2, kId + 1, &second));
    QVERIFY(hold(first) && hold(second));
    QVERIFY(plugIn());
    const quint64 serial = m_sensor->values().serial;
    Measurement a(nullptr, kId), b(nullptr, kId + 1);
    a.addDevice(serial);
    b.addDevice(serial);
    QSignalSpy done(m_upload, &UploadController::uploadDone);
    UploadReports reports;
    m_upload->uploadMeasurement(&a);
    m_upload->uploadMeasurement(&b);
    QCOMPARE(m_upload->getPendingUploads(serial), (QList<quint64> { kId + 1, kId }));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 20000);
    QCOMPARE(done.at(0).at(1).toULongLong(), kId + 1);
    QCOMPARE(done.at(1).at(1).toULongLong(), kId);
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 5000);
    QString error;
    QVERIFY2(storedMatches(kId, &error), qPrintable(error));
    QVERIFY2(storedMatches(kId + 1, &error), qPrintable(error));
}

void TestRecordingUpload::allOfflineIsDoneAtOnce()
{
    Measurement measurement(nullptr, kId);
    measurement.addDevice(0xABCDEF);
    UploadReports reports;
    m_upload->uploadMeasurement(&measurement);
    QCOMPARE(reports.spy.size(), 1);
    QCOMPARE(reports.textAt(0), QStringLiteral("Upload done"));
    QCOMPARE(reports.progressAt(0), 1.0);
    QVERIFY(!m_upload->isProgressTimerActive());
}

void TestRecordingUpload::recordingNotOnSensorIsDropped()
{
    SimRecording other;
    QVERIFY(sizedRecording(2, kId + 7, &other));
    QVERIFY(hold(other));
    QVERIFY(plugIn());
    const quint64 serial = m_sensor->values().serial;
    m_measurements->addMeasurementOnHost(kId);
    Measurement* measurement = m_measurements->getMeasurement(kId);
    QVERIFY(measurement);
    measurement->addDevice(serial);
    QSignalSpy done(m_upload, &UploadController::uploadDone);
    UploadReports reports;
    m_upload->uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 20000);
    QVERIFY(measurement->isDeviceUploaded(serial));
    QVERIFY(m_upload->getPendingUploads(serial).isEmpty());
    QCOMPARE(done.count(), 0);
}

void TestRecordingUpload::faultsLoseNothing_data()
{
    QTest::addColumn<int>("dropEvery");
    QTest::addColumn<int>("shortPage");
    QTest::addColumn<int>("pages");
    QTest::newRow("every 7th answer dropped") << 7 << 0 << 45;
    // Two table pages, the header page, then the data pages: the 19th data page comes short.
    QTest::newRow("one short page mid-window") << 0 << 22 << 45;
}

void TestRecordingUpload::faultsLoseNothing()
{
    QFETCH(int, dropEvery);
    QFETCH(int, shortPage);
    QFETCH(int, pages);
    SimRecording recording;
    QVERIFY(sizedRecording(pages, kId, &recording));
    QVERIFY(hold(recording));
    QVERIFY(plugIn());
    // The faults start with the download.
    SimulatedSensor::Faults faults;
    faults.dropEveryNthAnswer = dropEvery;
    faults.shortPageAnswer = shortPage;
    m_sensor->setFaults(faults);
    QList<int> windowStarts;
    connect(m_sensor, &SimulatedSensor::commandHandled, this, [&](const QByteArray& tag, const QByteArray& args) {
        if (tag == "<GetFlashPages>")
            windowStarts << SimFlash::fromWire(args, 0);
    });
    const quint64 serial = m_sensor->values().serial;
    Measurement measurement(nullptr, kId);
    measurement.addDevice(serial);
    QSignalSpy done(m_upload, &UploadController::uploadDone);
    QSignalSpy aborted(m_upload, &UploadController::uploadAborted);
    m_upload->uploadMeasurement(&measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 25000);
    QCOMPARE(aborted.count(), 0);
    QString error;
    QVERIFY2(storedMatches(kId, &error), qPrintable(error));
    if (shortPage > 0) {
        // The window was asked for again from the short page on (the rest fits one window).
        QCOMPARE(windowStarts.size(), 2);
        QCOMPARE(windowStarts.at(1) - windowStarts.at(0), shortPage - 4);
    }
}

void TestRecordingUpload::disconnectAbortsAndReplugDownloads()
{
    SimRecording recording;
    QVERIFY(sizedRecording(200, kId, &recording));
    QVERIFY(hold(recording));
    QVERIFY(plugIn());
    const quint64 serial = m_sensor->values().serial;
    SimulatedSensor::Faults faults;
    faults.disconnectAfterPages = m_sensor->pagesSent() + 150;
    m_sensor->setFaults(faults);
    Measurement measurement(nullptr, kId);
    measurement.addDevice(serial);
    QSignalSpy done(m_upload, &UploadController::uploadDone);
    QSignalSpy aborted(m_upload, &UploadController::uploadAborted);
    UploadReports reports;
    m_upload->uploadMeasurement(&measurement);
    QTRY_COMPARE_WITH_TIMEOUT(aborted.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(reports.closing(QStringLiteral("/")), 1, 5000);
    QCOMPARE(reports.done(), 0);
    QCOMPARE(done.count(), 0);
    Measurement* stored = m_measurements->getMeasurement(kId);
    QVERIFY(stored && !stored->isDeviceUploaded(serial));
    // Nothing partial is left of the sensor's tracks.
    const QString folder = stored->dataFolder() + QLatin1Char('/') + Helper::toHex(serial);
    QTRY_VERIFY(!QFileInfo::exists(folder));
    // One notice names the aborted download.
    int notices = 0;
    for (int i = 0; i < reports.spy.size(); ++i)
        notices += reports.textAt(i).contains(Helper::toHex(kId)) && reports.progressAt(i) == -1.0 ? 1 : 0;
    QVERIFY(notices >= 1);

    // The same sensor, plugged in again, downloads the same request whole.
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->devices.isDeviceOnline(serial), 15000);
    m_rig->ports->remove(m_rig->server.slavePath());
    m_sensor->plugBackIn();
    PtyServer again(m_sensor);
    QVERIFY(again.open());
    m_rig->ports->add(again.slavePath());
    QVERIFY(waitOnline());
    m_upload->uploadMeasurement(&measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 25000);
    QCOMPARE(aborted.count(), 1);
    QVERIFY(stored->isDeviceUploaded(serial));
    QString error;
    QVERIFY2(storedMatches(kId, &error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestRecordingUpload)
#include "tst_recordingupload.moc"
