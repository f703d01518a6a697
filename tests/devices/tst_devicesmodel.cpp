/*
 * Checks the sensor list model and the filtered views laid over it. The tests put records into a
 * fresh DevicesModel, mostly through add(), then read them back by role, by serial or through a
 * FilteredDevicesModel that takes its kit data from FakeKits. Settings such as "selectedApp" and
 * "ShowAllDeviceTypes" and the storage folder outlive a single test, so init() resets the settings
 * before a test and cleanup() removes the stored records after it. Settings that decide what a
 * view shows have to be in place before the view is made or before updateFilter() is called.
 */
#include "devicesmodel.h"
#include "filtereddevicesmodel.h"
#include "helper.h"
#include "kitlookup.h"
#include "measurementcontroller.h"
#include "measurementsmodel.h"
#include "movisordevice.h"
#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include <memory>

namespace {

// Kits as the device lists see them: sensors assigned to some kit, and running-analysis kits.
class FakeKits : public KitLookup
{
public:
    // The serial text is read as hexadecimal, so "a" matches an entry 0xa in assigned.
    bool isDeviceAssignedToKit(QString serial) const override
    {
        return assigned.contains(Helper::hexToQuint64(serial));
    }
    // For an unknown kit this returns false and leaves both outputs untouched, so a caller may
    // read them only after true.
    bool getTaloKitSerials(quint64 kitId, quint64* left, quint64* right) const override
    {
        if (!taloKits.contains(kitId))
            return false;
        *left = taloKits.value(kitId).first;
        *right = taloKits.value(kitId).second;
        return true;
    }
    // Serials as numbers; filterModes() puts 0xa here to take that sensor out of mode 2.
    QList<quint64> assigned;
    // Kit id to its (left, right) serials. A side may be 0, as in kit 0x77 of exclusionByKit().
    QMap<quint64, QPair<quint64, quint64>> taloKits;
};

// Serial text of every row of a model, sorted.
QStringList serialsOf(const QAbstractItemModel& model)
{
    QStringList serials;
    for (int row = 0; row < model.rowCount(); ++row)
        serials << model.data(model.index(row, 0), DevicesModel::DeviceSerialRole).toString();
    // Sorting as text makes the comparison independent of the model's row order; digits come
    // before letters, so "9" precedes "a".
    serials.sort();
    return serials;
}

}

// The sensor list model, its roles and edits, and the filtered views of the screens.
class TestDevicesModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void roles_data();
    void roles();
    void rolesOutsideTheList();
    void lookupsBySerial();
    void serialLearntInPlaceIsFound();
    void labelAndLocationEdits();
    void filterModes_data();
    void filterModes();
    void showAllDeviceTypes();
    void exclusionByKit();
    void countFollowsOnlineChanges();
    void modelsPassTheTester();

private:
    // Adds a record of the running edition's type (letter K) unless another firmware is given.
    MovisorDevice* add(quint64 serial, bool online, int role = MovisorDevice::ROLE_TAG,
                       const QString& firmware = "200101120000K1MB");

    // Declared before the model, so it is destroyed after it and the test environment is still
    // there while the model goes.
    TestEnv m_env;
    // Made anew for each test by init(), so rows and the serial index start empty.
    std::unique_ptr<DevicesModel> m_model;
    // Views get a pointer to this member, so its contents can be changed in place by a test;
    // init() empties it.
    FakeKits m_kits;
};

// QtTest runs this before each test function and again before each data row, so one row never sees
// the records of another.
void TestDevicesModel::init()
{
    // Edition 0 is the one whose type letter is K, which the default firmware text of add()
    // carries.
    Helper::instance().setSetting("selectedApp", 0);
    Helper::instance().setSetting("ShowAllDeviceTypes", "false");
    m_model.reset(new DevicesModel);
    m_kits = FakeKits();
}

void TestDevicesModel::cleanup()
{
    // The model is destroyed before its folder is removed, and the next test then finds no stored
    // records.
    m_model.reset();
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

// Firmware, features and online state are set before the record enters the model, so views already
// attached see one complete new row. The returned pointer stays usable for later edits while the
// record is listed.
MovisorDevice* TestDevicesModel::add(quint64 serial, bool online, int role, const QString& firmware)
{
    auto* device = new MovisorDevice(serial, "");
    device->setFirmware(firmware);
    // The role is not set directly but follows from a feature bit: 27 gives an anchor, 28 a time
    // master. The bit is set while "selectedApp" is 2, and the setting goes back to 0 at once so
    // that letter K is again the running edition's.
    if (role != MovisorDevice::ROLE_TAG) {
        Helper::instance().setSetting("selectedApp", 2);
        device->setDeviceFeatures(quint64(1) << (role == MovisorDevice::ROLE_ANCHOR ? 27 : 28));
        Helper::instance().setSetting("selectedApp", 0);
    }
    device->setOnline(online);
    m_model->addDevice(device);
    return device;
}

// Each row pairs a role with the value that roles() expects from its one prepared record. An
// invalid QVariant stands for a role that has neither data nor a role name.
void TestDevicesModel::roles_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("BtAddress") << int(DevicesModel::BtAddressRole) << QVariant("0012f3ab12cd");
    // No USB port is set in roles(), and the model shows a dash instead of an empty text.
    QTest::newRow("UsbPort") << int(DevicesModel::UsbPortRole) << QVariant("-");
    QTest::newRow("BtConnected") << int(DevicesModel::BtConnRole) << QVariant(true);
    QTest::newRow("UsbConnected") << int(DevicesModel::UsbConnRole) << QVariant(false);
    QTest::newRow("DevState") << int(DevicesModel::StateRole) << QVariant(int(MovisorDevice::STATE_IDLE));
    QTest::newRow("Name") << int(DevicesModel::DeviceSerialRole) << QVariant("12345");
    QTest::newRow("Online") << int(DevicesModel::OnlineRole) << QVariant(true);
    QTest::newRow("Firmware") << int(DevicesModel::FirmwareRole) << QVariant("200101120000K1MB");
    // Built from the address 0012f3ab12cd: upper case, the first six digits, a dash, then the next
    // four; the last two digits are left out.
    QTest::newRow("BtIdentification") << int(DevicesModel::BtIdentificationRole) << QVariant("0012F3-AB12");
    // 3999 thousandths are 3.999, which rounds to "4.00" with two decimals. Cutting off the digits
    // instead would give "3.99".
    QTest::newRow("BatteryVoltage 3999") << int(DevicesModel::BatteryVoltageRole) << QVariant("4.00");
    QTest::newRow("MemoryLevel") << int(DevicesModel::MemoryLevelRole) << QVariant(50);
    QTest::newRow("IsCharging") << int(DevicesModel::IsChargingRole) << QVariant(true);
    QTest::newRow("ChargingCurrent") << int(DevicesModel::ChargingCurrentRole) << QVariant(12);
    // No label is set in roles(), so the default is shown: the word and the last four hexadecimal
    // digits of serial 12345.
    QTest::newRow("DeviceLabel") << int(DevicesModel::DeviceLabel) << QVariant("Movisor 2345");
    // 0xCAFE written in decimal.
    QTest::newRow("DecaNID") << int(DevicesModel::DecaNID) << QVariant("51966");
    // With all 64 bits set the value must be printed as unsigned; a signed conversion would give
    // -1.
    QTest::newRow("DecaEUI") << int(DevicesModel::DecaEUI) << QVariant("18446744073709551615");
    QTest::newRow("DeviceFeatures") << int(DevicesModel::DeviceFeatures) << QVariant(qulonglong(0x80001));
    // The features 0x80001 have bits 27 and 28 clear, so the record is neither anchor nor time
    // master.
    QTest::newRow("DeviceRole") << int(DevicesModel::DeviceRole) << QVariant(0);
    // No address is set in roles(), so this is the value a record has before it gets one.
    QTest::newRow("DecaAddress") << int(DevicesModel::DecaAddress) << QVariant(0xFF);
    QTest::newRow("DevicePosition") << int(DevicesModel::DevicePosition) << QVariant(3);
    QTest::newRow("DeviceLocation") << int(DevicesModel::DeviceLocation) << QVariant(QVector3D(1, 2, 3));
    QTest::newRow("WifiConnected") << int(DevicesModel::WifiConnected) << QVariant(false);
    // A link quality of -30 is reported in roles(), but without a Wi-Fi connection the role still
    // gives 0.
    QTest::newRow("WifiQuality, not connected") << int(DevicesModel::WifiQuality) << QVariant(0);
    QTest::newRow("PingTime") << int(DevicesModel::PingTime) << QVariant(2.5);
    // The role gives the masked feature bit and not a bool: 0x80001 & 0x80000 is 0x80000.
    QTest::newRow("BluetoothEnabled") << int(DevicesModel::BluetoothEnabled) << QVariant(qulonglong(0x80000));
    QTest::newRow("anchor position: no data") << int(DevicesModel::DecaAnchorPosition) << QVariant();
}

void TestDevicesModel::roles()
{
    QFETCH(int, role);
    QFETCH(QVariant, value);
    // The same record is prepared for each data row, so a row also shows that its role is not
    // disturbed by the other fields.
    MovisorDevice* device = add(0x12345, true);
    device->setBtAddress("0012f3ab12cd");
    device->setBtConnected(true);
    device->setState(MovisorDevice::STATE_IDLE);
    device->setBatteryVoltage(3999);
    device->setMemoryLevelFromAddress(0x0100003F);
    device->setIsCharging(true);
    device->setChargingCurrent(12);
    device->setDecaNID(0xCAFE);
    device->setDecaEUI(~quint64(0));
    device->setDeviceFeatures(0x80001);
    device->setDevicePosition(3);
    device->setDeviceLocation(QVector3D(1, 2, 3));
    device->newWifiLinkQuality(-30);
    device->newPingTime(2.5);

    const QVariant data = m_model->data(m_model->index(0, 0), role);
    QCOMPARE(data, value);
    // A role has to be named exactly when it has data, because QML delegates reach roles by name
    // only.
    QCOMPARE(m_model->roleNames().contains(role), value.isValid());
}

void TestDevicesModel::rolesOutsideTheList()
{
    MovisorDevice* device = add(0x12345, true);
    // The lower neighbour of the rounding case in roles_data(): 3.994 rounds down to "3.99".
    device->setBatteryVoltage(3994);
    QCOMPARE(m_model->data(m_model->index(0, 0), DevicesModel::BatteryVoltageRole).toString(), QString("3.99"));
    // Role names are not always the enumerator's name; these two differ from it, and views that
    // use the old text would find nothing after a rename.
    QCOMPARE(m_model->roleNames().value(DevicesModel::DeviceSerialRole), QByteArray("Name"));
    QCOMPARE(m_model->roleNames().value(DevicesModel::LastCalibration), QByteArray("LastCalib"));
    QCOMPARE(m_model->roleNames().size(), 27);
    // 256 is Qt::UserRole, and neither it nor 285 carries data; an unknown role gives an invalid
    // QVariant.
    QVERIFY(!m_model->data(m_model->index(0, 0), 256).isValid());
    QVERIFY(!m_model->data(m_model->index(0, 0), 285).isValid());
    QVERIFY(!m_model->data(m_model->index(0, 0), Qt::DisplayRole).isValid());
    // The list holds one record, so row 1 has no valid index and yields no data.
    QVERIFY(!m_model->data(m_model->index(1, 0), DevicesModel::DeviceSerialRole).isValid());
}

void TestDevicesModel::lookupsBySerial()
{
    add(0xabc, true);
    add(0x12, false);
    // Newest first.
    QCOMPARE(m_model->getSerials(), QStringList({ "12", "abc" }));
    // Text lookups compare the serial as the model writes it, in lower case, so "ABC" finds
    // nothing although it is the same number.
    QCOMPARE(m_model->getRowBySerial("abc"), 1);
    QCOMPARE(m_model->getRowBySerial("ABC"), -1);
    // The result is always text here: a bool comes back as "true", and an unknown serial gives an
    // empty string.
    QCOMPARE(m_model->getDataBySerial("abc", DevicesModel::OnlineRole), QString("true"));
    QCOMPARE(m_model->getDataBySerial("ABC", DevicesModel::OnlineRole), QString());
    QCOMPARE(m_model->getDeviceBySerial(0x12)->getDeviceSerial(), quint64(0x12));
    QVERIFY(!m_model->getDeviceBySerial(0x13));
    // The serial index follows rows added, removed and reordered.
    QCOMPARE(m_model->rowOfSerial(0xabc), 1);
    QCOMPARE(m_model->rowOfSerial(0x13), -1);
    // A new record goes in at row 0 and moves the others down, so 0xabc goes from row 1 to row 2.
    add(0x13, false);
    QCOMPARE(m_model->rowOfSerial(0xabc), 2);
    QCOMPARE(m_model->rowOfSerial(0x13), 0);
    // The rows are now 13, 12, abc. Row 1 is taken into a unique_ptr first, because removeRow()
    // only takes the record off the list and does not free it.
    std::unique_ptr<MovisorDevice> removed(m_model->deviceAt(1));
    QVERIFY(m_model->removeRow(1));
    QCOMPARE(m_model->rowOfSerial(0x12), -1);
    QCOMPARE(m_model->rowOfSerial(0xabc), 1);
    // The order after reorder() is not assumed; the test only asks that the index, the row's
    // record and the text lookup agree.
    m_model->reorder();
    const int row = m_model->rowOfSerial(0xabc);
    QCOMPARE(m_model->deviceAt(row)->getDeviceSerial(), quint64(0xabc));
    QCOMPARE(m_model->getRowBySerial("abc"), row);

    // Text that is no hexadecimal number and serial 0 name no sensor, so there is no recordings
    // model for them.
    QVERIFY(!m_model->getMeasurementsOnDeviceModel("xyz"));
    QVERIFY(!m_model->getMeasurementsOnDeviceModel("0"));
    QObject* perDevice = m_model->getMeasurementsOnDeviceModel("abc");
    QVERIFY(perDevice);
    // A second request must return the same object, so that a view holding the first one stays
    // connected to the sensor's list.
    QCOMPARE(m_model->getMeasurementsOnDeviceModel("abc"), perDevice);
    // With the measurement controller: its list of the sensor's recordings, the one that the
    // allocation-table reads fill, also for a sensor not in the model.
    MeasurementController measurements;
    m_model->setMeasurementController(&measurements);
    QCOMPARE(m_model->getMeasurementsOnDeviceModel("abc"), measurements.getMeasurementsModelForDevice(0xabc));
    QCOMPARE(m_model->getMeasurementsOnDeviceModel("f00dface12345679"),
             measurements.getMeasurementsModelForDevice(0xf00dface12345679ULL));
    QVERIFY(!m_model->getMeasurementsOnDeviceModel("xyz"));
    // The controller is local and dies at the end of this test while the model lives until
    // cleanup(), so the model must let go of it first.
    m_model->setMeasurementController(nullptr);
}

void TestDevicesModel::serialLearntInPlaceIsFound()
{
    add(0x12, false);
    // A sensor first listed by its Bluetooth address learns its serial in its own row.
    auto* placeholder = new MovisorDevice(0, "001122334455");
    // This record enters the list with serial 0, so it cannot be found by a serial yet.
    m_model->addDevice(placeholder);
    QCOMPARE(m_model->rowOfSerial(0x77), -1);
    // The serial changes after the record was added, without a row being inserted or moved, so the
    // index must follow the record itself.
    placeholder->setDeviceSerial(0x77);
    QCOMPARE(m_model->rowOfSerial(0x77), 0);
    QCOMPARE(m_model->getRowBySerial("77"), 0);
    QCOMPARE(m_model->rowOfSerial(0x12), 1);
    // The former serial 0 must not stay behind in the index.
    QCOMPARE(m_model->rowOfSerial(0), -1);
}

void TestDevicesModel::labelAndLocationEdits()
{
    MovisorDevice* device = add(0x12345, true);
    // A label of its own, so that the empty edit below has something to replace.
    device->setDeviceLabel("Left hand");
    const QString path = device->getAbsoluteFileName();
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);

    // An empty label restores the default one built from the last four digits of the serial.
    m_model->setData(0, QString(), DevicesModel::DeviceLabel);
    QCOMPARE(device->getDeviceLabel(), QString("Movisor 2345"));
    QVERIFY(changed.count() >= 1);
    // The label is stored at once.
    std::unique_ptr<MovisorDevice> reread(new MovisorDevice);
    // Reading into a separate record shows what is in the file and not what the listed record
    // holds in memory.
    QVERIFY(reread->load(path, true));
    QCOMPARE(reread->getDeviceLabel(), QString("Movisor 2345"));

    m_model->setDataBySerial("12345", QVariant::fromValue(QVector3D(4, 5, 6)), DevicesModel::DeviceLocation);
    QCOMPARE(device->getDeviceLocation(), QVector3D(4, 5, 6));
    // A value that is not a vector is not ignored: it resets the location to (0, 0, 0) instead of
    // keeping (4, 5, 6).
    m_model->setData(0, QString("not a vector"), DevicesModel::DeviceLocation);
    QCOMPARE(device->getDeviceLocation(), QVector3D());

    // Other roles, rows outside the list and unknown serials change nothing.
    m_model->setData(0, QString("aa"), DevicesModel::FirmwareRole);
    // The list has one record, so row 5 does not exist.
    m_model->setData(5, QString("Other"), DevicesModel::DeviceLabel);
    m_model->setDataBySerial("999", QString("Other"), DevicesModel::DeviceLabel);
    QCOMPARE(device->getFirmware(), QString("200101120000K1MB"));
    QCOMPARE(device->getDeviceLabel(), QString("Movisor 2345"));
}

void TestDevicesModel::filterModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("shown");
    // a: online tag in a kit; b: offline; c: online anchor; d: online time master; e: online tag;
    // f: online tag with the default firmware; 9: online tag of another edition's type.
    QTest::newRow("0 online") << 0 << QStringList({ "a", "c", "d", "e" });
    QTest::newRow("1 offline") << 1 << QStringList({ "b" });
    // Sensor a is online too, but filterModes() assigns 0xa to a kit.
    QTest::newRow("2 online, in no kit") << 2 << QStringList({ "c", "d", "e" });
    QTest::newRow("3 anchors and time masters") << 3 << QStringList({ "c", "d" });
    // The tag b is missing because it is offline: this mode asks for the online state as well as
    // the role.
    QTest::newRow("4 tags") << 4 << QStringList({ "a", "e" });
    QTest::newRow("5 all, empty exclusion list") << 5 << QStringList({ "a", "b", "c", "d", "e" });
    // An unknown mode adds no condition of its own, yet f and 9 stay out because the check of the
    // type letter still applies.
    QTest::newRow("6 unknown mode") << 6 << QStringList({ "a", "b", "c", "d", "e" });
}

void TestDevicesModel::filterModes()
{
    QFETCH(int, mode);
    QFETCH(QStringList, shown);
    // Filled before the view is made, so its first filtering already knows the kit.
    m_kits.assigned = { 0xa };
    add(0xa, true);
    add(0xb, false);
    add(0xc, true, MovisorDevice::ROLE_ANCHOR);
    add(0xd, true, MovisorDevice::ROLE_TIMEMASTER);
    add(0xe, true);
    add(0xf, true, MovisorDevice::ROLE_TAG, "0");
    add(0x9, true, MovisorDevice::ROLE_TAG, "200101120000L1MB");
    FilteredDevicesModel filtered(m_model.get(), mode, nullptr, &m_kits);
    QCOMPARE(serialsOf(filtered), shown);
    // The Count property must agree with the rows really shown.
    QCOMPARE(filtered.property("Count").toInt(), shown.size());
}

void TestDevicesModel::showAllDeviceTypes()
{
    add(0xe, true);
    add(0xf, true, MovisorDevice::ROLE_TAG, "0");
    add(0x9, true, MovisorDevice::ROLE_TAG, "200101120000L1MB");
    FilteredDevicesModel online(m_model.get(), FilteredDevicesModel::Online, nullptr, &m_kits);
    QCOMPARE(serialsOf(online), QStringList({ "e" }));
    // The setting is text: case does not matter, and a word such as "yes" counts as true. The view
    // takes the change when updateFilter() is called.
    for (const char* text : { "true", "TRUE", "yes" }) {
        Helper::instance().setSetting("ShowAllDeviceTypes", text);
        online.updateFilter();
        QCOMPARE(serialsOf(online), QStringList({ "9", "e", "f" }));
    }
    // "false", "0" and an empty text all switch the type filter back on, so only the record with
    // letter K remains.
    for (const char* text : { "false", "0", "" }) {
        Helper::instance().setSetting("ShowAllDeviceTypes", text);
        online.updateFilter();
        QCOMPARE(serialsOf(online), QStringList({ "e" }));
    }

    // The type letter is the running edition's, taken when the view is made.
    Helper::instance().setSetting("selectedApp", 1);
    // With edition 1 the letter is L, so only 9 passes; f has no type letter in its firmware and
    // is hidden in both editions.
    FilteredDevicesModel other(m_model.get(), FilteredDevicesModel::Online, nullptr, &m_kits);
    QCOMPARE(serialsOf(other), QStringList({ "9" }));
}

void TestDevicesModel::exclusionByKit()
{
    // The right side is 0, meaning that no second sensor is excluded: the list for this kit holds
    // 0xa alone.
    m_kits.taloKits.insert(0x77, qMakePair(quint64(0xa), quint64(0)));
    m_kits.taloKits.insert(0x78, qMakePair(quint64(0xa), quint64(0xb)));
    add(0xa, true);
    add(0xb, false);
    add(0xc, true);
    FilteredDevicesModel unassigned(m_model.get(), FilteredDevicesModel::NotExcluded, nullptr, &m_kits);
    QSignalSpy counts(&unassigned, &FilteredDevicesModel::modelCountChanged);

    // The id is hexadecimal text, so "78" selects kit 0x78 and hides both a and b.
    unassigned.setTaloKitID("78");
    QCOMPARE(serialsOf(unassigned), QStringList({ "c" }));
    QCOMPARE(unassigned.getExclusionList(), QList<quint64>({ 0xa, 0xb }));
    // Each new id replaces the former exclusion list; b returns because kit 0x77 does not hold it.
    unassigned.setTaloKitID("77");
    QCOMPARE(serialsOf(unassigned), QStringList({ "b", "c" }));
    QCOMPARE(unassigned.getExclusionList(), QList<quint64>({ 0xa }));
    // An id that names no kit empties the list, and the view shows every sensor again.
    unassigned.setTaloKitID("1234");
    QVERIFY(unassigned.getExclusionList().isEmpty());
    QCOMPARE(serialsOf(unassigned), QStringList({ "a", "b", "c" }));
    // The kit id was set three times, and each change has to announce the count for bindings to
    // follow.
    QVERIFY(counts.count() >= 3);

    // Without a measurement store no measurement holds sensors: nothing is excluded.
    unassigned.setTaloKitID("78");
    // Setting a measurement id replaces the exclusions of kit 78, so a and b are shown again.
    unassigned.setMeasurementID("5");
    QCOMPARE(serialsOf(unassigned), QStringList({ "a", "b", "c" }));
}

void TestDevicesModel::countFollowsOnlineChanges()
{
    // Added offline, so the online view starts empty and the next change has to bring the row in.
    MovisorDevice* device = add(0xa, false);
    FilteredDevicesModel online(m_model.get(), FilteredDevicesModel::Online, nullptr, &m_kits);
    QSignalSpy counts(&online, &FilteredDevicesModel::modelCountChanged);
    QCOMPARE(online.getCount(), 0);
    // Nobody calls updateFilter() here: the record's own change must reach the view through the
    // source model.
    device->setOnline(true);
    QCOMPARE(online.getCount(), 1);
    QVERIFY(counts.count() >= 1);
    // The earlier count is kept so that the second check sees only signals caused by going
    // offline.
    const int before = counts.count();
    device->setOnline(false);
    QCOMPARE(online.getCount(), 0);
    QVERIFY(counts.count() > before);
}

void TestDevicesModel::modelsPassTheTester()
{
    m_kits.assigned = { 0xb };
    // The tester checks the model's signals and indexes as changes happen, so it is attached
    // before the first row is added.
    QAbstractItemModelTester sourceTester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::vector<std::unique_ptr<FilteredDevicesModel>> views;
    // Declared after the views and so destroyed before them; a tester never outlives its model.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (int mode = 0; mode <= 5; ++mode) {
        views.emplace_back(new FilteredDevicesModel(m_model.get(), mode, nullptr, &m_kits));
        testers.emplace_back(new QAbstractItemModelTester(
                views.back().get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    }
    // These pointers own the records while the model merely lists them. They are destroyed before
    // the views and the model, so the list must be emptied before the test ends.
    std::unique_ptr<MovisorDevice> a(add(0xa, false));
    std::unique_ptr<MovisorDevice> b(add(0xb, true));
    std::unique_ptr<MovisorDevice> c(add(0xc, true, MovisorDevice::ROLE_ANCHOR));
    a->setOnline(true);
    c->setOnline(false);
    // Firmware "0" has no type letter, so a drops out of the views although it is online.
    a->setFirmware("0");
    views.at(5)->setTaloKitID("1");
    // Newest first, the rows are c, b, a, so row 1 is b. That leaves a hidden by its firmware and
    // c offline: no row in view 0, one in view 1.
    m_model->removeRow(1);
    QCOMPARE(m_model->rowCount(), 2);
    QCOMPARE(views.at(0)->rowCount(), 0);
    QCOMPARE(views.at(1)->rowCount(), 1);
    // The list gives its records up; they are freed here, not by the model.
    m_model->clear();
    for (const auto& view : views)
        QCOMPARE(view->rowCount(), 0);
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestDevicesModel)
#include "tst_devicesmodel.moc"
