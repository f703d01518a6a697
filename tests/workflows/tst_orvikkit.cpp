/*
 * Checks how ORVIK kits store, copy and mirror their sensors, using hand-built binary records and
 * live device objects without any hardware. Records are written to the kits folder and loaded
 * through a prototype kit, which hands over the loaded kit by signal. Other tests add live sensors
 * to a kit, which keeps copies of its own, and then change the sensors to see the values arrive
 * through the kit model. The tests share one storage root, so they use different kit ids where
 * files matter, and deferred deletes are flushed after each test.
 */
#include "bytebuilder.h"
#include "chunkrecord.h"
#include "devicesmodel.h"
#include "editionkits.h"
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "movisordevice.h"
#include "orvikkit.h"
#include "orvikkitmodel.h"
#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QPointer>

#include <QtTest>

#include <memory>

namespace {

// One current sensor record as its own writer puts it.
QByteArray sensorRecord(quint64 serial, const QString& label, qint8 position)
{
    // The order and width of the fields are the file format itself. The round trip compares whole
    // files, so a field added or moved in the writer has to be changed here too.
    return ByteBuilder().i64(20190107).i64(qint64(serial)).str("0012f3ab12cd").str("-").str("200101120000G3MB")
            .str("please recycle").str(label).str("-").str("-").i64(0).i64(0).i8(position)
            .f64(0).f64(0).f64(0).i8(0).i8(0).i64(2458485).u32(3600000).i8(1).data();
}

// An ORVIK kit record of kit 0x5a in state 1 holding the sensor records.
QByteArray kitRecord(quint32 count, const QList<QByteArray>& sensors)
{
    // The count is written as given and not taken from the list, so a record can claim more
    // sensors than it holds.
    ByteBuilder bytes;
    // The attributes are a map with one entry, key 0 with the integer 1, which the round trip
    // reads back as the kit state. The sensor count follows directly after the map.
    bytes.i64(20190107).i64(0x5a).u32(1).str("KitsMap").variant(ByteBuilder::VarMap).u32(1).str("0")
            .variant(ByteBuilder::VarInt).i32(1).u32(count);
    for (const QByteArray& sensor : sensors)
        bytes.raw(sensor);
    return bytes.data();
}

// Flushes deferred deletes (the kits' devices models).
void flushDeletes()
{
    // deleteLater() takes effect when its event is delivered. A test function does not return to
    // an event loop in between, so the events are sent here, for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}

// ORVIK kits: their records with the sensor copies, the copies shared with clones and kept out of
// the sensors' own files, and the kit model's order, state rule, mirroring and sensor count.
class TestOrvikKit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void recordRoundTripsByteForByte();
    void refusedRecords_data();
    void refusedRecords();
    void addDeviceKeepsOrderAndSkipsKnownSerials();
    void sensorFilesUntouchedByCopies();
    void copiesOutliveEitherKit();
    void removingThroughTheKitModelErasesNothing();
    void rolesAndOrder();
    void stateRule_data();
    void stateRule();
    void liveValuesReachLibraryKitAndClone();
    void devicesCountFollowsTheKits();

private:
    QString devicesFolder() const { return m_env.storageRoot() + "Devices/"; }
    TestEnv m_env;
};

void TestOrvikKit::initTestCase()
{
    QVERIFY(m_env.isValid());
    // Warnings are left on, unlike debug and info: refusedRecords() expects one, and
    // QTest::ignoreMessage fails a test whose message never comes.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
    EditionKits::install();
    Helper::instance().setSetting("selectedApp", 0);
}

// Runs after each test, failed ones included, so pending deletes do not reach into the next one.
void TestOrvikKit::cleanup()
{
    flushDeletes();
}

void TestOrvikKit::recordRoundTripsByteForByte()
{
    // The higher serial comes first on purpose of the check below: a kit that sorted its sensors
    // by serial would give a1, b2 and fail both the order and the byte comparison.
    const QByteArray bytes = kitRecord(2, { sensorRecord(0xb2, "Second", 1), sensorRecord(0xa1, "First", 1) });
    const QString path = m_env.storageRoot() + "Kits/5a.pwok";
    QVERIFY(writeFile(path, bytes));
    // Clears any entry left for this serial, so the lookup after loading shows what this load did.
    Helper::removeDeviceInfo(0xb2);
    OrvikKit prototype;
    QSignalSpy announced(&prototype, &Kit::loadedKitFromDisk);
    // The prototype does not become the loaded kit. It announces a separate one through
    // loadedKitFromDisk, and the test takes ownership of that object.
    QVERIFY(prototype.load(path, false));
    QCOMPARE(announced.count(), 1);
    std::unique_ptr<OrvikKit> kit(qobject_cast<OrvikKit*>(announced.first().first().value<Kit*>()));
    QVERIFY(kit);
    QCOMPARE(kit->getKitId(), quint64(0x5a));
    QCOMPARE(kit->getId(), quint64(0x5a));
    QCOMPARE(kit->getKitAttribute(OrvikKit::ATTR_KIT_STATE).toInt(), 1);
    QCOMPARE(kit->getDeviceSerials(), (QList<quint64> { 0xb2, 0xa1 }));
    QCOMPARE(kit->getDeviceBySerial(0xa1)->getDeviceLabel(), QString("First"));
    // A kit's copy never stands in for a live sensor in the parsers' map.
    QVERIFY(!Helper::deviceInfo(0xb2, nullptr, nullptr));

    // With the old file gone, the bytes read back can only come from saveToDisk().
    QVERIFY(QFile::remove(path));
    QVERIFY(kit->saveToDisk());
    QCOMPARE(readFile(path), bytes);
}

// Each row breaks the record at a different stage of reading: the attributes, the sensor count, or
// a sensor record.
void TestOrvikKit::refusedRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray whole = sensorRecord(0xa1, "First", 1);
    // Claims 4294967295 sensors and holds one. The reader has to stop at the end of the data
    // instead of looping or reserving memory by the count.
    QTest::newRow("sensor count of 0xFFFFFFFF") << kitRecord(0xFFFFFFFFu, { whole });
    QTest::newRow("more sensors than records") << kitRecord(3, { whole, whole });
    QTest::newRow("second sensor cut in the middle") << kitRecord(2, { whole, whole.left(40) });
    // The two 64-bit numbers and the 32-bit one take 20 bytes, so the cut comes 10 bytes into the
    // attributes.
    QTest::newRow("attributes cut short") << kitRecord(0, {}).left(30);
    QTest::newRow("corrupt sensor record") << kitRecord(1, { ByteBuilder().i64(0).i64(0).str("").str("").data() });
}

// A refused record must leave no trace: load() returns false, no kit is announced and the
// prototype holds no devices, not even the intact ones read before the fault.
void TestOrvikKit::refusedRecords()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_env.storageRoot() + "Kits/5b.pwok";
    QVERIFY(writeFile(path, bytes));
    OrvikKit prototype;
    QSignalSpy announced(&prototype, &Kit::loadedKitFromDisk);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load data file"));
    QElapsedTimer reading;
    reading.start();
    QVERIFY(!prototype.load(path, false));
    // The time limit catches a reader that still refuses the huge count but first works its way
    // through it. On failure the elapsed milliseconds are printed.
    QVERIFY2(reading.elapsed() < 100, qPrintable(QString::number(reading.elapsed())));
    QCOMPARE(announced.count(), 0);
    QVERIFY(prototype.getDevices().isEmpty());
}

void TestOrvikKit::addDeviceKeepsOrderAndSkipsKnownSerials()
{
    MovisorDevice first(0xc1, QString());
    MovisorDevice second(0xc2, QString());
    // A different object with the serial of the first: the kit must recognise a known sensor by
    // serial, not by pointer.
    MovisorDevice again(0xc1, QString());
    OrvikKit kit(0x60);
    QSignalSpy saved(&kit, &Storable::persistentChanged);
    kit.addDevice(&second, MovisorDevice::HUMAN_POS_LEFT_HAND);
    kit.addDevice(&first, MovisorDevice::HUMAN_POS_LEFT_HAND);
    kit.addDevice(&again, MovisorDevice::HUMAN_POS_LEFT_HAND);
    QCOMPARE(kit.getDeviceSerials(), (QList<quint64> { 0xc2, 0xc1 }));
    // Three calls but two signals, since the repeated serial changes nothing and so asks for no
    // save.
    QCOMPARE(saved.count(), 2);
    QVERIFY(kit.getDeviceBySerial(0xc1) != &first);
    QCOMPARE(kit.getDeviceBySerial(0xc1)->getDevicePosition(), uchar(MovisorDevice::HUMAN_POS_LEFT_HAND));
    // The text has to match the logged message exactly, spelling included, and be registered
    // before the call that logs it.
    QTest::ignoreMessage(QtCriticalMsg, "Device with id ff not found, returing NULL");
    QVERIFY(!kit.getDeviceBySerial(0xff));

    auto* model = qobject_cast<DevicesModel*>(kit.getDevicesModel());
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 2);
    // Serials appear as hexadecimal text without a prefix, in the order of adding and not sorted.
    QCOMPARE(model->index(0, 0).data(DevicesModel::DeviceSerialRole).toString(), QString("c2"));
    QCOMPARE(model->index(1, 0).data(DevicesModel::DeviceSerialRole).toString(), QString("c1"));
    QCOMPARE(kit.getLabel(), QString("ORVIK Kit"));
    // The test never saves the kit itself, so adding devices is enough to write the file, named
    // after the hexadecimal id.
    QVERIFY(QFile::exists(m_env.storageRoot() + "Kits/60.pwok"));
}

void TestOrvikKit::sensorFilesUntouchedByCopies()
{
    DevicesModel devices;
    auto* live = new MovisorDevice(0xd1, "0012f3ab12cd");
    devices.addDevice(live);
    QVERIFY(live->saveToDisk());
    const QString file = live->getAbsoluteFileName();
    const QByteArray before = readFile(file);
    QVERIFY(!before.isEmpty());
    // The folder listing is kept as well as the file's content, to catch a copy saved under a name
    // of its own.
    const QStringList files = QDir(devicesFolder()).entryList(QDir::Files);

    OrvikKitModel model(&devices);
    auto* kit = new OrvikKit(0x61);
    // The copy gets a position, which must not find its way into the live sensor's file.
    kit->addDevice(live, MovisorDevice::HUMAN_POS_LEFT_HAND);
    QCOMPARE(readFile(file), before);
    model.addKit(kit);

    live->setState(MovisorDevice::STATE_RUNNING);
    live->setDeviceFeatures(0x5);
    // Read again because the live sensor may save its own changes. Taken before
    // updateAllDevices(), it leaves the mirroring as the one step that could alter the file
    // afterwards.
    const QByteArray running = readFile(file);
    model.updateAllDevices();
    QCOMPARE(kit->getDeviceBySerial(0xd1)->getDeviceState(), MovisorDevice::STATE_RUNNING);
    QCOMPARE(kit->getDeviceBySerial(0xd1)->getDeviceFeatures(), quint64(0x5));
    QCOMPARE(readFile(file), running);
    QCOMPARE(QDir(devicesFolder()).entryList(QDir::Files), files);
}

void TestOrvikKit::copiesOutliveEitherKit()
{
    MovisorDevice live(0xe1, QString());
    auto* library = new OrvikKit(0x62);
    library->addDevice(&live, MovisorDevice::HUMAN_POS_LEFT_HAND);
    // A QPointer turns null when its object is destroyed, so the test can ask whether the copy
    // still lives without touching freed memory.
    QPointer<MovisorDevice> copy = library->getDeviceBySerial(0xe1);
    QPointer<QObject> libraryModel = library->getDevicesModel();
    OrvikKit* clone = OrvikKit::clone(library);
    QCOMPARE(clone->getKitId(), quint64(0x62));
    // Compares pointers: the clone shares the copy with the library kit and does not make a second
    // one.
    QCOMPARE(clone->getDeviceBySerial(0xe1), copy.data());

    delete library;
    // The kit's devices model is deleted later, not with the kit, so it is gone only after the
    // flush.
    flushDeletes();
    QVERIFY(!libraryModel);
    QVERIFY(copy);
    QCOMPARE(clone->getDeviceSerials(), QList<quint64> { 0xe1 });
    QCOMPARE(qobject_cast<DevicesModel*>(clone->getDevicesModel())->rowCount(), 1);
    // The clone was the last holder, so the copy has to go with it at once; there is no flush
    // before the check.
    delete clone;
    QVERIFY(!copy);
}

// Removing a row from a kit's devices model must drop the copy from the kit but leave the live
// sensor's file on disk.
void TestOrvikKit::removingThroughTheKitModelErasesNothing()
{
    auto* live = new MovisorDevice(0xf1, "0012f3ab12ce");
    DevicesModel devices;
    devices.addDevice(live);
    QVERIFY(live->saveToDisk());
    OrvikKit kit(0x63);
    kit.addDevice(live, MovisorDevice::HUMAN_POS_LEFT_HAND);
    auto* model = qobject_cast<DevicesModel*>(kit.getDevicesModel());
    QSignalSpy changed(&kit, &OrvikKit::devicesChanged);
    QVERIFY(model->removeRow(0));
    QVERIFY(QFile::exists(live->getAbsoluteFileName()));
    QVERIFY(kit.getDeviceSerials().isEmpty());
    QVERIFY(changed.count() >= 1);
}

void TestOrvikKit::rolesAndOrder()
{
    OrvikKitModel model;
    // Checks the model's signals and indexes on each change below and reports a breach as a test
    // failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QHash<int, QByteArray> names { { 257, "KitID" }, { 258, "KitSelected" }, { 259, "SensorRange" } };
    QCOMPARE(model.roleNames(), names);
    QCOMPARE(model.getFirstKitID(), QString("0"));
    for (quint64 id : { 0xa1, 0x9f, 0x10, 0x9 })
        model.addKit(new OrvikKit(id));
    model.reorder();
    // The ids are ordered as text, not as numbers: 10 comes before 9 although 0x10 is larger.
    QCOMPARE(model.getKitIDs(), (QStringList { "10", "9", "9f", "a1" }));
    QCOMPARE(model.getFirstKitID(), QString("10"));

    model.setData(2, true, OrvikKitModel::SelectedRole);
    model.setData(2, 3, OrvikKitModel::RangeConfig);
    // There are four rows, so row 9 does not exist; the call must be ignored without harm to the
    // others.
    model.setData(9, true, OrvikKitModel::SelectedRole);
    const QModelIndex row = model.index(2, 0);
    QCOMPARE(row.data(OrvikKitModel::KitIDRole), QVariant("9f"));
    QCOMPARE(row.data(OrvikKitModel::SelectedRole), QVariant(true));
    QCOMPARE(row.data(OrvikKitModel::RangeConfig), QVariant(3));
    QVERIFY(!row.data(260).isValid());
    QVERIFY(!model.data(model.index(4, 0), OrvikKitModel::KitIDRole).isValid());
    for (int state = 0; state <= 4; ++state)
        QCOMPARE(model.kitStateToString(state), QString("Unknown Kit State"));
    // The kit exists, but this model was built without a measurement controller, so there is
    // nothing to add it to and the result is empty.
    QCOMPARE(model.addKitToMeasurement("9f", "77"), QString());
}

// The kit moves on when both sensors agree: from 0 to 1 if both run or both wait, from 1 to 2 if
// both are idle or both low on battery. A mixed pair leaves the state alone, and state 3 does not
// fall back to 2.
void TestOrvikKit::stateRule_data()
{
    QTest::addColumn<int>("kitState");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("expected");
    const int idle = MovisorDevice::STATE_IDLE;
    const int wait = MovisorDevice::STATE_WAIT_RECORD;
    const int running = MovisorDevice::STATE_RUNNING;
    const int low = MovisorDevice::STATE_LOW_BATTERY;
    QTest::newRow("all running") << 0 << running << running << 1;
    QTest::newRow("all waiting") << 0 << wait << wait << 1;
    QTest::newRow("half running, half waiting") << 0 << running << wait << 0;
    QTest::newRow("all idle stops") << 1 << idle << idle << 2;
    QTest::newRow("all low battery stops") << 1 << low << low << 2;
    QTest::newRow("idle and low battery") << 1 << idle << low << 1;
    QTest::newRow("uploaded stays") << 3 << idle << idle << 3;
}

void TestOrvikKit::stateRule()
{
    QFETCH(int, kitState);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, expected);
    DevicesModel devices;
    auto* a = new MovisorDevice(0xa1, QString());
    auto* b = new MovisorDevice(0xb2, QString());
    devices.addDevice(a);
    devices.addDevice(b);
    OrvikKitModel model(&devices);
    auto* kit = new OrvikKit(0x64);
    kit->addDevice(a, 1);
    kit->addDevice(b, 1);
    kit->setKitAttribute(OrvikKit::ATTR_KIT_STATE, kitState);
    // The kit has to be in the model before the sensors change, as the state changes below are
    // what drive the rule.
    model.addKit(kit);
    // After this call the second sensor is still in its initial state; the expected value holds
    // for the pair, after both calls.
    a->setState(MovisorDevice::DeviceState(first));
    b->setState(MovisorDevice::DeviceState(second));
    QCOMPARE(kit->getKitAttribute(OrvikKit::ATTR_KIT_STATE).toInt(), expected);
    // The copies show the sensors' states.
    QCOMPARE(int(kit->getDeviceBySerial(0xb2)->getDeviceState()), second);
}

void TestOrvikKit::liveValuesReachLibraryKitAndClone()
{
    DevicesModel devices;
    auto* live = new MovisorDevice(0xa7, QString());
    devices.addDevice(live);
    live->setOnline(true);
    MeasurementController measurements;
    auto* measurement = new Measurement(nullptr, 0x6e);
    measurement->setMeasurementType(0);
    measurements.addMeasurementOnHostToList(measurement);
    OrvikKitModel library(&devices, &measurements);
    auto* kit = new OrvikKit(0x65);
    kit->addDevice(live, 1);
    library.addKit(kit);
    // Success returns the kit's id. Adding the same kit again, or one the library does not hold
    // such as 66, returns an empty string.
    QCOMPARE(library.addKitToMeasurement("65", "6e"), QString("65"));
    QCOMPARE(library.addKitToMeasurement("65", "6e"), QString());
    QCOMPARE(library.addKitToMeasurement("66", "6e"), QString());
    auto* clone = qobject_cast<OrvikKit*>(measurement->getKitList()->first());
    QVERIFY(clone && clone != kit);

    // No updateAllDevices() here: a change on the live sensor has to reach the library kit and the
    // clone by itself.
    live->setBatteryVoltage(3456);
    QCOMPARE(kit->getDeviceBySerial(0xa7)->getBatteryVoltage(), ushort(3456));
    QCOMPARE(clone->getDeviceBySerial(0xa7)->getBatteryVoltage(), ushort(3456));
    QVERIFY(clone->getDeviceBySerial(0xa7)->isOnline());
    delete clone;
    // The clone was deleted just above, so the list is emptied to leave no dangling pointer
    // behind.
    measurement->getKitList()->clear();
}

void TestOrvikKit::devicesCountFollowsTheKits()
{
    // The model below gets no devices model, so its count comes from the kits alone.
    MovisorDevice a(0xa8, QString());
    MovisorDevice b(0xb8, QString());
    OrvikKitModel model;
    QSignalSpy count(&model, &OrvikKitModel::deviceCountChanged);
    auto* kit = new OrvikKit(0x66);
    kit->addDevice(&a, 1);
    model.addKit(kit);
    QCOMPARE(model.getDevicesCount(), 1);
    QCOMPARE(model.property("DevicesCount").toInt(), 1);
    QVERIFY(count.count() >= 1);
    count.clear();
    // The kit is already in the model, which therefore has to follow changes inside its kits and
    // not just kits coming and going.
    kit->addDevice(&b, 1);
    QCOMPARE(model.getDevicesCount(), 2);
    QVERIFY(count.count() >= 1);
    count.clear();
    // The id is passed as hexadecimal text, so 66 names the kit built with 0x66. Both sensors
    // belonged to it, and the count falls from 2 to 0.
    model.deleteKitByIdQML("66");
    QCOMPARE(model.getDevicesCount(), 0);
    QVERIFY(count.count() >= 1);
}

QTEST_GUILESS_MAIN(TestOrvikKit)
#include "tst_orvikkit.moc"
