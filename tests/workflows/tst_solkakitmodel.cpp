// The SOLKA kit model: its roles, kit creation and copies, the kit state that follows the sensors
// through recording, download and processing in automatic mode, the repair of states a program stop
// left behind, and steps that failed are not started again on their own.
#include "chunkrecord.h"
#include "devicesmodel.h"
#include "editionkits.h"
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementrecord.h"
#include "movisordevice.h"
#include "solkakit.h"
#include "solkakitmodel.h"
#include "storagepaths.h"
#include "streamcheck.h"
#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include <memory>

namespace {

// The serials and the kit id must match the hexadecimal texts used below: "a1" and "b2" are the
// defaults of solkaKit(), and "51" is passed to resetKitProcessed().
constexpr quint64 kHip = 0xa1;
constexpr quint64 kBackpack = 0xb2;
constexpr quint64 kKit = 0x51;
// Serves both as the selectedApp setting and as the measurement type.
constexpr int kSolka = 1;
// The device states are kept as int to fit the int columns of the test tables; setSensors() casts
// them back to the enum.
constexpr int kNotConnected = MovisorDevice::STATE_NOT_CONNECTED;
constexpr int kIdle = MovisorDevice::STATE_IDLE;
constexpr int kWait = MovisorDevice::STATE_WAIT_RECORD;
constexpr int kRunning = MovisorDevice::STATE_RUNNING;

// Returns a kit on the heap without a parent, so the caller has to place it: KitRun holds its kit
// in a unique_ptr, the other tests pass theirs to addKit(). The state is not set, and the belt
// address is the same for all kits made here, which beltAssignment() relies on.
SolkaKit* solkaKit(quint64 id, const QString& name, const QString& hip = "a1", const QString& backpack = "b2")
{
    auto* kit = new SolkaKit(id);
    kit->setKitAttribute(SolkaKit::ATTR_KIT_NAME, name);
    kit->setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, hip);
    kit->setKitAttribute(SolkaKit::ATTR_BACKPACK_SERIAL, backpack);
    kit->setKitAttribute(SolkaKit::ATTR_HR_ADDRESS, "C0FFEE112233");
    return kit;
}

int stateOf(const Kit* kit)
{
    // An attribute that was never set reads as 0, the same number as the first state text, "Idle".
    return kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt();
}

// A SOLKA measurement of one kit (hip a1, backpack b2) shown by a kit-in-measurement model, with
// the two sensors in a devices model whose states the test sets. The stop time lies in the past
// unless asked otherwise.
struct KitRun
{
    // Builds the parts in the order they depend on each other: setting, measurement, folder,
    // sensors, kit copy, model. The model starts without kits; load() or loadIn() brings them in.
    // The version and the uploaded serials are there for the repair cases, which need records of
    // different ages and upload marks.
    explicit KitRun(bool automatic, bool stopPassed = true, qint64 version = 20190107,
                    const QList<qint64>& uploaded = {})
    {
        // Written before the model exists, so the model sees the value whether it reads it when
        // built or later.
        Helper::instance().setSetting("SOLKA/AutomaticMode", automatic);
        MeasurementRecord record;
        record.version = version;
        // The counter gives each run its own measurement id, 0x7b for the first. Track-list names
        // contain that id, so files left by one run are not taken for those of the next.
        record.id = 0x7a + quint64(++s_runs);
        record.measurementType = kSolka;
        record.uploadedDevices = uploaded;
        record.startTime = QDateTime::currentDateTimeUtc().addSecs(-3600);
        // One minute past or one hour ahead keeps the stop time on the same side of now however
        // slowly the test runs.
        record.stopTime = QDateTime::currentDateTimeUtc().addSecs(stopPassed ? -60 : 3600);
        // The measurement is filled by reading a serialized record and not through setters, so its
        // version and upload marks arrive as they would from a stored one.
        QDataStream stream(record.bytes());
        StreamCheck::prepare(stream);
        stream >> measurement;
        // The folder has to exist before writeTrackList() puts files into it.
        QDir().mkpath(measurement.dataFolder());
        for (quint64 serial : { kHip, kBackpack }) {
            auto* device = new MovisorDevice(serial, QString());
            devices.addDevice(device);
            // Both sensors start online and idle, so a test has to set just what differs from
            // that.
            device->setOnline(true);
            device->setState(MovisorDevice::STATE_IDLE);
        }
        // This kit is the source of the copy and dies at the end of the constructor. The tests
        // work on the copy, which belongs to the measurement's list.
        std::unique_ptr<SolkaKit> library(solkaKit(kKit, "Ann"));
        measurement.createKitForDevice(library.get());
        // The last argument makes this the model of kits inside a measurement. The library models
        // in the other tests leave it out, and readiness() shows the difference.
        model = std::make_unique<SolkaKitModel>(&devices, nullptr, true);
    }
    // The order matters: the model lets go of the kits and is destroyed before the kits are
    // deleted, so it never holds a pointer to a dead kit.
    ~KitRun()
    {
        // The pointers are copied first, because the kits must still be reachable for deletion if
        // clearing the model also empties the measurement's list.
        const QList<Storable*> copies = *measurement.getKitList();
        model->clearKitsInMeasurementList();
        model.reset();
        qDeleteAll(copies);
        // Carries out pending deleteLater() calls now, so that objects of this run do not live on
        // into the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Loads the measurement's kits into the model, repairing their states.
    Kit* load()
    {
        model->loadKitsForMeasurement(&measurement);
        return model->getKitById(kKit);
    }
    Kit* loadIn(int state)
    {
        // The state is set after loading because loading repairs it: a kit put into
        // STATE_UPLOADING beforehand would come out as STATE_STOPPED.
        Kit* kit = load();
        kit->setKitState(SolkaKit::ATTR_KIT_STATE, state);
        return kit;
    }
    // The hip changes first, so a model that follows the devices may see the new hip state beside
    // the old backpack state before both are in place. Going from idle and idle to wait and wait
    // passes through wait and idle.
    void setSensors(int hip, int backpack)
    {
        devices.getDeviceBySerial(kHip)->setState(MovisorDevice::DeviceState(hip));
        devices.getDeviceBySerial(kBackpack)->setState(MovisorDevice::DeviceState(backpack));
    }
    // The file name is built from measurement id and serial. The test cases vary whether the file
    // is there, not what it contains. Returns whether the writing succeeded.
    bool writeTrackList(quint64 serial)
    {
        return writeFile(measurement.dataFolder() + "/" + StoragePaths::trackListName(measurement.getId(), serial)
                                 + ".pwt",
                         "list");
    }
    // The data of the sensor are in the measurement: a track-list file and the upload mark.
    bool storeData(quint64 serial)
    {
        // The file comes before the mark, because marking the second sensor can move the kit on to
        // processing at once, and the data must be found by then.
        const bool written = writeTrackList(serial);
        measurement.setDeviceUploaded(serial);
        return written;
    }

    // Shared by all runs of the program and never reset, so no id comes up twice.
    static int s_runs;
    // The sensors and the measurement are declared before the model that uses them, so they are
    // also destroyed after it.
    DevicesModel devices;
    Measurement measurement;
    std::unique_ptr<SolkaKitModel> model;
};

int KitRun::s_runs = 0;

// The automatic-mode signals a model emits, in order.
struct Requests
{
    // The connections keep the address of this object, so it must not be copied or moved while the
    // model can still emit. What was emitted before it was built is not recorded.
    explicit Requests(SolkaKitModel* model)
    {
        QObject::connect(model, &KitModel::stopKit, [this](Kit*) { names << "stop"; });
        QObject::connect(model, &KitModel::startUploadKit, [this](qulonglong, Kit*) { names << "upload"; });
        QObject::connect(model, &KitModel::startProcessKit, [this](qulonglong, Kit*, int processor) {
            // The processor number is part of the entry, so a request for the wrong processor
            // fails the comparison.
            names << QStringLiteral("process %1").arg(processor);
        });
    }
    QStringList names;
};

}

// The tests build their own models and sensors, while the edition kits, selectedApp and the
// processor version source are global and set once in initTestCase(). Tests of the state changes
// use KitRun for a measurement with its kit and Requests for the signals. They reach the model in
// two ways: by calling updateKitStateFromDevices() or updateAllKitStates(), or by changing a
// sensor and letting the model follow.
class TestSolkaKitModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rolesAndRows();
    void stateTexts();
    void createSortAndEdit();
    void copiesIntoMeasurement();
    void readiness();
    void beltAssignment();
    void stateMachine_data();
    void stateMachine();
    void followsTheDevicesModel();
    void resetKitProcessed();
    void repair_data();
    void repair();
    void failedProcessingIsNotStartedAgain();
    void abortedDownloadIsNotStartedAgain();

private:
    TestEnv m_env;
};

void TestSolkaKitModel::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false"));
    EditionKits::install();
    Helper::instance().setSetting("selectedApp", kSolka);
    // Gives processor 1536 a fixed version. A kit in STATE_PROCESSED without a stored version then
    // counts as processed by an older one, until storeProcessorVersion(1536) is called on it.
    Kit::setProcessorVersionSource([](quint16 processor) { return processor == 1536 ? 1.011 : 0.0; });
}

void TestSolkaKitModel::cleanupTestCase()
{
    // The source is static in Kit, so it is taken out again when the tests are done.
    Kit::setProcessorVersionSource(nullptr);
}

void TestSolkaKitModel::rolesAndRows()
{
    DevicesModel devices;
    auto* hip = new MovisorDevice(kHip, QString());
    devices.addDevice(hip);
    // Voltage and online state are set before the model is built, so the model has to read the
    // values already there and cannot depend on change signals alone.
    hip->setBatteryVoltage(3900);
    hip->setOnline(true);
    SolkaKitModel model(&devices);
    // Attached before the kit is added, so the insertion is checked as well; violations of the
    // item model rules are reported as test failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The order counts: the names sit on consecutive role numbers from 257, which is Qt::UserRole
    // + 1. The 17 names fill 257 to 273.
    const QList<QByteArray> expected { "KitID", "KitName", "KitCurrentState", "KitHipDevice", "KitBackpackDevice",
                                       "KitHrAddress", "KitHrName", "KitHrType", "KitBackpackOnline",
                                       "KitHipOnline", "KitHipBattery", "KitBackpackBattery", "KitHipCharging",
                                       "KitBackpackCharging", "KitSelected", "REE", "KitStats" };
    const QHash<int, QByteArray> names = model.roleNames();
    // Comparing the sizes as well catches a role that is not in the list.
    QCOMPARE(names.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(names.value(257 + i), expected.at(i));

    SolkaKit* kit = solkaKit(0xd1, "Eve");
    kit->setKitAttribute(SolkaKit::ATTR_HR_NAME, "Belt 7");
    kit->setKitAttribute(SolkaKit::ATTR_HR_TYPE, "t2");
    kit->setKitAttribute(SolkaKit::ATTR_REE, "1650.5");
    // Stored as text here, but the role below has to deliver the number 6.
    kit->setKitAttribute(SolkaKit::ATTR_KIT_STATE, "6");
    model.addKit(kit);
    const QModelIndex row = model.index(0, 0);
    QCOMPARE(row.data(SolkaKitModel::KitIDRole), QVariant("d1"));
    QCOMPARE(row.data(SolkaKitModel::KitNameRole), QVariant("Eve"));
    QCOMPARE(row.data(SolkaKitModel::KitStateRole), QVariant(6));
    QCOMPARE(row.data(SolkaKitModel::HipDeviceRole), QVariant("a1"));
    QCOMPARE(row.data(SolkaKitModel::BackpackDeviceRole), QVariant("b2"));
    QCOMPARE(row.data(SolkaKitModel::HrAddressRole), QVariant("C0FFEE112233"));
    QCOMPARE(row.data(SolkaKitModel::HrNameRole), QVariant("Belt 7"));
    QCOMPARE(row.data(SolkaKitModel::HrTypeRole), QVariant("t2"));
    QCOMPARE(row.data(SolkaKitModel::HipOnlineRole), QVariant(true));
    // Compared with what the devices model reports and not with 3900, so the test holds whatever
    // form that role gives the voltage. Row 0 is the hip sensor, the sole device.
    QCOMPARE(row.data(SolkaKitModel::HipBatteryRole), devices.index(0, 0).data(DevicesModel::BatteryVoltageRole));
    QCOMPARE(row.data(SolkaKitModel::HipChargingRole), devices.index(0, 0).data(DevicesModel::IsChargingRole));
    // The backpack sensor is unknown to the devices model: false values.
    for (int role : { SolkaKitModel::BackpackOnlineRole, SolkaKitModel::BackpackBatteryRole,
                      SolkaKitModel::BackpackChargingRole })
        QCOMPARE(row.data(role), QVariant(false));
    QCOMPARE(row.data(SolkaKitModel::SelectedRole), QVariant(false));
    QCOMPARE(row.data(SolkaKitModel::RestingEnergyRole).toDouble(), 1650.5);
    // A kit without results yields three dashes, not an empty list.
    QCOMPARE(row.data(SolkaKitModel::KitStatsRole).toStringList(), (QStringList { "-", "-", "-" }));
    // 256 and 274 are the numbers just below the first and just above the last role.
    QVERIFY(!row.data(256).isValid());
    QVERIFY(!row.data(274).isValid());
    // The model has one row, so row 1 lies past the end and must give an invalid value.
    QVERIFY(!model.data(model.index(1, 0), SolkaKitModel::KitIDRole).isValid());
}

void TestSolkaKitModel::stateTexts()
{
    SolkaKitModel model;
    // The position in the list is the state number. The last entry stands at 8, the first number
    // past the known states.
    const QStringList texts { "Idle", "Initializing", "Running", "Stopped", "Downloaded", "Processed", "Downloading",
                              "Processing", "Unknown Kit State" };
    for (int state = 0; state < texts.size(); ++state)
        QCOMPARE(model.kitStateToString(state), texts.at(state));
    QCOMPARE(model.kitStateToString(-1), QString("Unknown Kit State"));
}

void TestSolkaKitModel::createSortAndEdit()
{
    SolkaKitModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The returned id is hexadecimal text. It names the file below Kits/ and has to be converted
    // before getKitById() can use it.
    const QString id = model.createKitQML("mia", "a1", "", "AABBCCDDEEFF", "Belt", "t2");
    QVERIFY(QFile::exists(m_env.storageRoot() + "Kits/" + id + ".pwk"));
    Kit* created = model.getKitById(Helper::hexToQuint64(id));
    // The empty backpack text adds no serial, so the list holds the hip alone.
    QCOMPARE(created->getDeviceSerials(), QList<quint64> { 0xa1 });
    QCOMPARE(stateOf(created), int(SolkaKit::STATE_CONFIGURED));
    QCOMPARE(created->getKitAttribute(SolkaKit::ATTR_HR_TYPE).toString(), QString("t2"));

    // Bad texts give a kit without those sensors, never a crash.
    const QString odd = model.createKitQML("", "zz", "-1", QString(5000, 'x'), "", "");
    QVERIFY(model.getKitById(Helper::hexToQuint64(odd))->getDeviceSerials().isEmpty());
    model.addKit(solkaKit(0x21, "Bob"));
    model.addKit(solkaKit(0x22, "anna"));
    model.addKit(solkaKit(0x23, "bob"));
    // Case is ignored. Before the call the newest kit stands first: bob, anna, Bob, the unnamed
    // one, mia. Sorting puts the empty name in front and leaves bob ahead of Bob.
    model.reorder();
    auto names = [&model] {
        QStringList list;
        for (int row = 0; row < model.rowCount(); ++row)
            list << model.index(row, 0).data(SolkaKitModel::KitNameRole).toString();
        return list;
    };
    // Equal names keep their order in the list, where the newest kit comes first.
    QCOMPARE(names(), (QStringList { "", "anna", "bob", "Bob", "mia" }));
    QCOMPARE(model.getKitAt(2)->getKitId(), quint64(0x23));
    // The id is hexadecimal text, so "21" is the kit named Bob. Its new name moves the row to the
    // end without another call of reorder().
    model.setDataByID("21", "Zed", SolkaKitModel::KitNameRole);
    QCOMPARE(names(), (QStringList { "", "anna", "bob", "mia", "Zed" }));
    model.setDataByID("22", "c3", SolkaKitModel::BackpackDeviceRole);
    model.setDataByID("22", "t9", SolkaKitModel::HrTypeRole);
    model.setDataByID("22", true, SolkaKitModel::SelectedRole);
    // The state cannot be set this way: the check at the end still finds 0, while the other three
    // edits take effect.
    model.setDataByID("22", 5, SolkaKitModel::KitStateRole);
    const Kit* anna = model.getKitById(0x22);
    QCOMPARE(anna->getKitAttribute(SolkaKit::ATTR_BACKPACK_SERIAL).toString(), QString("c3"));
    QCOMPARE(anna->getKitAttribute(SolkaKit::ATTR_HR_TYPE).toString(), QString("t9"));
    QVERIFY(anna->isSelected());
    QCOMPARE(stateOf(anna), 0);
}

void TestSolkaKitModel::copiesIntoMeasurement()
{
    MeasurementController measurements;
    // The number 0x9a here and the text "9a" below name the same measurement.
    measurements.addMeasurementOnHost(0x9a);
    Measurement* measurement = measurements.getMeasurement(0x9a);
    QVERIFY(measurement);
    measurement->setMeasurementType(kSolka);
    SolkaKitModel model(nullptr, &measurements);
    model.addKit(solkaKit(0x31, "Ann"));
    Kit* kit = model.getKitById(0x31);
    // The source is made processed to show that its copy does not take over the state but starts
    // as configured.
    kit->setKitAttribute(SolkaKit::ATTR_KIT_STATE, int(SolkaKit::STATE_PROCESSED));
    // Debug output was switched off in initTestCase(). The message expected further down must get
    // through, since ignoreMessage() fails the test if it never comes.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.Data.debug=true"));
    model.setKitSelected(kit, true);
    model.addSelectedKitsToMeasurement("9a");
    // Copying clears the selection, so the kit has to be selected again before the next attempt.
    QVERIFY(!kit->isSelected());
    QCOMPARE(measurement->getKitIds(), QList<quint64> { 0x31 });
    Kit* copy = qobject_cast<Kit*>(measurement->getKitList()->first());
    QVERIFY(copy != kit);
    QCOMPARE(stateOf(copy), int(SolkaKit::STATE_CONFIGURED));

    model.setKitSelected(kit, true);
    // The kit is already in the measurement: it is reported and deselected, but the list stays at
    // one entry.
    QTest::ignoreMessage(QtDebugMsg, "ERROR: kit already in measurment!!!");
    model.addSelectedKitsToMeasurement("9a");
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false"));
    QVERIFY(!kit->isSelected());
    QCOMPARE(measurement->getKitList()->size(), 1);
    // An unknown measurement changes nothing.
    model.setKitSelected(kit, true);
    model.addSelectedKitsToMeasurement("9b");
    QVERIFY(kit->isSelected());

    // Kits whose sensors are all online are copied, each once; every kit is deselected.
    DevicesModel devices;
    for (quint64 serial : { kHip, kBackpack, quint64(0xc3) }) {
        devices.addDevice(new MovisorDevice(serial, QString()));
        // Hip and 0xc3 are online, the backpack sensor is not. Kits that need b2 are therefore
        // left out.
        devices.getDeviceBySerial(serial)->setOnline(serial != kBackpack);
    }
    SolkaKitModel online(&devices, &measurements);
    online.addKit(solkaKit(0x31, "Ann"));
    online.addKit(solkaKit(0x32, "Bea", "c3", ""));
    online.addKit(solkaKit(0x33, "Cid", "a1", "b2"));
    online.addKit(solkaKit(0x34, "Dan", "a1", ""));
    online.setAllKitsSelected(true);
    online.addOnlineKitsToMeasurement(0x9a);
    // Ann (0x31) is there from the first part and is not added again. Bea needs c3 and Dan a1,
    // both online, so they are copied. Cid also needs b2 and is passed over.
    QCOMPARE(measurement->getKitIds(), (QList<quint64> { 0x31, 0x32, 0x34 }));
    for (int row = 0; row < online.getCount(); ++row)
        QVERIFY(!online.getKitAt(row)->isSelected());
    // An unknown id has to be survived here as well.
    online.addOnlineKitsToMeasurement(0x9b);
    // The copies are deleted by hand, and the list is then emptied so that the measurement keeps
    // no pointers to them.
    qDeleteAll(*measurement->getKitList());
    measurement->getKitList()->clear();
}

void TestSolkaKitModel::readiness()
{
    KitRun run(false);
    Kit* copy = run.loadIn(SolkaKit::STATE_CONFIGURED);
    // A second model on the same sensors, but for kits outside a measurement, so both kinds can be
    // compared under equal conditions.
    SolkaKitModel library(&run.devices);
    library.addKit(solkaKit(0x52, "Bea"));
    Kit* kit = library.getKitById(0x52);
    // KitRun already makes the sensors online and idle; the voltage is the last condition for
    // readiness. 3700 is enough and 3600, tried below, is not, so the limit lies between them.
    for (quint64 serial : { kHip, kBackpack })
        run.devices.getDeviceBySerial(serial)->setBatteryVoltage(3700);
    QVERIFY(library.isKitReady(kit));
    QVERIFY(run.model->isKitReady(copy));
    // In a measurement only a configured kit is ready.
    copy->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_INITIALIZED);
    QVERIFY(!run.model->isKitReady(copy));
    // The library model goes by the sensors, so starting the copy in the measurement does not
    // affect its own kit.
    QVERIFY(library.isKitReady(kit));
    // One weak sensor is enough to make the whole kit not ready, and the same holds below for one
    // that records or is offline.
    run.devices.getDeviceBySerial(kBackpack)->setBatteryVoltage(3600);
    QVERIFY(!library.isKitReady(kit));
    run.devices.getDeviceBySerial(kBackpack)->setBatteryVoltage(3700);
    run.setSensors(kIdle, kRunning);
    QVERIFY(!library.isKitReady(kit));
    run.setSensors(kIdle, kIdle);
    run.devices.getDeviceBySerial(kHip)->setOnline(false);
    QVERIFY(!library.isKitReady(kit));
    // A null kit is answered with false.
    QVERIFY(!library.isKitReady(nullptr));
}

void TestSolkaKitModel::beltAssignment()
{
    SolkaKitModel model;
    model.addKit(solkaKit(0x41, "Ann"));
    QVERIFY(model.isHrBeltAssigned("C0FFEE112233"));
    QVERIFY(!model.isHrBeltAssigned("C0FFEE112234"));
    // No belt has an empty address, so the empty text never counts as assigned.
    QVERIFY(!model.isHrBeltAssigned(""));
    // Through the queries the belt filter uses.
    const KitQueries& queries = model;
    QVERIFY(queries.isHrBeltAssigned("C0FFEE112233"));
}

void TestSolkaKitModel::stateMachine_data()
{
    // A row gives the kit's state, the states of its two sensors, automatic mode and whether the
    // stop time has passed, then the expected state and the signals of one update.
    QTest::addColumn<int>("kitState");
    QTest::addColumn<int>("hip");
    QTest::addColumn<int>("backpack");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("stopPassed");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("requests");
    using K = SolkaKit;
    const QStringList none;
    // Recording and waiting to record both count as started, provided the two sensors agree; the
    // mixed row stays where it is.
    QTest::newRow("initialized, all record") << int(K::STATE_INITIALIZED) << kRunning << kRunning << true << false << int(K::STATE_RUNNING) << none;
    QTest::newRow("initialized, all wait") << int(K::STATE_INITIALIZED) << kWait << kWait << false << false << int(K::STATE_RUNNING) << none;
    QTest::newRow("initialized, mixed") << int(K::STATE_INITIALIZED) << kRunning << kWait << true << false << int(K::STATE_INITIALIZED) << none;
    // Sensors that record do not move a kit that is merely configured; it has to be initialized
    // first.
    QTest::newRow("configured, all record") << int(K::STATE_CONFIGURED) << kRunning << kRunning << true << true << int(K::STATE_CONFIGURED) << none;
    // An update takes one step. Although automatic mode is on and the stop time has passed, the
    // kit goes to stopped and no download is requested yet.
    QTest::newRow("running, all idle") << int(K::STATE_RUNNING) << kIdle << kIdle << true << true << int(K::STATE_STOPPED) << none;
    // A sensor that is not connected or still starting up does not count as idle, so the kit is
    // not taken for stopped.
    QTest::newRow("running, hip not connected") << int(K::STATE_RUNNING) << kNotConnected << kIdle << false << true << int(K::STATE_RUNNING) << none;
    QTest::newRow("running, hip starting up") << int(K::STATE_RUNNING) << int(MovisorDevice::STATE_INIT) << kIdle << false << false << int(K::STATE_RUNNING) << none;
    // The request alone does not change the state. The kit stays running until its sensors are
    // idle.
    QTest::newRow("running past stop, automatic") << int(K::STATE_RUNNING) << kRunning << kIdle << true << true << int(K::STATE_RUNNING) << QStringList { "stop" };
    QTest::newRow("running past stop, by hand") << int(K::STATE_RUNNING) << kRunning << kIdle << false << true << int(K::STATE_RUNNING) << none;
    QTest::newRow("running before stop") << int(K::STATE_RUNNING) << kRunning << kRunning << true << false << int(K::STATE_RUNNING) << none;
    // The download needs all three: automatic mode, a stop time in the past and both sensors
    // connected. The rows below take away one at a time.
    QTest::newRow("stopped, automatic") << int(K::STATE_STOPPED) << kIdle << kIdle << true << true << int(K::STATE_UPLOADING) << QStringList { "upload" };
    QTest::newRow("stopped, by hand") << int(K::STATE_STOPPED) << kIdle << kIdle << false << true << int(K::STATE_STOPPED) << none;
    QTest::newRow("stopped before stop time") << int(K::STATE_STOPPED) << kIdle << kIdle << true << false << int(K::STATE_STOPPED) << none;
    QTest::newRow("stopped, backpack not connected") << int(K::STATE_STOPPED) << kIdle << kNotConnected << true << true << int(K::STATE_STOPPED) << none;
    QTest::newRow("uploading") << int(K::STATE_UPLOADING) << kIdle << kIdle << true << true << int(K::STATE_UPLOADING) << none;
    // Processing does not wait for the stop time, unlike the download: it starts here although
    // that time is still ahead.
    QTest::newRow("uploaded, automatic") << int(K::STATE_UPLOADED) << kIdle << kIdle << true << false << int(K::STATE_PROCESSING) << QStringList { "process 1536" };
    QTest::newRow("uploaded, by hand") << int(K::STATE_UPLOADED) << kIdle << kIdle << false << true << int(K::STATE_UPLOADED) << none;
    QTest::newRow("processing") << int(K::STATE_PROCESSING) << kIdle << kIdle << true << true << int(K::STATE_PROCESSING) << none;
    // Processed by an older processor: processed again, automatic mode or not.
    QTest::newRow("processed, older processor") << int(K::STATE_PROCESSED) << kIdle << kIdle << false << false << int(K::STATE_PROCESSING) << QStringList { "process 1536" };
}

void TestSolkaKitModel::stateMachine()
{
    QFETCH(int, kitState);
    QFETCH(int, hip);
    QFETCH(int, backpack);
    QFETCH(bool, automatic);
    QFETCH(bool, stopPassed);
    QFETCH(int, expected);
    QFETCH(QStringList, requests);
    KitRun run(automatic, stopPassed);
    // Confirms that the setting written by KitRun has reached the model, since the expected values
    // depend on it.
    QCOMPARE(run.model->isAutomaticMode(), automatic);
    Kit* kit = run.loadIn(kitState);
    run.setSensors(hip, backpack);
    // Attached after the sensors are set, so signals caused by those changes are not counted and
    // the list holds just those of the update below.
    Requests seen(run.model.get());
    run.model->updateKitStateFromDevices(kit);
    QCOMPARE(stateOf(kit), expected);
    QCOMPARE(seen.names, requests);

    // Processed by this program's processor: nothing more.
    kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_PROCESSED);
    // With the current version stored the same state leads nowhere, whereas the row for an older
    // processor goes back to processing.
    kit->storeProcessorVersion(1536);
    seen.names.clear();
    run.model->updateKitStateFromDevices(kit);
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_PROCESSED));
    QCOMPARE(seen.names, QStringList());
}

void TestSolkaKitModel::followsTheDevicesModel()
{
    KitRun run(true);
    Kit* kit = run.loadIn(SolkaKit::STATE_INITIALIZED);
    Requests seen(run.model.get());
    // No update is called from here. After the hip alone the pair is wait and idle, and with the
    // backpack both wait, which brings the kit to running.
    run.setSensors(kWait, kWait);
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_RUNNING));
    // One idle sensor beside an unconnected one is not enough to stop the kit.
    run.setSensors(kNotConnected, kIdle);
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_RUNNING));
    // Once all its sensors are idle the kit stops, and the next update starts its download.
    run.setSensors(kIdle, kIdle);
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_STOPPED));
    run.model->updateAllKitStates();
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_UPLOADING));
    // Just the end of the list is checked, because the stop time has passed and requests to stop
    // may have come while the kit was running.
    QVERIFY(seen.names.endsWith("upload"));
    QCOMPARE(run.model->getKitsProcessed(), uchar(0));
}

void TestSolkaKitModel::resetKitProcessed()
{
    // Automatic mode is off, so a kit that is set back stays at uploaded and is not processed
    // again at once.
    KitRun run(false);
    Kit* kit = run.loadIn(SolkaKit::STATE_UPLOADED);
    QSignalSpy changes(kit, &Kit::kitStateChanged);
    // The kit is not processed yet, so nothing may happen, not even a signal for an unchanged
    // state.
    run.model->resetKitProcessed("51");
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_UPLOADED));
    QCOMPARE(changes.count(), 0);
    kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_PROCESSED);
    QCOMPARE(run.model->getKitsProcessed(), uchar(1));
    // Text that is no hexadecimal id matches no kit and leaves the processed one alone.
    run.model->resetKitProcessed("zz");
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_PROCESSED));
    run.model->resetKitProcessed("51");
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_UPLOADED));
}

void TestSolkaKitModel::repair_data()
{
    QTest::addColumn<qint64>("version");
    QTest::addColumn<int>("state");
    // Sensors whose data files are there, and sensors marked downloaded.
    QTest::addColumn<QList<quint64>>("files");
    QTest::addColumn<QList<qint64>>("marked");
    QTest::addColumn<int>("expected");
    using K = SolkaKit;
    const QList<quint64> both { kHip, kBackpack };
    const QList<quint64> hipOnly { kHip };
    const QList<quint64> none;
    // The marks are qint64 because the measurement record stores the uploaded devices that way,
    // while serials are quint64 elsewhere.
    const QList<qint64> bothMarked { qint64(kHip), qint64(kBackpack) };
    const QList<qint64> noMarks;
    // 20170706 is the first version that is expected to carry upload marks. One below it, the
    // marks are derived from the files that are there, so the kit stays processed.
    QTest::newRow("old record gets upload marks") << qint64(20170705) << int(K::STATE_PROCESSED) << both << noMarks << int(K::STATE_PROCESSED);
    // From that version on files without marks do not count as downloaded, and the kit falls back
    // to stopped although both files exist.
    QTest::newRow("new record without marks") << qint64(20170706) << int(K::STATE_PROCESSED) << both << noMarks << int(K::STATE_STOPPED);
    // A download that was under way goes back to stopped, from where it can be started anew.
    QTest::newRow("uploading") << qint64(20190107) << int(K::STATE_UPLOADING) << none << noMarks << int(K::STATE_STOPPED);
    QTest::newRow("initialized") << qint64(20190107) << int(K::STATE_INITIALIZED) << none << noMarks << int(K::STATE_RUNNING);
    // Processing goes back to uploaded as long as the data of both sensors are there, so no new
    // download is needed.
    QTest::newRow("processing with data") << qint64(20190107) << int(K::STATE_PROCESSING) << both << bothMarked << int(K::STATE_UPLOADED);
    // One missing file is enough to send the whole kit back to stopped, even with both sensors
    // marked.
    QTest::newRow("processing, data missing") << qint64(20190107) << int(K::STATE_PROCESSING) << hipOnly << bothMarked << int(K::STATE_STOPPED);
    QTest::newRow("uploaded, data missing") << qint64(20190107) << int(K::STATE_UPLOADED) << none << bothMarked << int(K::STATE_STOPPED);
    QTest::newRow("processed with data") << qint64(20190107) << int(K::STATE_PROCESSED) << both << bothMarked << int(K::STATE_PROCESSED);
    QTest::newRow("stopped") << qint64(20190107) << int(K::STATE_STOPPED) << none << noMarks << int(K::STATE_STOPPED);
}

void TestSolkaKitModel::repair()
{
    QFETCH(qint64, version);
    QFETCH(int, state);
    QFETCH(QList<quint64>, files);
    QFETCH(QList<qint64>, marked);
    QFETCH(int, expected);
    KitRun run(false, true, version, marked);
    QCOMPARE(run.measurement.getFileVersion(), version);
    for (quint64 serial : files)
        QVERIFY(run.writeTrackList(serial));
    // Set on the copy before the model loads it, since the repair happens during loading. loadIn()
    // would set the state too late for that.
    qobject_cast<Kit*>(run.measurement.getKitList()->first())->setKitState(SolkaKit::ATTR_KIT_STATE, state);
    Kit* kit = run.load();
    QCOMPARE(stateOf(kit), expected);
    for (quint64 serial : { kHip, kBackpack }) {
        // A sensor counts as downloaded afterwards if its file exists and it was marked or the
        // record is old. With the hip file alone and both marked, the hip keeps its mark and the
        // backpack loses it.
        const bool marks = marked.contains(qint64(serial)) || version < 20170706;
        QCOMPARE(run.measurement.isDeviceUploaded(serial), files.contains(serial) && marks);
    }
}

void TestSolkaKitModel::failedProcessingIsNotStartedAgain()
{
    KitRun run(true);
    Kit* kit = run.loadIn(SolkaKit::STATE_UPLOADED);
    // The processor: the kit's state follows the outcome once the run has finished.
    bool succeeds = false;
    QObject::connect(run.model.get(), &KitModel::startProcessKit, run.model.get(), [&succeeds](qulonglong, Kit* k, int) {
        // Queued, so the outcome arrives after the model has finished the update that sent the
        // request, not in the middle of it. The inner lambda takes its own copy of succeeds, the
        // value at the time of the request. With the kit as context the call is dropped if the kit
        // is gone.
        QMetaObject::invokeMethod(k, [k, succeeds] {
            k->setKitState(SolkaKit::ATTR_KIT_STATE, succeeds ? SolkaKit::STATE_PROCESSED : SolkaKit::STATE_UPLOADED);
        }, Qt::QueuedConnection);
    });
    Requests seen(run.model.get());
    // Changing the backpack back and forth gives the model reasons to update; the start comes from
    // there and not from a direct call.
    run.setSensors(kIdle, kRunning);
    run.setSensors(kIdle, kIdle);
    // The failure is delivered through the event loop, so the state has to be waited for.
    QTRY_COMPARE(stateOf(kit), int(SolkaKit::STATE_UPLOADED));
    // Several updates, but one request: a kit that is being processed is not started a second
    // time.
    QCOMPARE(seen.names, QStringList { "process 1536" });
    // Device updates no longer start it.
    run.setSensors(kIdle, kRunning);
    run.setSensors(kIdle, kIdle);
    // An uploaded kit in automatic mode would normally be started by such an update. After the
    // failure it stays where it is.
    run.model->updateAllKitStates();
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_UPLOADED));
    QCOMPARE(seen.names.size(), 1);
    // Asked for by the user, it runs again, and once processed the mark is gone.
    succeeds = true;
    // resetKitProcessed() acts on processed kits alone, as its own test shows, so the kit is put
    // into that state first.
    kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_PROCESSED);
    run.model->resetKitProcessed("51");
    QTRY_COMPARE(stateOf(kit), int(SolkaKit::STATE_PROCESSED));
    // One request from before the failure and one from the reset.
    QCOMPARE(seen.names.size(), 2);
}

void TestSolkaKitModel::abortedDownloadIsNotStartedAgain()
{
    KitRun run(true);
    Kit* kit = run.loadIn(SolkaKit::STATE_STOPPED);
    Requests seen(run.model.get());
    // Automatic mode, a stop time in the past and idle sensors: this single update starts the
    // download.
    run.model->updateKitStateFromDevices(kit);
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_UPLOADING));
    // Another measurement's abort, and another sensor's, change nothing.
    run.model->uploadAborted(kHip, run.measurement.getId() + 1);
    run.model->uploadAborted(0xc3, run.measurement.getId());
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_UPLOADING));
    // The abort of one sensor takes the whole kit back to stopped.
    run.model->uploadAborted(kHip, run.measurement.getId());
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_STOPPED));
    run.setSensors(kIdle, kRunning);
    run.setSensors(kIdle, kIdle);
    // The conditions that started the first download hold again, yet the list below still has a
    // single upload.
    run.model->updateAllKitStates();
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_STOPPED));
    QCOMPARE(seen.names, QStringList { "upload" });
    // A download by hand succeeds: the kit goes on to processing.
    QVERIFY(run.storeData(kHip));
    // One sensor of two is not enough: the kit waits until the data of both are stored.
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_STOPPED));
    QVERIFY(run.storeData(kBackpack));
    // The second mark completes the data, and the model goes straight on to processing without an
    // update being called. The earlier abort blocks the repeated download but not this step.
    QCOMPARE(stateOf(kit), int(SolkaKit::STATE_PROCESSING));
    QCOMPARE(seen.names, (QStringList { "upload", "process 1536" }));
}

// Creates the application object whose event loop delivers the queued outcome in the processing
// test.
QTEST_MAIN(TestSolkaKitModel)
#include "tst_solkakitmodel.moc"
