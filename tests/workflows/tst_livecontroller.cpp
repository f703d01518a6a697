// Live streaming end to end: simulated sensors on pseudo-terminals (or behind a simulated WiFi bridge
// on loopback) stream while their live feature is on, into a measurement on the host.
#include "devicemanager.h"
#include "helper.h"
#include "interfacemanager.h"
#include "livecontroller.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "movisordevice.h"
#include "ptysensorrig.h"
#include "simlinkplug.h"
#include "simwifibridge.h"
#include "storable.h"
#include "track.h"
#include "store.h"
#include "testenv.h"
#include "tracklist.h"
#include "tracksamples.h"
#include "wifireceiver.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// The serial of the first sensor varnel-mkmeasurement writes.
constexpr quint64 kSerial = 0xbe00;
constexpr quint64 kOtherSerial = 0xbe01;
// The measurement id the sensors' live headers carry.
constexpr quint64 kHeaderId = 0x11fe;
constexpr quint64 kLiveId = 0x1fe5;

const QString kQuiet = QStringLiteral("*.debug=false\nvn.*.warning=false\nvn.*.info=false");

// The recording a sensor streams live: 100 Hz, a 3-axis and two scalar tracks.
SimRecording liveRecording(int seconds)
{
    SimRecording recording;
    recording.parseTracks(QStringLiteral("275:2/2/2,272:2:2,528:4"), nullptr);
    recording.measurementId = kHeaderId;
    recording.baseFrequency = 100;
    recording.durationSeconds = quint32(seconds);
    return recording;
}

// "SF n v" for a feature switch, else the bare tag.
QString describe(const QByteArray& tag, const QByteArray& args)
{
    const QString name = QString::fromLatin1(tag.mid(1, tag.size() - 2));
    if (name == "SetFeature" && args.size() == 2)
        return QStringLiteral("SF %1 %2").arg(quint8(args.at(0))).arg(quint8(args.at(1)));
    return name;
}

// Every command a sensor handles, in order, and the times they came.
struct CommandLog
{
    explicit CommandLog(SimulatedSensor* sensor)
    {
        clock.start();
        QObject::connect(sensor, &SimulatedSensor::commandHandled, sensor,
                         [this](const QByteArray& tag, const QByteArray& args) {
                             commands << describe(tag, args);
                             times << clock.elapsed();
                         });
    }
    QList<qint64> timesOf(const QString& command) const
    {
        QList<qint64> found;
        for (int i = 0; i < commands.size(); ++i)
            if (commands.at(i) == command)
                found << times.at(i);
        return found;
    }
    // The commands from the first of `from` on.
    QStringList from(const QString& first) const { return commands.mid(qMax(0, commands.indexOf(first))); }

    QElapsedTimer clock;
    QStringList commands;
    QList<qint64> times;
};

// While it lives, the debug lines of the live category, each with the number of commands the
// sensor had handled when it came.
class LiveLogCapture
{
public:
    explicit LiveLogCapture(const CommandLog* log)
    {
        s_log = log;
        s_lines.clear();
        QLoggingCategory::setFilterRules(kQuiet + QStringLiteral("\nvn.Live.debug=true"));
        m_previous = qInstallMessageHandler(&LiveLogCapture::handle);
    }
    ~LiveLogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(kQuiet);
    }
    static QList<QPair<QString, int>> lines() { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (qstrcmp(context.category, "vn.Live") == 0)
            s_lines.append({ text, s_log->commands.size() });
    }

    QtMessageHandler m_previous = nullptr;
    static inline const CommandLog* s_log = nullptr;
    static inline QList<QPair<QString, int>> s_lines;
};

// Path below the data folder -> SHA-1 of the content, for every file of a measurement.
QMap<QString, QByteArray> filesOf(quint64 measurementId)
{
    QMap<QString, QByteArray> files;
    const QString data = Helper::instance().getDataPath();
    const QString stem = Helper::toHex(measurementId);
    QDirIterator it(data, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(data.size());
        if (!relative.startsWith(stem + "/") && !relative.startsWith(stem + "."))
            continue;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(relative, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

qint64 bytesOf(quint64 measurementId)
{
    qint64 total = 0;
    QDirIterator it(Helper::instance().getDataPath() + Helper::toHex(measurementId), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

}

class TestLiveController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void streamFillsTheLiveMeasurementOnly();
    void secondStartWaitsForAStop();
    void restartWhileOneStreamsKeepsOneParser();
    void closingWhileStreamingSavesTheLastSamples();
    void replugWhileStreamingStoresOn();
    void stopSavesAfterTheRunningSave();
    void headerNamingAnotherSensorFillsTheStreamingOne();
    void announcedTrackMissingIsReported();
    void headerAtTheFrontOfALongReadIsKept();
    void wifiBridgeChoosesTheLink_data();
    void wifiBridgeChoosesTheLink();

private:
    // Plugs the sensors in, waits until each is online with its firmware known, makes the live
    // controller and the live measurement.
    bool startRig(const QList<SimulatedSensor*>& sensors);

    TestEnv m_env;
    std::unique_ptr<PtySensorRig> m_rig;
    std::unique_ptr<MeasurementController> m_measurements;
    std::unique_ptr<LiveController> m_live;
    Measurement* m_measurement = nullptr;
};

void TestLiveController::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(kQuiet);
}

void TestLiveController::init()
{
    Helper::instance().setSetting("selectedApp", 0);
    Helper::instance().setSetting("ShowAllDeviceTypes", "true");
    Helper::instance().setSetting("Interfaces/DeviceStateRefreshInterval", 0);
    QDir().mkpath(Helper::instance().getDataPath());
    m_measurements = std::make_unique<MeasurementController>();
}

void TestLiveController::cleanup()
{
    if (m_live)
        m_live->waitForSave();
    m_live.reset();
    m_rig.reset();
    m_measurements.reset();
    m_measurement = nullptr;
    Store::drop();
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
    QDir(Helper::instance().getDataPath()).removeRecursively();
}

bool TestLiveController::startRig(const QList<SimulatedSensor*>& sensors)
{
    m_rig = std::make_unique<PtySensorRig>(sensors.first());
    if (!m_rig->plugIn())
        return false;
    for (SimulatedSensor* sensor : sensors.mid(1)) {
        if (!m_rig->plugInAnother(sensor))
            return false;
    }
    for (SimulatedSensor* sensor : sensors) {
        const quint64 serial = sensor->values().serial;
        const QString firmware = QString::fromLatin1(sensor->values().firmware);
        if (!QTest::qWaitFor([&] {
                MovisorDevice* device = m_rig->devices.getDeviceBySerial(serial);
                return device && device->isOnline() && device->getFirmware() == firmware;
            }, 15000))
            return false;
    }
    m_live = std::make_unique<LiveController>(&m_rig->scheduler, m_measurements.get());
    m_live->setIntervals(250, 400);
    m_measurements->addMeasurementOnHost(kLiveId);
    m_measurement = m_measurements->getMeasurement(kLiveId);
    if (!m_measurement)
        return false;
    // The measurement was made for the first sensor.
    m_measurement->addDevice(sensors.first()->values().serial);
    return true;
}

void TestLiveController::streamFillsTheLiveMeasurementOnly()
{
    // A measurement on the host already carries the id of the sensor's live header.
    const QString program = QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-mkmeasurement");
    if (!QFileInfo(program).isExecutable())
        QSKIP("varnel-mkmeasurement is not built");
    QProcess tool;
    tool.start(program, { "--root", m_env.storageRoot(), "--sensors", "1", "--tracks", "2", "--samples", "300",
                          "--id", Helper::toHex(kHeaderId), "--type", "0" });
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    QSignalSpy listed(m_measurements.get(), &MeasurementController::measurementsChanged);
    m_measurements->reloadStorables();
    QTRY_VERIFY_WITH_TIMEOUT(listed.count() >= 1, 30000);
    Measurement* downloaded = m_measurements->getMeasurement(kHeaderId);
    QVERIFY(downloaded);
    const QMap<QString, QByteArray> before = filesOf(kHeaderId);
    QVERIFY(before.size() > 3);

    SimulatedSensor sensor;
    sensor.values().serial = kSerial;
    const SimRecording recording = liveRecording(3);
    QString error;
    // One record every 10 ms: real time.
    QVERIFY2(sensor.setLiveSource(recording, 10, 1, &error), qPrintable(error));
    CommandLog log(&sensor);
    QVERIFY(startRig({ &sensor }));

    // Nothing streams before the host asks for it.
    QTest::qWait(100);
    QVERIFY(!sensor.isStreaming());
    m_live->sendStreamKeepAlive();

    QElapsedTimer clock;
    clock.start();
    m_live->startLiveStream(m_measurement, Helper::toHex(kSerial));
    QVERIFY(m_live->isStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(sensor.isStreaming(), 10000);
    // The second command follows the first's answer: on a loaded machine that takes a while.
    QTRY_COMPARE_WITH_TIMEOUT(log.from("SF 4 1").mid(0, 2), (QStringList { "SF 4 1", "SF 25 1" }), 30000);
    QVERIFY(!log.commands.contains("StreamPing"));

    // The files grow at every save while the sensor streams.
    QList<qint64> sizes { bytesOf(kLiveId) };
    while (sensor.isStreaming() && clock.elapsed() < 20000) {
        QTest::qWait(m_live->saveTimer().interval() + 150);
        if (sensor.isStreaming())
            sizes << bytesOf(kLiveId);
    }
    QVERIFY2(sizes.size() >= 4, qPrintable(QString::number(sizes.size())));
    for (int i = 1; i < sizes.size(); ++i)
        QVERIFY2(sizes.at(i) > sizes.at(i - 1), qPrintable(QStringLiteral("save %1 of %2").arg(i).arg(sizes.size())));
    QVERIFY(m_live->getSavesStarted() >= sizes.size() - 1);

    // A ping at every keep-alive period of the stream.
    const QList<qint64> pings = log.timesOf("StreamPing");
    const qint64 streamed = clock.elapsed();
    QVERIFY2(pings.size() >= streamed / 250 - 2, qPrintable(QStringLiteral("%1 pings in %2 ms").arg(pings.size()).arg(streamed)));
    for (int i = 1; i < pings.size(); ++i)
        QVERIFY2(pings.at(i) - pings.at(i - 1) < 1000, qPrintable(QString::number(pings.at(i) - pings.at(i - 1))));

    // Stop: both live features off; the buffers are cleared once the USB feature's answer is in.
    {
        LiveLogCapture capture(&log);
        m_live->stopLiveStream(Helper::toHex(kSerial));
        QVERIFY(!m_live->isStreaming());
        QVERIFY(!m_live->keepAliveTimer().isActive() && !m_live->saveTimer().isActive());
        QVERIFY(!m_live->getStreamParser(kSerial) && !m_live->getHeaderParser(kSerial));
        const auto cleared = [] {
            QList<int> at;
            for (const auto& line : LiveLogCapture::lines())
                if (line.first == QLatin1String(" LiveController, stream stopped, clearing buffers..."))
                    at << line.second;
            return at;
        };
        QTRY_COMPARE_WITH_TIMEOUT(cleared().size(), 1, 10000);
        QVERIFY(log.commands.mid(0, cleared().first()).contains("SF 4 0"));
        QTRY_VERIFY_WITH_TIMEOUT(log.commands.contains("SF 5 0"), 10000);
        QCOMPARE(log.from("SF 4 0"), (QStringList { "SF 4 0", "SF 5 0" }));
        QTest::qWait(100);
        QCOMPARE(cleared().size(), 1);
    }
    QVERIFY(!sensor.isStreaming());

    // The live measurement holds the header's tracks with the exact samples, stored on disk too.
    TrackList* list = m_measurement->getDeviceTrackList(kSerial);
    QVERIFY(list);
    const QString csv = m_env.home() + "/live.csv";
    QVERIFY2(recording.writeCsv(csv, &error), qPrintable(error));
    QVERIFY2(matchesCsv(*list, csv, recording.tracks.size(), &error), qPrintable(error));
    QCOMPARE(m_measurement->getSamplingRate(), quint16(100));
    m_live->waitForSave();
    Measurement stored(nullptr, kLiveId);
    QVERIFY(stored.loadFromDisk());
    stored.loadMeasurementDataFromDisk();
    QVERIFY(stored.getDeviceTrackList(kSerial));
    for (const SimRecording::Track& track : recording.tracks)
        QCOMPARE(trackSamples(stored.getDeviceTrackList(kSerial)->getTrack(track.id, false)),
                 trackSamples(list->getTrack(track.id, false)));

    // The measurement named by the header is untouched, on disk and in memory.
    QCOMPARE(filesOf(kHeaderId), before);
    QCOMPARE(downloaded->getDeviceTrackList(kSerial)->getTrack(528, false), nullptr);
}

void TestLiveController::secondStartWaitsForAStop()
{
    SimulatedSensor first;
    first.values().serial = kSerial;
    SimulatedSensor second;
    second.values().serial = kOtherSerial;
    for (SimulatedSensor* sensor : { &first, &second })
        QVERIFY(sensor->setLiveSource(liveRecording(30), 20, 2));
    CommandLog firstLog(&first);
    CommandLog secondLog(&second);
    QVERIFY(startRig({ &first, &second }));

    // A start for one sensor, then one for the other: the second is ignored.
    m_live->startLiveStream(m_measurement, Helper::toHex(kSerial));
    m_live->startLiveStream(m_measurement, Helper::toHex(kOtherSerial));
    m_live->startLiveStream(nullptr, Helper::toHex(kOtherSerial));
    QTRY_VERIFY_WITH_TIMEOUT(first.isStreaming(), 10000);
    QTest::qWait(300);
    QVERIFY(!second.isStreaming());
    QVERIFY(!secondLog.commands.contains("SF 4 1"));
    QVERIFY(!m_live->getStreamParser(kOtherSerial));
    QCOMPARE(m_live->getCurrentMeasurement(), m_measurement);
    m_live->stopLiveStream();
    QTRY_VERIFY_WITH_TIMEOUT(!first.isStreaming(), 10000);

    // Both sensors are in the measurement now: a start for all streams both; a stop for one ends
    // the stream's timers, the other keeps its parsers.
    m_measurement->addDevice(kOtherSerial);
    QCOMPARE(m_measurements->getDeviceSerialsOfMeasurement(kLiveId).size(), 2);
    m_live->startLiveStream(m_measurement);
    QTRY_VERIFY_WITH_TIMEOUT(first.isStreaming() && second.isStreaming(), 10000);
    m_live->stopLiveStream(Helper::toHex(kSerial));
    QVERIFY(!m_live->isStreaming());
    QVERIFY(!m_live->keepAliveTimer().isActive() && !m_live->saveTimer().isActive());
    QVERIFY(m_live->getStreamParser(kOtherSerial));
    QVERIFY(!m_live->getStreamParser(kSerial));
    QTRY_VERIFY_WITH_TIMEOUT(!first.isStreaming(), 10000);
    QVERIFY(second.isStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(m_measurement->getDeviceTrackList(kOtherSerial)->getTrack(528, false), 10000);
    m_live->stopLiveStream();
    QTRY_VERIFY_WITH_TIMEOUT(!second.isStreaming(), 10000);
    QTRY_COMPARE(secondLog.from("SF 4 0"), (QStringList { "SF 4 0", "SF 5 0" }));
}

void TestLiveController::restartWhileOneStreamsKeepsOneParser()
{
    SimulatedSensor first;
    first.values().serial = kSerial;
    SimulatedSensor second;
    second.values().serial = kOtherSerial;
    for (SimulatedSensor* sensor : { &first, &second })
        QVERIFY(sensor->setLiveSource(liveRecording(30), 10, 2));
    QVERIFY(startRig({ &first, &second }));
    m_measurement->addDevice(kOtherSerial);
    const auto samplesOf = [](Measurement* measurement) {
        qint64 samples = 0;
        if (TrackList* list = measurement->getDeviceTrackList(kOtherSerial))
            for (Track* track : list->getTracks())
                samples += track->getNumberOfSamples();
        return samples;
    };

    // Both stream; one is stopped and the measurement started again while the other still streams.
    m_live->startLiveStream(m_measurement);
    QTRY_VERIFY_WITH_TIMEOUT(first.isStreaming() && second.isStreaming(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(samplesOf(m_measurement) > 0, 10000);
    m_live->stopLiveStream(Helper::toHex(kSerial));
    QTRY_VERIFY_WITH_TIMEOUT(!first.isStreaming(), 10000);
    m_live->startLiveStream(m_measurement);
    QTRY_VERIFY_WITH_TIMEOUT(first.isStreaming(), 10000);
    QTest::qWait(200);
    m_live->stopLiveStream();
    QTRY_VERIFY_WITH_TIMEOUT(!first.isStreaming() && !second.isStreaming(), 10000);
    QTest::qWait(100);
    m_live->waitForSave();
    const qint64 stored = samplesOf(m_measurement);
    QVERIFY(stored > 0);

    // The next session of the second sensor goes into its own measurement only.
    constexpr quint64 kNextId = kLiveId + 1;
    m_measurements->addMeasurementOnHost(kNextId);
    Measurement* next = m_measurements->getMeasurement(kNextId);
    QVERIFY(next);
    next->addDevice(kOtherSerial);
    m_live->startLiveStream(next, Helper::toHex(kOtherSerial));
    // Past the sample numbers the first measurement holds.
    QTRY_VERIFY_WITH_TIMEOUT(samplesOf(next) > stored + 200, 15000);
    m_live->stopLiveStream();
    QTRY_VERIFY_WITH_TIMEOUT(!second.isStreaming(), 10000);
    m_live->waitForSave();
    QCOMPARE(samplesOf(m_measurement), stored);
}

void TestLiveController::closingWhileStreamingSavesTheLastSamples()
{
    SimulatedSensor sensor;
    sensor.values().serial = kSerial;
    QVERIFY(sensor.setLiveSource(liveRecording(30), 10, 2));
    QVERIFY(startRig({ &sensor }));
    // No periodic save comes within the test.
    m_live->setIntervals(250, 600000);
    m_live->startLiveStream(m_measurement, Helper::toHex(kSerial));
    TrackList* list = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((list = m_measurement->getDeviceTrackList(kSerial)) && list->getTrack(528, false)
                                     && list->getTrack(528, false)->getNumberOfSamples() > 50,
                             10000);

    // The program closes while the sensor streams: what came since the last save is saved.
    m_live.reset();
    QMap<quint16, QMap<uint, QList<double>>> streamed;
    for (Track* track : list->getTracks())
        streamed.insert(track->getTrackId(), trackSamples(track));
    Measurement stored(nullptr, kLiveId);
    QVERIFY(stored.loadFromDisk());
    stored.loadMeasurementDataFromDisk();
    TrackList* storedList = stored.getDeviceTrackList(kSerial);
    QVERIFY(storedList);
    for (auto it = streamed.cbegin(); it != streamed.cend(); ++it) {
        QVERIFY(!it.value().isEmpty());
        QCOMPARE(trackSamples(storedList->getTrack(it.key(), false)), it.value());
    }
}

void TestLiveController::replugWhileStreamingStoresOn()
{
    SimulatedSensor sensor;
    sensor.values().serial = kSerial;
    QVERIFY(sensor.setLiveSource(liveRecording(60), 10, 2));
    QVERIFY(startRig({ &sensor }));
    m_live->startLiveStream(m_measurement, Helper::toHex(kSerial));
    const auto samples = [&] {
        TrackList* list = m_measurement->findDeviceTrackList(kSerial);
        Track* track = list ? list->getTrack(528, false) : nullptr;
        return track ? track->getNumberOfSamples() : 0u;
    };
    QTRY_VERIFY_WITH_TIMEOUT(samples() > 20, 10000);

    // The cable is pulled while the sensor streams, and put back.
    m_rig->unplug(m_rig->server);
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->devices.isDeviceOnline(kSerial), 15000);
    QVERIFY(m_rig->plugIn());
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->devices.isDeviceOnline(kSerial), 15000);
    QVERIFY(m_live->isStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(m_live->getStreamParser(kSerial), 10000);
    const quint32 atReplug = samples();
    // Samples after the re-plug are stored.
    QTRY_VERIFY_WITH_TIMEOUT(samples() > atReplug + 50, 15000);
    m_live->stopLiveStream();
    QTRY_VERIFY_WITH_TIMEOUT(!sensor.isStreaming(), 10000);
}

void TestLiveController::stopSavesAfterTheRunningSave()
{
    SimulatedSensor sensor;
    sensor.values().serial = kSerial;
    QVERIFY(sensor.setLiveSource(liveRecording(60), 10, 2));
    QVERIFY(startRig({ &sensor }));
    m_live->setIntervals(250, 50);
    m_live->startLiveStream(m_measurement, Helper::toHex(kSerial));
    QTRY_VERIFY_WITH_TIMEOUT(m_measurement->findDeviceTrackList(kSerial)
                                     && m_measurement->findDeviceTrackList(kSerial)->getTrack(528, false),
                             10000);

    // Every file the periodic save writes takes a while: a stop comes while one runs.
    QThread* gui = QThread::currentThread();
    QMutex mutex;
    QStringList writers;
    std::atomic<int> poolWrites { 0 };
    Storable::setWriteObserver([&](const Storable* object) {
        // The records a save of the measurement writes (chunks are saved on the pool meanwhile).
        if (!dynamic_cast<const Measurement*>(object) && !dynamic_cast<const TrackList*>(object))
            return;
        const bool fromPool = QThread::currentThread() != gui;
        {
            QMutexLocker lock(&mutex);
            writers << (fromPool ? "pool" : "stop");
        }
        if (fromPool) {
            ++poolWrites;
            QThread::msleep(40);
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(poolWrites.load() > 0, 10000);
    m_live->stopLiveStream(Helper::toHex(kSerial));
    m_live->waitForSave();
    Storable::setWriteObserver(nullptr);
    // The stop's own save wrote after the periodic one, never between its files.
    QMutexLocker lock(&mutex);
    const int firstStop = writers.indexOf("stop");
    QVERIFY(firstStop > 0);
    QVERIFY2(writers.lastIndexOf("pool") < firstStop, qPrintable(writers.join(' ')));
}

void TestLiveController::headerNamingAnotherSensorFillsTheStreamingOne()
{
    SimulatedSensor sensor;
    sensor.values().serial = kSerial;
    QVERIFY(startRig({ &sensor }));
    m_live->startLiveStream(m_measurement, Helper::toHex(kSerial));
    QVERIFY(m_live->getStreamParser(kSerial));

    // The sensor's stream carries a header that names another sensor.
    SimRecording recording = liveRecording(1);
    recording.deviceSerial = kOtherSerial;
    quint32 from = 0;
    qint64 sent = 0;
    const QByteArray bytes = recording.header() + recording.livePackets(from, 60, &sent);
    emit m_rig->devices.receivedDataFromDevice(kSerial, bytes);

    // Its tracks and samples are the streaming sensor's; nothing is filed under the other one.
    TrackList* list = m_measurement->getDeviceTrackList(kSerial);
    QVERIFY(list);
    qint64 stored = 0;
    for (Track* track : list->getTracks())
        stored += track->getNumberOfSamples();
    QVERIFY(sent > 0);
    QCOMPARE(stored, sent);
    TrackList* other = m_measurement->getDeviceTrackList(kOtherSerial);
    QVERIFY(!other || other->getTracks().isEmpty());
    m_live->stopLiveStream();
}

void TestLiveController::announcedTrackMissingIsReported()
{
    SimulatedSensor sensor;
    sensor.values().serial = kSerial;
    QVERIFY(startRig({ &sensor }));
    // No track list, no track: each reported, nothing saved and nothing made.
    QTest::ignoreMessage(QtCriticalMsg, " TrackList for device :be00 not found in measurement: 77");
    m_live->addLiveTrack(kSerial, 0x77, 528, 4, 1, 0);
    QTest::ignoreMessage(QtCriticalMsg, " Track:210  for device :be00 not found in measurement: 1fe5");
    m_live->addLiveTrack(kSerial, kLiveId, 528, 4, 1, 0);
    QCOMPARE(m_measurement->getDeviceTrackList(kSerial)->getTracks().size(), 0);
    // A device the device manager does not hold gets no parsers.
    m_live->startLiveStream(m_measurement, QStringLiteral("77"));
    QVERIFY(m_live->isStreaming());
    QVERIFY(!m_live->getStreamParser(0x77));
}

void TestLiveController::headerAtTheFrontOfALongReadIsKept()
{
    // A sensor on an in-process link streams 2 s at 1000 Hz in real time.
    SimLinkHost host;
    DeviceManager& devices = host.devices;
    InterfaceManager& links = host.links;
    SimulatedSensor::Values values;
    values.serial = kSerial;
    SimSensorLink* link = plugSimSensor(&links, &devices, values);
    QVERIFY(link);
    // The host knows the firmware, as its setup would: the records carry their own CRC.
    devices.updateDeviceFirmware(kSerial, QString::fromLatin1(values.firmware));
    SimulatedSensor* sensor = link->sensor();
    SimRecording recording = liveRecording(2);
    recording.baseFrequency = 1000;
    bool sourceSet = false;
    QMetaObject::invokeMethod(
            sensor, [&] { sourceSet = sensor->setLiveSource(recording, 10, SimulatedSensor::RealTime); },
            Qt::BlockingQueuedConnection);
    QVERIFY(sourceSet);
    std::atomic<qint64> sent { 0 };
    connect(sensor, &SimulatedSensor::send, sensor, [&sent](const QByteArray& bytes) { sent += bytes.size(); },
            Qt::DirectConnection);

    MessageScheduler scheduler(&devices);
    LiveController live(&scheduler, m_measurements.get());
    m_measurements->addMeasurementOnHost(kLiveId);
    Measurement* measurement = m_measurements->getMeasurement(kLiveId);
    QVERIFY(measurement);
    measurement->addDevice(kSerial);
    link->setHolding(true);
    live.startLiveStream(measurement, Helper::toHex(kSerial));
    QTRY_VERIFY_WITH_TIMEOUT(link->heldFrames() >= 1, 10000);

    // The live feature's switch reaches the sensor while the host is busy: the link gathers the
    // header and several buffers' worth of samples behind it into one read.
    const qint64 before = sent;
    link->release(1);
    QElapsedTimer busy;
    busy.start();
    while (sent - before < 4 * Message::StreamBufferLimit && busy.elapsed() < 10000)
        QThread::msleep(5);
    QVERIFY(sent - before >= 4 * Message::StreamBufferLimit);
    link->setHolding(false);
    link->release(link->heldFrames());

    // Every sample the sensor sent is stored, the first ones too.
    TrackList* list = measurement->getDeviceTrackList(kSerial);
    QVERIFY(list);
    const auto stored = [list] {
        qint64 samples = 0;
        for (Track* track : list->getTracks())
            samples += track->getNumberOfSamples();
        return samples;
    };
    QTRY_COMPARE_WITH_TIMEOUT(stored(), qint64(2000 + 1000 + 2000), 15000);
    live.stopLiveStream();
    live.waitForSave();
    const QString csv = m_env.home() + "/live.csv";
    QString error;
    QVERIFY2(recording.writeCsv(csv, &error), qPrintable(error));
    QVERIFY2(matchesCsv(*list, csv, recording.tracks.size(), &error), qPrintable(error));
    devices.setInterfaceManager(nullptr);
}

void TestLiveController::wifiBridgeChoosesTheLink_data()
{
    QTest::addColumn<int>("interfaces");
    QTest::addColumn<QString>("expected");
    QTest::newRow("USB and Bluetooth: USB") << 0x03 << "SF 4 1";
    QTest::newRow("Bluetooth") << 0x02 << "SF 5 1";
    QTest::newRow("none") << 0x00 << "";
}

void TestLiveController::wifiBridgeChoosesTheLink()
{
    QFETCH(int, interfaces);
    QFETCH(QString, expected);
    Helper::instance().setSetting("Network/WifiReceiverActive", true);
    Helper::instance().setSetting("Interfaces/AutoConnectWifi", true);
    // Free ports of this test's own.
    Helper::instance().setSetting("Network/WifiBridgeTcpPortData", 0);
    Helper::instance().setSetting("Network/WifiBridgeTcpPortHeartBeat", 0);
    SimulatedSensor sensor;
    sensor.values().serial = kSerial;
    sensor.values().connectedInterfaces = quint8(interfaces);
    CommandLog log(&sensor);
    SimLinkHost host;
    DeviceManager& devices = host.devices;
    InterfaceManager& links = host.links;
    QVERIFY(links.wifiReceiver());
    SimWifiBridge bridge(&sensor);
    bridge.connectToHost(QHostAddress::LocalHost, links.wifiReceiver()->dataPort(),
                         links.wifiReceiver()->heartbeatPort());
    QTRY_VERIFY_WITH_TIMEOUT(devices.isDeviceOnline(kSerial), 10000);
    QVERIFY(devices.getDeviceBySerial(kSerial)->isWifiConnected());

    {
        MessageScheduler scheduler(&devices);
        LiveController live(&scheduler, m_measurements.get());
        m_measurements->addMeasurementOnHost(kLiveId);
        if (expected.isEmpty())
            QTest::ignoreMessage(QtCriticalMsg, "Livecontroller can not start any live stream on device be00");
        live.startLiveStream(m_measurements->getMeasurement(kLiveId), Helper::toHex(kSerial));
        QTRY_VERIFY_WITH_TIMEOUT(log.commands.contains("GetConnected"), 10000);
        if (!expected.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(log.commands.contains(expected), 10000);
        QTest::qWait(200);
        // No stream-timeout command on this road.
        const QStringList sent = expected.isEmpty() ? QStringList { "GetConnected" }
                                                    : QStringList { "GetConnected", expected };
        QCOMPARE(log.from("GetConnected"), sent);
    }
    devices.setInterfaceManager(nullptr);
    Helper::instance().setSetting("Network/WifiReceiverActive", false);
    Helper::instance().setSetting("Interfaces/AutoConnectWifi", false);
}

QTEST_GUILESS_MAIN(TestLiveController)
#include "tst_livecontroller.moc"
