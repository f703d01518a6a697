// A processing and a plot read a sensor's stored data while the sensor's recording is asked for
// again: the download waits until they have read it, says what it waits for, and then stores every
// sample; what they read is the old set, whole. A processing asked while the sensor's data are aside
// for a running download does not start and says why.
#include "helper.h"
#include "plotterbackend.h"
#include "plotterbackendparameters.h"
#include "poolstall.h"
#include "processorcontroller.h"
#include "processorcontrollerseams.h"
#include "storedfiles.h"
#include "storeduses.h"
#include "testenv.h"
#include "track.h"
#include "trackcopyprocessor.h"
#include "tracklist.h"
#include "tracksamples.h"
#include "uploadrig.h"

#include <QApplication>
#include <QtCharts/QLineSeries>
#include <QtTest>

#include <algorithm>

QT_CHARTS_USE_NAMESPACE

namespace {

constexpr quint64 kId = 0x5E5510D1;
constexpr quint16 kInput = TrackCopyProcessor::kInput;
constexpr quint16 kOutput = TrackCopyProcessor::kOutput;

// The samples of the sensor's track, read again from the disk; empty when it is not listed.
QMap<uint, QList<double>> storedSamples(quint64 serial, quint16 trackId)
{
    TrackList list(serial, kId);
    if (!list.loadFromDisk() || !list.hasTrack(trackId))
        return {};
    Track* track = list.getTrack(trackId);
    const QMap<uint, QList<double>> samples = track ? trackSamples(track) : QMap<uint, QList<double>>();
    list.deleteAllTracks();
    return samples;
}

}

class TestReadsBesideReDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void reDownloadWaitsForAProcessing_data();
    void reDownloadWaitsForAProcessing();
    void reDownloadWaitsForAPlotLoad();
    void processingOfDataAsideIsRefused();

private:
    // The recording downloaded once into the measurement; null when it failed.
    Measurement* downloaded(int pages);
    // The progress texts of the downloads hold this.
    bool told(const QString& text) const;
    bool waitingTold() const
    {
        return told(QStringLiteral("waits: a plot, processing or export of the measurement reads the sensor's data"));
    }

    TestEnv m_env;
    std::unique_ptr<UploadRig> m_rig;
    std::unique_ptr<ProcessorController> m_processing;
    std::unique_ptr<QSignalSpy> m_progress;
    std::unique_ptr<QSignalSpy> m_done;
    QSemaphore m_opened;
    QSemaphore m_go;
};

void TestReadsBesideReDownload::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(
            QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.critical=false\n*.debug=false"));
    Helper::instance().setSetting("selectedApp", 0);
    QDir().mkpath(Helper::instance().getDataPath());
}

void TestReadsBesideReDownload::init()
{
    Message::setAnswerTimeScale(0.01);
    m_opened.acquire(m_opened.available());
    m_go.acquire(m_go.available());
    m_rig = std::make_unique<UploadRig>(m_env.home());
    m_processing = std::make_unique<ProcessorController>(&m_rig->measurements, NotificationHub::instance());
    ProcessorControllerSeams::setProcessorMaker(*m_processing, [this](int) {
        return new TrackCopyProcessor(&m_opened, &m_go);
    });
    m_progress = std::make_unique<QSignalSpy>(NotificationHub::instance(), &NotificationHub::progressUpload);
    m_done = std::make_unique<QSignalSpy>(&m_rig->upload, &UploadController::uploadDone);
}

void TestReadsBesideReDownload::cleanup()
{
    m_go.release(10);
    if (m_processing) {
        m_processing->abortProcessing();
        QVERIFY(m_processing->waitForProcessing(30000));
    }
    m_progress.reset();
    m_done.reset();
    m_processing.reset();
    m_rig.reset();
    Message::setAnswerTimeScale(1.0);
    QDir(Helper::instance().getDataPath()).removeRecursively();
    QDir().mkpath(Helper::instance().getDataPath());
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

Measurement* TestReadsBesideReDownload::downloaded(int pages)
{
    SimRecording recording;
    if (!sizedRecording(pages, kId, &recording) || !m_rig->hold(recording) || !m_rig->plugIn())
        return nullptr;
    Measurement* measurement = m_rig->newMeasurement(kId, { m_rig->serial() });
    m_rig->upload.uploadMeasurement(measurement);
    if (!QTest::qWaitFor([this] { return m_done->count() == 1; }, 30000))
        return nullptr;
    // The download's own hold given back.
    if (!QTest::qWaitFor([measurement] { return measurement->useCount() == 0; }, 20000))
        return nullptr;
    return measurement;
}

bool TestReadsBesideReDownload::told(const QString& text) const
{
    return std::any_of(m_progress->cbegin(), m_progress->cend(),
                       [&text](const QList<QVariant>& args) { return args.at(0).toString().contains(text); });
}

void TestReadsBesideReDownload::reDownloadWaitsForAProcessing_data()
{
    QTest::addColumn<bool>("namesTheSensor");
    QTest::newRow("processing of that sensor") << true;
    QTest::newRow("processing of every sensor") << false;
}

void TestReadsBesideReDownload::reDownloadWaitsForAProcessing()
{
    QFETCH(bool, namesTheSensor);
    Measurement* measurement = downloaded(40);
    QVERIFY(measurement);
    const quint64 serial = m_rig->serial();
    const QMap<QString, QByteArray> first = storedFilesBelow(measurement->dataFolder());
    const QMap<uint, QList<double>> firstSamples = storedSamples(serial, kInput);
    QVERIFY(!firstSamples.isEmpty());

    // The processing has opened the data and pauses before it reads the samples.
    QMap<uint, QList<double>> output;
    bool ended = false;
    connect(m_processing.get(), &MeasurementProcessing::allProcessingsFinished, this, [&] {
        // The list names the new track once its queued save is written.
        if (TrackList* list = measurement->getDeviceTrackList(serial))
            list->waitForQueuedSaves();
        output = storedSamples(serial, kOutput);
        ended = true;
    });
    m_processing->processMeasurement(kId, ProcessorController::KMagnetoMagnitudeProcessor, false, false,
                                     namesTheSensor ? Helper::toHex(serial) : QString());
    QVERIFY(m_opened.tryAcquire(1, 30000));
    // The sensor's list and tracks the processing works on stay while the download waits.
    QPointer<TrackList> inUse = measurement->getDeviceTrackList(serial);
    QVERIFY(inUse);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_VERIFY_WITH_TIMEOUT(waitingTold(), 20000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(inUse);
    QCOMPARE(measurement->getDeviceTrackList(serial), inUse.data());
    QCOMPARE(storedFilesBelow(measurement->dataFolder()), first);
    QVERIFY(!StoredUses::isAside(StoredUses::keyOf(kId), serial));

    // Let go: it copies the old samples whole, its track is stored once it ended, and only then
    // the download runs and stores every sample.
    m_go.release();
    QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
    QCOMPARE(output, firstSamples);
    QTRY_COMPARE_WITH_TIMEOUT(m_done->count(), 2, 30000);
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
}

void TestReadsBesideReDownload::reDownloadWaitsForAPlotLoad()
{
    Measurement* measurement = downloaded(40);
    QVERIFY(measurement);
    const quint64 serial = m_rig->serial();
    PlotterBackend plots(&m_rig->measurements);
    const auto load = [&](QLineSeries* series) {
        PlotterBackendParameters* params = plots.getParams();
        params->setSeries2D({ QVariant::fromValue<QObject*>(series) });
        params->setMeasurementIdStr(Helper::toHex(kId));
        params->setDeviceIdStr(Helper::toHex(serial));
        params->setTrackId(kInput);
        plots.updateXYParallel(params);
    };
    QSignalSpy loaded(&plots, &PlotterBackend::lineSeriesUpdated);
    QLineSeries before;
    load(&before);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
    QVERIFY(before.count() > 0);
    const QMap<QString, QByteArray> first = storedFilesBelow(measurement->dataFolder());

    // The load holds the sensor's data from its request on; its reading waits behind a stalled pool.
    QLineSeries during;
    {
        PoolStall stall(60000);
        load(&during);
        m_rig->upload.uploadMeasurement(measurement);
        QTRY_VERIFY_WITH_TIMEOUT(waitingTold(), 20000);
        QCOMPARE(storedFilesBelow(measurement->dataFolder()), first);
        QVERIFY(!StoredUses::isAside(StoredUses::keyOf(kId), serial));
        QCOMPARE(m_done->count(), 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 20000);
    QCOMPARE(during.pointsVector(), before.pointsVector());
    QTRY_COMPARE_WITH_TIMEOUT(m_done->count(), 2, 30000);
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
}

void TestReadsBesideReDownload::processingOfDataAsideIsRefused()
{
    Measurement* measurement = downloaded(80);
    QVERIFY(measurement);
    const quint64 serial = m_rig->serial();
    SimulatedSensor::Faults faults;
    faults.pageIntervalMs = 20;
    m_rig->sensor.setFaults(faults);
    m_rig->upload.uploadMeasurement(measurement);
    QTRY_VERIFY_WITH_TIMEOUT(StoredUses::isAside(StoredUses::keyOf(kId), serial), 20000);

    // Asked for the sensor, or for every sensor: nothing runs, and the user reads why.
    QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
    for (const QString& kit : { Helper::toHex(serial), QString() })
        m_processing->processMeasurement(kId, ProcessorController::KMagnetoMagnitudeProcessor, false, false, kit);
    QCOMPARE(warnings.count(), 2);
    for (const QList<QVariant>& warning : qAsConst(warnings))
        QVERIFY2(warning.at(0).toString().contains("a download of the sensor's data runs"),
                 qPrintable(warning.at(0).toString()));
    QVERIFY(!m_opened.tryAcquire(1, 0));
    QCOMPARE(m_done->count(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(m_done->count(), 2, 60000);
    QString error;
    QVERIFY2(m_rig->storedMatches(kId, &error), qPrintable(error));
    QVERIFY(storedSamples(serial, kOutput).isEmpty());
}

QTEST_MAIN(TestReadsBesideReDownload)
#include "tst_readsbesideredownload.moc"
