// Automatic mode of the SOLKA edition end to end on the core object: a kit of two simulated sensors
// is set up for a recording window a few seconds ahead, records on its own, and is stopped,
// downloaded and processed without anybody asking; the stored data equal what the sensors recorded.
#include "devicemanager.h"
#include "fakeportenumerator.h"
#include "guimanager.h"
#include "helper.h"
#include "interfacemanagerpc.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "processorcontroller.h"
#include "ptyserver.h"
#include "recordingcsv.h"
#include "settingsdefaults.h"
#include "setupcontroller.h"
#include "simulatedsensor.h"
#include "solkakit.h"
#include "solkakitmodel.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"
#include "uploadcontroller.h"
#include "varnel.h"
#include "varnelhelper.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QtTest>

namespace {

constexpr quint64 kHip = 0x5C01;
constexpr quint64 kBackpack = 0x5C02;
constexpr quint64 kMeasurement = 0x5C5C0001;
// Tracks whose stored values are the recorded ones: steps and RR intervals.
const QList<quint16> kStoredAsRecorded { 32973, 1553 };

template <typename T>
T* published(Varnel& varnel, const char* name)
{
    return qobject_cast<T*>(varnel.guiManager()->engine()->rootContext()->contextProperty(name).value<QObject*>());
}

}

class TestSolkaAutomatic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void finishedRecordingIsDownloadedAndProcessed();

private:
    TestEnv m_env;
};

void TestSolkaAutomatic::initTestCase()
{
    QVERIFY(m_env.isValid());
    VarnelHelper& helper = VarnelHelper::instance();
    helper.setSettingsScope("Varnel", "Varnel");
    Helper::instance().setSettingsScope("Varnel", "Varnel");
    QVERIFY(SettingsDefaults::applyEditionSettings(helper, QStringLiteral("SOLKA")));
    SettingsDefaults::setDefaultSettings(helper, helper.getAppCodeName());
    helper.setSetting("SOLKA/AutomaticMode", true);
    helper.setSetting("Interfaces/DeviceStateRefreshInterval", 500);
    helper.setSetting("ShowAllDeviceTypes", "true");
    helper.setSetting("Network/WifiReceiverActive", false);
    helper.setSetting("Network/WifiBridgeTcpPortData", 0);
    helper.setSetting("Network/WifiBridgeTcpPortHeartBeat", 0);
    helper.setSetting("Proximity/BeaconReceiverEnabled", false);
    helper.setSetting("Updater/UpdaterActive", false);
    helper.setSetting("Gui/GuiShowWelcomeScreen", false);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nvn.*.info=false"));
}

void TestSolkaAutomatic::finishedRecordingIsDownloadedAndProcessed()
{
    QTemporaryDir csvFolder;
    Varnel varnel;
    QVERIFY(varnel.isGuiLoaded());
    auto* setup = published<SetupController>(varnel, "setupController");
    auto* library = published<SolkaKitModel>(varnel, "kitModel");
    auto* kits = published<SolkaKitModel>(varnel, "kitInMeasurementModel");
    auto* processor = published<ProcessorController>(varnel, "processorController");
    auto* measurements = published<MeasurementController>(varnel, "measurementController");
    QVERIFY(setup && library && kits && processor && measurements);
    processor->setKitRunsSucceed(true);

    // The two sensors of the kit on pseudo-terminals, found by the USB scan.
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    varnel.interfaceManager()->setPortEnumerator(ports);
    SimulatedSensor hip;
    SimulatedSensor backpack;
    hip.values().serial = kHip;
    backpack.values().serial = kBackpack;
    PtyServer hipPort(&hip);
    PtyServer backpackPort(&backpack);
    QVERIFY(hipPort.open() && backpackPort.open());
    ports->add(hipPort.slavePath());
    ports->add(backpackPort.slavePath());
    varnel.interfaceManager()->scanUSB();
    DeviceManager* devices = varnel.deviceManager();
    QTRY_VERIFY_WITH_TIMEOUT(devices->isDeviceOnline(kHip) && devices->isDeviceOnline(kBackpack), 20000);
    // Battery readings drift as a real sensor's do.
    QTimer drift;
    connect(&drift, &QTimer::timeout, [&] {
        for (SimulatedSensor* sensor : { &hip, &backpack })
            sensor->values().batteryMilliVolt = sensor->values().batteryMilliVolt == 3950 ? 3951 : 3950;
    });
    drift.start(300);

    const QString id = library->createKitQML("Ann", Helper::toHex(kHip), Helper::toHex(kBackpack), "C0FFEE112233",
                                             "Belt", "t2");
    library->setDataByID(id, true, SolkaKitModel::SelectedRole);
    measurements->addMeasurementOnHost(kMeasurement);
    Measurement* measurement = measurements->getMeasurement(kMeasurement);
    QVERIFY(measurement);
    measurement->setMeasurementType(1);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    measurement->setStartTime(QDateTime::fromSecsSinceEpoch(now + 2));
    measurement->setStopTime(QDateTime::fromSecsSinceEpoch(now + 8));
    library->addSelectedKitsToMeasurement(Helper::toHex(kMeasurement));
    QVERIFY(kits->loadKitsForMeasurement(measurement));
    Kit* kit = kits->getKitById(Helper::hexToQuint64(id));
    QVERIFY(kit);
    QList<int> states;
    connect(kit, &Kit::kitStateChanged, [&states](int state) {
        if (states.isEmpty() || states.last() != state)
            states << state;
    });

    setup->setupSOLKA(measurement, false, false, true, false, false);
    QTRY_VERIFY_WITH_TIMEOUT(kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() == SolkaKit::STATE_PROCESSED, 60000);
    using K = SolkaKit;
    QCOMPARE(states, (QList<int> { K::STATE_INITIALIZED, K::STATE_RUNNING, K::STATE_STOPPED, K::STATE_UPLOADING,
                                   K::STATE_UPLOADED, K::STATE_PROCESSING, K::STATE_PROCESSED }));
    // Processed by this program's processor: not processed again.
    QTest::qWait(1500);
    QCOMPARE(states.size(), 7);

    for (SimulatedSensor* sensor : { &hip, &backpack }) {
        QCOMPARE(sensor->heldRecordings().size(), 1);
        const SimRecording& recording = sensor->heldRecordings().last();
        QCOMPARE(recording.measurementId, kMeasurement);
        QVERIFY(recording.durationSeconds >= 5);
        const QString csv = csvFolder.filePath(Helper::toHex(sensor->values().serial) + ".csv");
        QString error;
        QVERIFY2(recording.writeCsv(csv, &error), qPrintable(error));
        TrackList list(sensor->values().serial, kMeasurement);
        QVERIFY(list.loadFromDisk());
        // Every track holds the CSV's samples once. The host converts some tracks' values (the
        // acceleration by its range, the belt's as unsigned, the counts capped): those are compared
        // by their sample numbers, the others value for value.
        const CsvSamples expected = expectedFromCsv(csv, list, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(expected.size(), recording.tracks.size());
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            Track* track = list.getTrack(it.key());
            const QMap<uint, QList<double>> stored = trackSamples(track);
            QCOMPARE(storedSampleCount(track), stored.size());
            QCOMPARE(stored.keys(), it.value().keys());
            if (kStoredAsRecorded.contains(it.key()))
                QCOMPARE(stored, it.value());
        }
        list.deleteAllTracks();
    }
    drift.stop();

    // The core object tells the kits of the measurement about an aborted download.
    auto* upload = published<UploadController>(varnel, "uploadController");
    QVERIFY(upload);
    kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_UPLOADING);
    emit upload->uploadAborted(kBackpack, kMeasurement);
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_STOPPED));
    varnel.guiManager()->releaseScreens();
}

QTEST_MAIN(TestSolkaAutomatic)
#include "tst_solkaautomatic.moc"
