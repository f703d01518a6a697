/*
 * Each test drives a DeviceManager wired to an interface manager that only records what it is
 * asked, then checks the listed records, the signals and the files under Devices/. init() builds a
 * new pair before a test, and cleanup() drops it and wipes the folder, so no record passes from
 * one test to the next. The reload tests first put files in place, start the reload, wait for the
 * pools, and then run the event loop, because results reach the manager only there. Objects given
 * to deleteLater() are flushed by hand before counts and pointers are compared.
 */
#include "bytebuilder.h"
#include "chunkrecord.h"
#include "devicemanager.h"
#include "devicesmodel.h"
#include "filtereddevicesmodel.h"
#include "helper.h"
#include "interfacemanager.h"
#include "notificationhub.h"
#include "poolwait.h"
#include "testenv.h"

#include <QtTest>

#include <memory>

namespace {

// Keeps the frames written to sensors and the Bluetooth addresses it was asked to link to.
class RecordingInterfaces : public InterfaceManager
{
public:
    RecordingInterfaces()
    {
        // The factory hands back no link, so a request leaves nothing behind but its address.
        // reloadReadsStoredRecords() relies on this to see which stored records asked for a link.
        setBluetoothLinkFactory([this](quint64 address, Blueman*) -> RemoteInterface* {
            linkRequests << address;
            return nullptr;
        });
    }
    // Frames are kept in call order together with their serial, and nothing is sent.
    void writeToDevice(quint64 serial, QByteArray frame) override { written << qMakePair(serial, frame); }

    QList<QPair<quint64, QByteArray>> written;
    QList<quint64> linkRequests;
};

}

// The registry of known sensors: adding by serial and by Bluetooth address, online state, the
// update slots, requests handed to the link manager and reloading the stored records.
class TestDeviceManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest finds these slots by name: initTestCase() runs once before everything else, init()
    // and cleanup() run around each test and each data row, and a slot ending in _data fills the
    // table for the test of the same name.
    void initTestCase();
    void init();
    void cleanup();
    void addDeviceListsOnce();
    void addBySerial();
    void serialCompletesBluetoothRecord();
    void bluetoothPlaceholderOfAListedSensorGoes();
    void addByBluetoothAddress();
    void onlineSignalsOncePerChange();
    void unassignedViewByEdition_data();
    void unassignedViewByEdition();
    void updateSlots();
    void connectableDevices();
    void requestsGoToTheLinkManager();
    void reloadReadsStoredRecords();
    void serialAnsweredDuringReloadKeepsStoredRecord();
    void recordsReloadKeepsOnlineSensors();
    void onlineSensorTakesItsNewerRecord_data();
    void onlineSensorTakesItsNewerRecord();

private:
    // Nothing is put between the two parts, so storageRoot() has to end in a separator for this to
    // be a folder inside it.
    QString devicesPath() const { return m_env.storageRoot() + "Devices/"; }

    // Declared first, so it is built before the two pointers below and destroyed after them. Keep
    // this order: the manager goes before the interfaces it points to, and both go before the
    // environment.
    TestEnv m_env;
    std::unique_ptr<RecordingInterfaces> m_interfaces;
    std::unique_ptr<DeviceManager> m_manager;
};

void TestDeviceManager::initTestCase()
{
    // Silences only debug output. Warnings still come through, which the tests that expect them
    // with ignoreMessage() need.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
}

void TestDeviceManager::init()
{
    // Settings live in a singleton and outlast a test; connectableDevices(), for one, leaves
    // edition 1 and all types shown. They are set back before the manager is built, because its
    // unassigned view depends on the edition at that moment.
    Helper::instance().setSetting("selectedApp", 0);
    Helper::instance().setSetting("ShowAllDeviceTypes", "false");
    m_interfaces.reset(new RecordingInterfaces);
    m_manager.reset(new DeviceManager);
    // Each side gets a plain pointer to the other, while the fixture keeps ownership of both.
    m_manager->setInterfaceManager(m_interfaces.get());
    m_interfaces->setDeviceManager(m_manager.get());
}

void TestDeviceManager::cleanup()
{
    // The manager goes first, while the interfaces it was given still exist.
    m_manager.reset();
    m_interfaces.reset();
    // No event loop runs here, so pending deleteLater() calls are carried out by hand. This comes
    // before the folder is removed, so that nothing an object does while being destroyed can leave
    // a file for the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir(devicesPath()).removeRecursively();
}

void TestDeviceManager::addDeviceListsOnce()
{
    auto* device = new MovisorDevice(0x51, "");
    QVERIFY(m_manager->addDevice(device));
    // The same pointer offered twice is refused, and the row count stays at 1.
    QVERIFY(!m_manager->addDevice(device));
    QCOMPARE(m_manager->getDevicesModel()->rowCount(), 1);
    // A second record of a listed sensor (a stale file) is not listed.
    QTest::ignoreMessage(QtWarningMsg, "Sensor 51 is listed already; second record not added");
    QVERIFY(!m_manager->addDevice(new MovisorDevice(0x51, "aa")));
    QCOMPARE(m_manager->getDevicesModel()->rowCount(), 1);
    // Comparing pointers shows that the first record stayed and was not swapped for the refused
    // one.
    QCOMPARE(m_manager->getDeviceAt(0), device);
    // With one row only index 0 is valid; the index just past the end and a negative one both give
    // null.
    QVERIFY(!m_manager->getDeviceAt(1));
    QVERIFY(!m_manager->getDeviceAt(-1));
}

void TestDeviceManager::addBySerial()
{
    QSignalSpy added(m_manager.get(), QOverload<qulonglong>::of(&DeviceManager::deviceAdded));
    // The result tells whether the sensor was known already: false here, where a new record is
    // made, and true for the repeated calls below.
    QVERIFY(!m_manager->addDeviceBySerial(0x1234, ""));
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toULongLong(), 0x1234ull);
    // A record's file is named from the serial in hex, an underscore and the Bluetooth address.
    // With no address the part after the underscore is empty, giving 1234_.pwd.
    QVERIFY(QFile::exists(devicesPath() + "1234_.pwd"));
    QCOMPARE(m_manager->getDeviceBySerial(0x1234)->getDeviceLabel(), QString("Movisor 1234"));

    QVERIFY(m_manager->addDeviceBySerial(0x1234, ""));
    QCOMPARE(added.count(), 1);
    QCOMPARE(m_manager->getAllDevices().size(), 1);

    // Found again over Bluetooth: the record takes the address and moves its file.
    QVERIFY(m_manager->addDeviceBySerial(0x1234, "0012f3ab12cd"));
    QCOMPARE(m_manager->getDeviceBySerial(0x1234)->getBtAddress(), QString("0012f3ab12cd"));
    // The whole folder is compared, so this also proves that 1234_.pwd is gone and not just joined
    // by a second file.
    QCOMPARE(QDir(devicesPath()).entryList(QDir::Files), QStringList({ "1234_0012f3ab12cd.pwd" }));
}

void TestDeviceManager::serialCompletesBluetoothRecord()
{
    QVERIFY(m_manager->addDeviceByBtAddress("00:11:22:33:44:55"));
    // Without a serial nothing is written.
    QVERIFY(!QDir(devicesPath()).exists() || QDir(devicesPath()).isEmpty());
    QSignalSpy added(m_manager.get(), QOverload<qulonglong>::of(&DeviceManager::deviceAdded));
    // The address matches the listed record, which takes serial 0x77 instead of a second record
    // being made. The sensor therefore counts as known: the call returns true and deviceAdded
    // stays silent.
    QVERIFY(m_manager->addDeviceBySerial(0x77, "00:11:22:33:44:55"));
    QCOMPARE(added.count(), 0);
    QCOMPARE(m_manager->getAllDevices().size(), 1);
    QCOMPARE(m_manager->getAllDevices().at(0)->getDeviceSerial(), quint64(0x77));
    // The colons of the address are dropped in the file name.
    QVERIFY(QFile::exists(devicesPath() + "77_001122334455.pwd"));
}

void TestDeviceManager::bluetoothPlaceholderOfAListedSensorGoes()
{
    // The sensor is known from its USB link; its Bluetooth link is registered before its serial is
    // known, then answers with that serial: one record remains, with the address.
    m_manager->addDeviceBySerial(0x77, "");
    QVERIFY(m_manager->addDeviceByBtAddress("001122334455"));
    // Nothing ties the address to serial 0x77 yet, so for now the one sensor has two records.
    QCOMPARE(m_manager->getAllDevices().size(), 2);
    QVERIFY(m_manager->addDeviceBySerial(0x77, "001122334455"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_manager->getAllDevices().size(), 1);
    QCOMPARE(m_manager->getDevicesModel()->rowCount(), 1);
    QCOMPARE(m_manager->getDeviceBySerial(0x77)->getBtAddress(), QString("001122334455"));
    QCOMPARE(QDir(devicesPath()).entryList(QDir::Files), QStringList({ "77_001122334455.pwd" }));
}

void TestDeviceManager::addByBluetoothAddress()
{
    // deviceAdded has two overloads, one carrying a serial and one carrying an address; QOverload
    // picks the one to watch.
    QSignalSpy added(m_manager.get(), QOverload<QString>::of(&DeviceManager::deviceAdded));
    // Here true means a new record was listed and false means the address was known, the reverse
    // of addDeviceBySerial().
    QVERIFY(m_manager->addDeviceByBtAddress("0012f3ab12cd"));
    QVERIFY(!m_manager->addDeviceByBtAddress("0012f3ab12cd"));
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QString("0012f3ab12cd"));
    QCOMPARE(m_manager->getAllDevices().size(), 1);
    // The label normally shows the serial, so a record without one shows a dash.
    QCOMPARE(m_manager->getAllDevices().at(0)->getDeviceLabel(), QString("-"));
}

void TestDeviceManager::onlineSignalsOncePerChange()
{
    m_manager->addDeviceBySerial(0x1234, "");
    QSignalSpy connected(m_manager.get(), &DeviceManager::deviceConnected);
    QSignalSpy disconnected(m_manager.get(), &DeviceManager::deviceDisconnected);
    m_manager->setDeviceOnline(0x1234, true);
    m_manager->setDeviceOnline(0x1234, true);
    QCOMPARE(connected.count(), 1);
    QCOMPARE(connected.at(0).at(0).toULongLong(), 0x1234ull);
    QVERIFY(m_manager->isDeviceOnline(0x1234));
    QCOMPARE(m_manager->getOnlineSerials(), QList<quint64>({ 0x1234 }));

    m_manager->setDeviceOnline(0x1234, false);
    m_manager->setDeviceOnline(0x1234, false);
    // An unlisted serial cannot go online: the connected count below stays at 1 and no record
    // appears for it.
    m_manager->setDeviceOnline(0x9999, true);
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(connected.count(), 1);
    QVERIFY(!m_manager->isDeviceOnline(0x1234));
    QVERIFY(!m_manager->isDeviceOnline(0x9999));
    QVERIFY(m_manager->getOnlineSerials().isEmpty());
}

void TestDeviceManager::unassignedViewByEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("mode");
    // Only edition 3 expects mode 5 for the unassigned view; the other six rows expect mode 2.
    for (int edition = 0; edition <= 6; ++edition)
        QTest::newRow(qPrintable(QString::number(edition))) << edition << (edition == 3 ? 5 : 2);
}

void TestDeviceManager::unassignedViewByEdition()
{
    QFETCH(int, edition);
    QFETCH(int, mode);
    Helper::instance().setSetting("selectedApp", edition);
    // The fixture's manager was built by init() under edition 0, so a second one is built after
    // the setting has changed.
    DeviceManager manager;
    QCOMPARE(manager.getUnassignedDevicesModel()->getMode(), mode);
    QCOMPARE(manager.getOnlineDevicesModel()->getMode(), 0);
    QCOMPARE(manager.getOfflineDevicesModel()->getMode(), 1);
    QCOMPARE(manager.getDecaUnassignedAnchorsModel()->getMode(), 3);
    QCOMPARE(manager.getDecaTagsModel()->getMode(), 4);
    // The view has the manager as its QObject parent and is deleted with it.
    QCOMPARE(manager.getOnlineDevicesModel()->parent(), &manager);
}

void TestDeviceManager::updateSlots()
{
    m_manager->addDeviceBySerial(0x1234, "");
    MovisorDevice* device = m_manager->getDeviceBySerial(0x1234);
    // The same calls run twice, first with an unknown serial and then with the listed one, so both
    // passes cover the same slots.
    const auto apply = [this](qulonglong serial) {
        m_manager->updateDeviceState(serial, MovisorDevice::STATE_IDLE);
        m_manager->updateDeviceFirmware(serial, "200101120000K1MB");
        m_manager->updateDeviceBatVoltage(serial, 3700);
        m_manager->updateDeviceMemoryLevel(serial, 0x0100003F);
        m_manager->updateIsCharging(serial, true);
        m_manager->updateDeviceLabel(serial, "Chest");
        m_manager->updateDecaEUI(serial, 0xE);
        m_manager->updateDecaNID(serial, 0xF);
        m_manager->updateDeviceFeatures(serial, 0x80000);
        m_manager->updateDeviceBtAddress(serial, 0x0012F3AB12CD);
        m_manager->updateChargingCurrent(serial, 40);
        m_manager->updateDeviceBTLEaddress(serial, 0x1);
    };
    // An unknown serial changes nothing.
    const QByteArray before = readFile(device->getAbsoluteFileName());
    apply(0x9999);
    QCOMPARE(device->getDeviceState(), MovisorDevice::STATE_NOT_CONNECTED);
    QCOMPARE(device->getFirmware(), QString("0"));
    QCOMPARE(device->getDeviceLabel(), QString("Movisor 1234"));
    QCOMPARE(readFile(device->getAbsoluteFileName()), before);
    QCOMPARE(m_manager->getAllDevices().size(), 1);

    apply(0x1234);
    QCOMPARE(device->getDeviceState(), MovisorDevice::STATE_IDLE);
    QCOMPARE(device->getFirmware(), QString("200101120000K1MB"));
    QCOMPARE(device->getBatteryVoltage(), ushort(3700));
    QCOMPARE(device->getMemoryLevel(), uchar(50));
    QVERIFY(device->isCharging());
    QCOMPARE(device->getDeviceLabel(), QString("Chest"));
    QCOMPARE(device->getDecaEUI(), quint64(0xE));
    QCOMPARE(device->getDecaNID(), quint64(0xF));
    QCOMPARE(device->getDeviceFeatures(), quint64(0x80000));
    // The address arrives as a number, so its leading zeros are not kept: 0x0012F3AB12CD becomes
    // 12f3ab12cd, and the file is named after that shorter form.
    QCOMPARE(device->getBtAddress(), QString("12f3ab12cd"));
    QCOMPARE(device->getChargingCurrent(), uchar(40));
    QVERIFY(QFile::exists(devicesPath() + "1234_12f3ab12cd.pwd"));
}

void TestDeviceManager::connectableDevices()
{
    m_manager->addDeviceBySerial(0xa, "");
    m_manager->addDeviceBySerial(0xb, "");
    m_manager->addDeviceBySerial(0xc, "");
    m_manager->addDeviceBySerial(0xd, "");
    // The four sensors differ in one respect each: a has firmware of type K, b has type L, c keeps
    // the default firmware, and d matches a but is never set online.
    m_manager->updateDeviceFirmware(0xa, "200101120000K1MB");
    m_manager->updateDeviceFirmware(0xb, "200101120000L1MB");
    m_manager->updateDeviceFirmware(0xd, "200101120000K1MB");
    for (quint64 serial : { 0xa, 0xb, 0xc })
        m_manager->setDeviceOnline(serial, true);
    const auto serials = [this] {
        QList<quint64> list;
        for (MovisorDevice* device : m_manager->getConnectableDevices())
            list << device->getDeviceSerial();
        // The order of the returned list is not part of the check, so it is sorted before
        // comparing.
        std::sort(list.begin(), list.end());
        return list;
    };
    // Online and of the edition's type; the default firmware "0" never matches.
    QCOMPARE(serials(), QList<quint64>({ 0xa }));
    // Three sensors are online, but this view applies the type filter as well and counts only 0xa.
    QCOMPARE(m_manager->getOnlineDevicesModel()->getCount(), 1);
    // The edition is looked up on each call, so the running manager follows the change: type L now
    // matches and the answer moves from 0xa to 0xb.
    Helper::instance().setSetting("selectedApp", 1);
    QCOMPARE(serials(), QList<quint64>({ 0xb }));
    // This lifts only the type filter. 0xd stays out because it is offline.
    Helper::instance().setSetting("ShowAllDeviceTypes", "true");
    QCOMPARE(serials(), QList<quint64>({ 0xa, 0xb, 0xc }));
}

void TestDeviceManager::requestsGoToTheLinkManager()
{
    m_manager->writeToDevice(0x42, "<msg>frame");
    QCOMPARE(m_interfaces->written.size(), 1);
    QCOMPARE(m_interfaces->written.at(0).first, quint64(0x42));
    QCOMPARE(m_interfaces->written.at(0).second, QByteArray("<msg>frame"));

    QSignalSpy notices(NotificationHub::instance(), &NotificationHub::progressConnection);
    // The argument is a serial written in hex. "xyz" does not parse and is dropped without a
    // notice, while "beef" parses and gives one, although no such sensor is listed.
    m_manager->disconnectDeviceQml("xyz");
    QCOMPARE(notices.count(), 0);
    m_manager->disconnectDeviceQml("beef");
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QString("Disconnecting device"));
}

void TestDeviceManager::reloadReadsStoredRecords()
{
    {
        // These two objects exist only to leave their files behind; the block ends them before the
        // folder is used.
        MovisorDevice left(0xa1, "00:11:22:33:44:55");
        MovisorDevice right(0xb2, "");
        right.setFirmware("200101120000K1MB");
    }
    const QByteArray stale = readFile(devicesPath() + "b2_.pwd");
    // A copy under another name gives serial 0xb2 two files. Their content is equal, so the checks
    // below hold whichever is read first.
    QVERIFY(writeFile(devicesPath() + "b2_stale.pwd", stale));
    // Both damaged files begin with a readable serial and then break off: this one after a huge
    // number where short.pwd has its first string, the other after its third string. Neither 0xc3
    // nor 0xd4 may end up listed.
    QVERIFY(writeFile(devicesPath() + "corrupt.pwd", ByteBuilder().i64(20190107).i64(0xc3).u32(0x7FFFFFF0).data()));
    QVERIFY(writeFile(devicesPath() + "short.pwd", ByteBuilder().i64(20190107).i64(0xd4).str("").str("-").str("fw").data()));
    // The extension is not .pwd, so this file should be passed over without a warning.
    QVERIFY(writeFile(devicesPath() + "notes.txt", "not a record"));
    m_manager->addDeviceBySerial(0x99, "");

    // One ignoreMessage() call takes one warning, and the test fails if that warning never comes.
    // The two equal lines therefore demand two such messages.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Sensor record"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Sensor record"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load data file.*corrupt.pwd"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load data file.*short.pwd"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Sensor b2 is listed already"));
    m_manager->reloadStorables();
    // The list is emptied at once, so 0x99 can come back only by being read from its file.
    QCOMPARE(m_manager->getAllDevices().size(), 0);
    // The scan runs on the pool; its records arrive through queued signals.
    QVERIFY(waitForPools(30000));
    // Six .pwd files, less two damaged and one duplicate, leave three records: a1, b2 and 99.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->getAllDevices().size(), 3, 10000);
    // One more pass over the events gives a surplus record the chance to appear before the count
    // is checked again.
    QCoreApplication::processEvents();
    QCOMPARE(m_manager->getAllDevices().size(), 3);
    QVERIFY(m_manager->getDeviceBySerial(0xa1));
    QVERIFY(m_manager->getDeviceBySerial(0x99));
    QCOMPARE(m_manager->getDeviceBySerial(0xb2)->getFirmware(), QString("200101120000K1MB"));
    QVERIFY(!m_manager->getDeviceBySerial(0xc3));
    QVERIFY(!m_manager->getDeviceBySerial(0xd4));
    // Of the three listed records only a1 has an address, so exactly one link is asked for.
    QCOMPARE(m_interfaces->linkRequests, QList<quint64>({ 0x001122334455 }));
}

void TestDeviceManager::recordsReloadKeepsOnlineSensors()
{
    // After a sync the records are read again; an online sensor keeps its object (and so its link
    // and its download), an offline one is listed anew from its record, which the sync may have
    // brought.
    m_manager->addDeviceBySerial(0xa1, "");
    m_manager->addDeviceBySerial(0xb2, "");
    m_manager->setDeviceOnline(0xa1, true);
    m_manager->getDeviceBySerial(0xa1)->saveToDisk();
    m_manager->getDeviceBySerial(0xb2)->saveToDisk();
    // Saves still under way must end before the record below is written, or a late one could
    // replace its label.
    QVERIFY(waitForPools(30000));
    // A QPointer turns null when its object is destroyed, which is how the checks below tell a
    // kept object from a replaced one.
    QPointer<MovisorDevice> online = m_manager->getDeviceBySerial(0xa1);
    QPointer<MovisorDevice> offline = m_manager->getDeviceBySerial(0xb2);
    {
        // A separate object writes b2_.pwd behind the manager's back, as a sync would; the listed
        // record still has its old label.
        MovisorDevice synced(0xb2, "");
        synced.setDeviceLabel("From the store");
    }
    QSignalSpy disconnected(m_manager.get(), &DeviceManager::deviceDisconnected);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Sensor a1 is listed already"));
    m_manager->reloadStoredRecords();
    QVERIFY(waitForPools(30000));
    // Waits for a different object, not just for any: the null test is needed because a missing
    // record also differs from the old pointer.
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->getDeviceBySerial(0xb2) && m_manager->getDeviceBySerial(0xb2) != offline,
                             10000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_manager->getAllDevices().size(), 2);
    QVERIFY(online);
    QCOMPARE(m_manager->getDeviceBySerial(0xa1), online.data());
    QVERIFY(m_manager->isDeviceOnline(0xa1));
    QCOMPARE(m_manager->getDeviceBySerial(0xb2)->getDeviceLabel(), QString("From the store"));
    // The reload must not look like a lost link to listeners.
    QCOMPARE(disconnected.count(), 0);
    QVERIFY(QFile::exists(devicesPath() + "b2_.pwd"));
}

void TestDeviceManager::onlineSensorTakesItsNewerRecord_data()
{
    QTest::addColumn<bool>("newer");
    QTest::addColumn<QString>("shown");
    // A sync brought the other host's record, saved after the one here.
    QTest::newRow("newer record") << true << "From the other host";
    // A second file of the sensor saved before its record here.
    QTest::newRow("older record") << false << "Set here";
}

void TestDeviceManager::onlineSensorTakesItsNewerRecord()
{
    QFETCH(bool, newer);
    QFETCH(QString, shown);
    m_manager->addDeviceBySerial(0xa1, "");
    m_manager->setDeviceOnline(0xa1, true);
    QPointer<MovisorDevice> online = m_manager->getDeviceBySerial(0xa1);
    const QString firmware = QStringLiteral("200101120000K1MB");
    online->setFirmware(firmware);
    const QString record = devicesPath() + "a1_.pwd";
    // The address in the name keeps this file apart from a1_.pwd, so both records of the sensor
    // lie side by side.
    const QString other = devicesPath() + "a1_0012f3ab12cd.pwd";
    const auto saveHere = [&] {
        online->setDeviceLabel("Set here");
        QVERIFY(online->saveToDiskImmediate());
    };
    const auto saveThere = [&] {
        MovisorDevice elsewhere(0xa1, "0012f3ab12cd");
        elsewhere.setDeviceLabel("From the other host");
        elsewhere.setDevicePosition(3);
        QVERIFY(elsewhere.saveToDiskImmediate());
        // Waits until the clock has passed this record's change time. The next save then gets a
        // strictly later time, and which record is newer is never left to a tie.
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime() > elsewhere.getLocalChangeTime(), 10000);
    };
    if (newer) {
        saveHere();
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime() > online->getLocalChangeTime(), 10000);
        saveThere();
    } else {
        saveThere();
        saveHere();
    }
    QVERIFY(QFile::exists(other));
    QVERIFY(waitForPools(30000));

    // Its own record read again, and the older of the two, are not listed a second time.
    for (int i = newer ? 1 : 2; i > 0; --i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Sensor a1 is listed already"));
    // In the newer row the other host's record is merged into the online object and only its own
    // file is refused, giving one warning. In the older row both files are refused, giving two.
    m_manager->reloadStoredRecords();
    QVERIFY(waitForPools(30000));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(online);
    QCOMPARE(m_manager->getDeviceBySerial(0xa1), online.data());
    QCOMPARE(m_manager->getAllDevices().size(), 1);
    QCOMPARE(online->getDeviceLabel(), shown);
    // Position 3 is set only in the other host's record, so it shows whether that record was taken
    // over; otherwise the value stays 0.
    QCOMPARE(online->getDevicePosition(), uchar(newer ? 3 : 0));
    // The link's own stays.
    QCOMPARE(online->getFirmware(), firmware);
    // The other record's address is not taken over, so the sensor goes on saving to a1_.pwd.
    QCOMPARE(online->getBtAddress(), QString());

    // Its next save writes what it shows.
    QVERIFY(online->saveToDiskImmediate());
    // A new object reads the file back, so this checks what is on disk and not what the online
    // object holds.
    MovisorDevice stored(0, "");
    QVERIFY(stored.loadFromFile(record));
    QCOMPARE(stored.getDeviceLabel(), shown);
}

void TestDeviceManager::serialAnsweredDuringReloadKeepsStoredRecord()
{
    {
        MovisorDevice usbOnly(0x1234, "");
        usbOnly.setDeviceLabel("Bench left");
        MovisorDevice known(0x5678, "0012f3ab12cd");
        known.setDeviceLabel("Right foot");
    }
    // Two USB links answer their serial query while the stored records are still being read: the
    // records listed for them are the stored ones, and their files keep what the user set.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Sensor 1234 is listed already"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Sensor 5678 is listed already"));
    m_manager->reloadStorables();
    // No events run between these calls, so whatever the scan finds is delivered after both
    // serials are listed. The scanned records then come second and are refused, which accounts for
    // the two warnings.
    m_manager->addDeviceBySerial(0x1234, "");
    // The serial is added without an address although its stored file has one; the record must be
    // matched by serial alone and keep the stored address.
    m_manager->addDeviceBySerial(0x5678, "");
    QVERIFY(waitForPools(30000));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_manager->getAllDevices().size(), 2);
    QCOMPARE(m_manager->getDeviceBySerial(0x1234)->getDeviceLabel(), QString("Bench left"));
    QCOMPARE(m_manager->getDeviceBySerial(0x5678)->getDeviceLabel(), QString("Right foot"));
    QCOMPARE(m_manager->getDeviceBySerial(0x5678)->getBtAddress(), QString("0012f3ab12cd"));
    QStringList files = QDir(devicesPath()).entryList(QDir::Files);
    files.sort();
    // A leftover 5678_.pwd would show here, as it would if the address had been lost along the
    // way.
    QCOMPARE(files, QStringList({ "1234_.pwd", "5678_0012f3ab12cd.pwd" }));
    MovisorDevice reread;
    QVERIFY(reread.loadFromFile(devicesPath() + "1234_.pwd"));
    QCOMPARE(reread.getDeviceLabel(), QString("Bench left"));
}

// Runs the tests with a QCoreApplication and no display; the queued signals and deferred deletes
// need that application object.
QTEST_GUILESS_MAIN(TestDeviceManager)
#include "tst_devicemanager.moc"
