// Automatic mode of the SOLKA edition end to end on the core object: a kit of two simulated sensors
// is set up for a recording window a few seconds ahead, records on its own, and is stopped,
// downloaded and processed without anybody asking; the stored data equal what the sensors recorded.
#include "devicemanager.h"
#include "guimanager.h"
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "processorcontroller.h"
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
#include "usbhost.h"
#include "varnel.h"
#include "varnelhelper.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QtTest>

namespace {

// Each row has sensors, a kit and a measurement of its own.
constexpr quint64 kHip = 0x5C01;
constexpr quint64 kBackpack = 0x5C02;
constexpr quint64 kMeasurement = 0x5C5C0001;
constexpr quint64 kRowStep = 0x10;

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
    void finishedRecordingIsDownloadedAndProcessed_data();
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

void TestSolkaAutomatic::finishedRecordingIsDownloadedAndProcessed_data()
{
    // Without raw data the sensors hold the acceleration tracks invisible: announced, never sent.
    QTest::addColumn<bool>("rawData");
    QTest::addColumn<QList<int>>("hipTracks");
    QTest::newRow("counts, steps and belt") << false << QList<int> { 32970, 32973, 1552, 1553 };
    QTest::newRow("with raw acceleration") << true << QList<int> { 272, 273, 274, 32970, 32973, 1552, 1553 };
}

void TestSolkaAutomatic::finishedRecordingIsDownloadedAndProcessed()
{
    QFETCH(bool, rawData);
    QFETCH(QList<int>, hipTracks);
    const quint64 step = rawData ? kRowStep : 0;
    const quint64 hipSerial = kHip + step;
    const quint64 backpackSerial = kBackpack + step;
    const quint64 measurementId = kMeasurement + step;
    QTemporaryDir csvFolder;
    Varnel varnel;
    QVERIFY(varnel.isGuiLoaded());
    auto* setup = published<SetupController>(varnel, "setupController");
    auto* library = published<SolkaKitModel>(varnel, "kitModel");
    auto* kits = published<SolkaKitModel>(varnel, "kitInMeasurementModel");
    auto* processor = published<ProcessorController>(varnel, "processorController");
    auto* measurements = published<MeasurementController>(varnel, "measurementController");
    QVERIFY(setup && library && kits && processor && measurements);

    // The two sensors of the kit on pseudo-terminals, found by the USB scan.
    InterfaceManagerPC& links = *varnel.interfaceManager();
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    links.setPortEnumerator(ports);
    SimulatedSensor hip;
    SimulatedSensor backpack;
    hip.values().serial = hipSerial;
    backpack.values().serial = backpackSerial;
    PtyServer hipPort(&hip);
    PtyServer backpackPort(&backpack);
    QVERIFY(offerToScan(hipPort, *ports, links) && offerToScan(backpackPort, *ports, links));
    DeviceManager* devices = varnel.deviceManager();
    QTRY_VERIFY_WITH_TIMEOUT(devices->isDeviceOnline(hipSerial) && devices->isDeviceOnline(backpackSerial), 20000);
    // The hip's firmware decides whether it records RR intervals.
    QTRY_COMPARE_WITH_TIMEOUT(devices->getDeviceBySerial(hipSerial)->getFirmware(),
                              QString::fromLatin1(hip.values().firmware), 20000);
    // Battery readings drift as a real sensor's do.
    QTimer drift;
    connect(&drift, &QTimer::timeout, [&] {
        for (SimulatedSensor* sensor : { &hip, &backpack })
            sensor->values().batteryMilliVolt = sensor->values().batteryMilliVolt == 3950 ? 3951 : 3950;
    });
    drift.start(300);

    const QString id = library->createKitQML(QTest::currentDataTag(), Helper::toHex(hipSerial),
                                             Helper::toHex(backpackSerial), "C0FFEE112233", "Belt", "t2");
    library->setDataByID(id, true, SolkaKitModel::SelectedRole);
    measurements->addMeasurementOnHost(measurementId);
    Measurement* measurement = measurements->getMeasurement(measurementId);
    QVERIFY(measurement);
    measurement->setMeasurementType(1);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    measurement->setStartTime(QDateTime::fromSecsSinceEpoch(now + 2));
    measurement->setStopTime(QDateTime::fromSecsSinceEpoch(now + 8));
    library->addSelectedKitsToMeasurement(Helper::toHex(measurementId));
    QVERIFY(kits->loadKitsForMeasurement(measurement));
    Kit* kit = kits->getKitById(Helper::hexToQuint64(id));
    QVERIFY(kit);
    QList<int> states;
    connect(kit, &Kit::kitStateChanged, [&states](int state) {
        if (states.isEmpty() || states.last() != state)
            states << state;
    });

    setup->setupSOLKA(measurement, false, false, true, rawData, false);
    QTRY_VERIFY_WITH_TIMEOUT(kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() == SolkaKit::STATE_PROCESSED, 60000);
    using K = SolkaKit;
    QCOMPARE(states, (QList<int> { K::STATE_INITIALIZED, K::STATE_RUNNING, K::STATE_STOPPED, K::STATE_UPLOADING,
                                   K::STATE_UPLOADED, K::STATE_PROCESSING, K::STATE_PROCESSED }));
    // Processed by this program's processor: not processed again.
    // A check that no state follows meanwhile: a fixed while is right here.
    QTest::qWait(1500);
    QCOMPARE(states.size(), 7);

    for (SimulatedSensor* sensor : { &hip, &backpack }) {
        QCOMPARE(sensor->heldRecordings().size(), 1);
        const SimRecording& recording = sensor->heldRecordings().last();
        QCOMPARE(recording.measurementId, measurementId);
        // A loaded machine may set the sensors up after the planned start: they record from then on.
        QVERIFY(recording.durationSeconds >= 1);
        const QString csv = csvFolder.filePath(Helper::toHex(sensor->values().serial) + ".csv");
        QString error;
        QVERIFY2(recording.writeCsv(csv, &error), qPrintable(error));
        TrackList list(sensor->values().serial, measurementId);
        QVERIFY(list.loadFromDisk());
        // Every track the sensor sent holds the CSV's values once; besides those only the processing's
        // results are stored (derived tracks, and an empty belt track where no belt sent a rate).
        QList<int> sent = sensor == &hip ? hipTracks : hipTracks.mid(0, hipTracks.size() - 2);
        std::sort(sent.begin(), sent.end());
        QList<int> stored;
        for (Track* track : list.getTracks()) {
            const int id = track->getTrackId();
            if (sent.contains(id))
                stored << id;
            else
                QVERIFY2(id >= 0x8000 || track->getNumberOfSamples() == 0, qPrintable(QString::number(id)));
        }
        std::sort(stored.begin(), stored.end());
        QCOMPARE(stored, sent);
        QVERIFY2(matchesCsvOnce(list, csv, recording.sentTracks(), &error), qPrintable(error));
        list.deleteAllTracks();
    }
    drift.stop();

    // The core object tells the kits of the measurement about an aborted download.
    auto* upload = published<UploadController>(varnel, "uploadController");
    QVERIFY(upload);
    kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_UPLOADING);
    emit upload->uploadAborted(backpackSerial, measurementId);
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_STOPPED));
    // The next row's kit is measured alone.
    library->setDataByID(id, false, SolkaKitModel::SelectedRole);
    varnel.guiManager()->releaseScreens();
}

QTEST_MAIN(TestSolkaAutomatic)
#include "tst_solkaautomatic.moc"
