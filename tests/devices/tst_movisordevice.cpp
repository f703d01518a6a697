/*
 * Checks the stored sensor record and the live state around it: the byte layout on disk, refusal
 * of damaged records, file naming, and the signals of the setters. Records are built with
 * ByteBuilder or taken from a device, then read back through a prototype, which creates the new
 * object and emits the scan signals. Setters of stored values write the file at once, so many
 * tests only call a setter and look into the Devices folder. The storage folders and the
 * selectedApp setting are shared by the tests, and cleanup() resets them after each. A rename on a
 * full disk is tried in a child process.
 */
#include "bytebuilder.h"
#include "childjob.h"
#include "chunkrecord.h"
#include "helper.h"
#include "movisordevice.h"
#include "streamcheck.h"
#include "testenv.h"

#include <QBuffer>
#include <QtTest>

#include <memory>

namespace {

// Reads the record's bytes through the prototype, as a folder scan does.
bool readThrough(MovisorDevice& prototype, const QByteArray& bytes, Storable** loaded)
{
    // QBuffer works on a non-const array, hence the copy. It must outlive the stream that reads
    // from it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    // The same preparation is used for writing in recordBytes(). If the two sides differed in
    // stream settings, the byte comparisons would mean nothing.
    StreamCheck::prepare(stream);
    return prototype.readFromStream(stream, false, loaded);
}

// Reads one record as a folder scan does (a new object); null when the record is refused.
MovisorDevice* readRecord(const QByteArray& bytes, int* announced = nullptr,
                          QList<QVariantList>* btAddresses = nullptr)
{
    // The prototype only does the reading and emits the signals. The record handed back is a
    // separate object that outlives it and belongs to the caller.
    MovisorDevice prototype;
    // Both spies must exist before the read, since the signals are emitted while it runs.
    QSignalSpy loadedSpy(&prototype, &MovisorDevice::loadedDeviceFromDisk);
    QSignalSpy btSpy(&prototype, &MovisorDevice::foundKnownBluetoothAddress);
    Storable* loaded = nullptr;
    const bool ok = readThrough(prototype, bytes, &loaded);
    if (announced)
        *announced = loadedSpy.count();
    if (btAddresses) {
        for (const QVariantList& args : qAsConst(btSpy))
            *btAddresses << args;
    }
    // The pointer is used only when the read succeeded. This also needs the record to be still
    // alive after its announcement.
    return ok ? qobject_cast<MovisorDevice*>(loaded) : nullptr;
}

QByteArray recordBytes(MovisorDevice& device)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    StreamCheck::prepare(stream);
    device.writeToStream(stream);
    return bytes;
}

// Names of the record's signals in emission order.
class SignalLog : public QObject
{
public:
    explicit SignalLog(MovisorDevice* device)
    {
        // Each connection has this log as its context, so it ends with the log even when the
        // device lives on.
        connect(device, &Storable::volatileChanged, this, [this] { names << "volatileChanged"; });
        connect(device, &Storable::persistentChanged, this, [this] { names << "persistentChanged"; });
        connect(device, &MovisorDevice::newDeviceState, this,
                [this](MovisorDevice::DeviceState s) { names << "newDeviceState(" + QString::number(s) + ")"; });
        connect(device, &MovisorDevice::connected, this, [this] { names << "connected"; });
        connect(device, &MovisorDevice::disconnected, this, [this] { names << "disconnected"; });
        connect(device, &MovisorDevice::deviceIdle, this, [this] { names << "deviceIdle"; });
        connect(device, &MovisorDevice::deviceRunning, this, [this] { names << "deviceRunning"; });
    }
    QStringList names;
};

// Child jobs: reads the sensor record "beef_.pwd", then renames it (new address or serial) while
// no file may grow at all, as on a full disk.
int renameUnderFileSizeLimit(bool address)
{
    MovisorDevice device;
    // The record is loaded before the limit is set. The limit holds for the whole process and is
    // the reason why this runs in a child.
    if (!device.loadFromFile(Helper::instance().getDevicesPath() + "beef_.pwd") || !ChildJob::limitFileSize(0))
        return 3;
    if (address)
        device.setBtAddress("00:11:22:33:44:55");
    else
        device.setDeviceSerial(0xfeed);
    // 0 says only that the setup worked and the setter returned. Whether the record survived is
    // for the parent to check on disk.
    return 0;
}

}

// Sensor records: the stored record in old and current layouts, refused records, the setters'
// signals, memory level, UWB role, labels, file names and the serial map of the parsers.
class TestMovisorDevice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void oldRecordKeepsDefaults();
    void roundTripIsByteExact();
    void refusedRecords_data();
    void refusedRecords();
    void newRecordNamesAndSaves();
    void serialZeroIsNeverWritten();
    void addressChangeMovesTheFile();
    void failedRenameKeepsTheRecord_data();
    void failedRenameKeepsTheRecord();
    void goingOfflineForcesNotConnected();
    void stateSignals();
    void memoryLevel_data();
    void memoryLevel();
    void featuresGiveTheRole_data();
    void featuresGiveTheRole();
    void typeLetter_data();
    void typeLetter();
    void computedValues();
    void cloneDropsLiveValues();
    void lastCalibrationFromNewestFile();
    void serialMapFollowsTheRecord();
    void measurementsModelIsKept();
    void announcedRecordMayGoAtOnce();

private:
    // This has to be the folder that Helper::getDevicesPath() gives, because the child job looks
    // there for the record written by the parent.
    QString devicesPath() const { return m_env.storageRoot() + "Devices/"; }
    // One environment serves the whole run, so whatever a test stores stays until cleanup()
    // removes it.
    TestEnv m_env;
};

void TestMovisorDevice::cleanup()
{
    // Objects waiting on deleteLater() are destroyed first, so none of them lasts into the next
    // test. Qt Test calls this after every data row as well, not just after each test function.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir(devicesPath()).removeRecursively();
    QDir(m_env.storageRoot() + "Calibration/").removeRecursively();
    // The edition decides which role the feature bits give, so a leftover 2 would change the
    // results of later tests.
    Helper::instance().setSetting("selectedApp", 0);
}

void TestMovisorDevice::oldRecordKeepsDefaults()
{
    // Layout of 2016-10-27: identity, port and label only.
    const QByteArray bytes = ByteBuilder()
                                     .i64(20161027)
                                     .i64(0x1a2b)
                                     .str("00:11:22:33:44:55")
                                     .str("ttyUSB3")
                                     .str("Left wrist")
                                     .data();
    int announced = 0;
    std::unique_ptr<MovisorDevice> device(readRecord(bytes, &announced));
    QCOMPARE(announced, 1);
    QVERIFY(device);
    QCOMPARE(device->getDeviceSerial(), quint64(0x1a2b));
    QCOMPARE(device->getId(), quint64(0x1a2b));
    QCOMPARE(device->getBtAddress(), QString("00:11:22:33:44:55"));
    QCOMPARE(device->getUsbPort(), QString("ttyUSB3"));
    QCOMPARE(device->getDeviceLabel(), QString("Left wrist"));
    // The text defaults differ: firmware starts as "0" while the spare texts start as "-".
    QCOMPARE(device->getFirmware(), QString("0"));
    QCOMPARE(device->getSpareText1(), QString("-"));
    QCOMPARE(device->getSpareText2(), QString("-"));
    QCOMPARE(device->getDecaNID(), quint64(0));
    QCOMPARE(device->getDecaEUI(), quint64(0));
    QCOMPARE(device->getDevicePosition(), uchar(0));
    QCOMPARE(device->getDeviceLocation(), QVector3D());
    QCOMPARE(device->getDecaRole(), uchar(0));
    QCOMPARE(device->getDeviceState(), MovisorDevice::STATE_NOT_CONNECTED);
    QVERIFY(!device->isOnline());

    // The stored address is announced as a number, so the link manager can connect to it.
    QList<QVariantList> addresses;
    // The record is read a second time because the first call did not ask for the addresses.
    std::unique_ptr<MovisorDevice> again(readRecord(bytes, nullptr, &addresses));
    QCOMPARE(addresses.size(), 1);
    // The text form loses its colons and is read as hexadecimal, so "00:11:22:33:44:55" becomes
    // 0x001122334455. The serial is passed along as the second argument.
    QCOMPARE(addresses.at(0).at(0).toULongLong(), 0x001122334455ull);
    QCOMPARE(addresses.at(0).at(1).toULongLong(), 0x1a2bull);
}

void TestMovisorDevice::roundTripIsByteExact()
{
    // The edition has to be set before the features below, since bit 27 means ROLE_ANCHOR only
    // under edition 2.
    Helper::instance().setSetting("selectedApp", 2);
    MovisorDevice device(0x1a2b, "00:11:22:33:44:55");
    device.setFirmware("200101120000G3MB");
    device.setDeviceLabel("Anchor north");
    device.setDecaNID(0xCAFE);
    device.setDecaEUI(0x1122334455667788ull);
    device.setDevicePosition(MovisorDevice::HUMAN_POS_LEFT_SHIN);
    // These numbers are exact in binary, so widening float to double gives precisely the values
    // written by hand below.
    device.setDeviceLocation(QVector3D(1.5f, -2.25f, 3.0f));
    device.setDeviceFeatures(quint64(1) << 27);
    QVERIFY(device.saveToDisk());

    // The name is the serial in hexadecimal, an underscore, and the address without colons.
    const QString path = devicesPath() + "1a2b_001122334455.pwd";
    QCOMPARE(device.getAbsoluteFileName(), path);
    const QByteArray stored = readFile(path);
    // Fields 1-15 by hand (floats of the location in double precision); field 16 is the change time.
    const QByteArray head = ByteBuilder()
                                    .i64(20190107)
                                    .i64(0x1a2b)
                                    .str("00:11:22:33:44:55")
                                    .str("-")
                                    .str("200101120000G3MB")
                                    .str("please recycle")
                                    .str("Anchor north")
                                    .str("-")
                                    .str("-")
                                    .i64(0xCAFE)
                                    .i64(0x1122334455667788ll)
                                    .i8(MovisorDevice::HUMAN_POS_LEFT_SHIN)
                                    .f64(1.5)
                                    .f64(-2.25)
                                    .f64(3.0)
                                    .i8(0)
                                    .i8(MovisorDevice::ROLE_ANCHOR)
                                    .data();
    // Only the head is compared, because the change time behind it differs from run to run.
    QCOMPARE(stored.left(head.size()), head);

    std::unique_ptr<MovisorDevice> loaded(readRecord(stored));
    QVERIFY(loaded);
    // Writing the loaded record again must give the same bytes. This also covers the change time
    // that the comparison by hand leaves out.
    QCOMPARE(recordBytes(*loaded), stored);
    QCOMPARE(loaded->getDeviceLabel(), QString("Anchor north"));
    QCOMPARE(loaded->getDecaRole(), uchar(MovisorDevice::ROLE_ANCHOR));
    QCOMPARE(loaded->getDeviceLocation(), QVector3D(1.5f, -2.25f, 3.0f));
    QCOMPARE(loaded->getLocalChangeTime(), device.getLocalChangeTime());
    // The feature word is not stored.
    QCOMPARE(loaded->getDeviceFeatures(), quint64(0));
}

void TestMovisorDevice::refusedRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Gives the fields that every layout begins with: version, serial, address and port. The rows
    // then add the fields of their own version and break off at a chosen point.
    const auto current = [](qint64 version, qint64 serial) {
        return ByteBuilder().i64(version).i64(serial).str("aa").str("-");
    };
    QByteArray whole = current(20190107, 0x77)
                               .str("fw").str("x").str("l").str("a").str("b")
                               .i64(1).i64(2).i8(0).f64(0).f64(0).f64(0).i8(0).i8(0)
                               .data();
    QTest::newRow("empty") << QByteArray();
    // Only 4 of the 8 bytes of the serial are there.
    QTest::newRow("cut in the serial") << ByteBuilder().i64(20190107).u32(1).data();
    // The string claims nearly 2 GB. The length must be checked against the data before any memory
    // is reserved for it.
    QTest::newRow("address longer than the file") << ByteBuilder().i64(20190107).i64(0x77).u32(0x7FFFFFF0).data();
    // QDataStream stores a QString as UTF-16 with its length in bytes, so an odd length such as 3
    // cannot be right.
    QTest::newRow("odd string length") << ByteBuilder().i64(20190107).i64(0x77).u32(3).u8('a').u8(0).u8('b').data();
    // This one is complete for its layout, so the serial of 0 is the only reason to refuse it.
    QTest::newRow("serial 0") << current(20161027, 0).str("label").data();
    QTest::newRow("version 0") << current(0, 0x77).data();
    // The first UWB number is present and the second is missing, so a record may not be accepted
    // with part of its group filled in.
    QTest::newRow("cut in the UWB fields") << current(20161115, 0x77).str("fw").str("x").str("l").str("a").str("b").i64(1).data();
    QTest::newRow("change time missing") << whole;
    // Laid out as QDataStream writes a QDateTime: day number, milliseconds, kind of time, zone
    // name. No byte is missing, and the refusal rests on the zone name alone.
    QTest::newRow("change time in an unknown zone")
            << (whole + ByteBuilder().i64(2460000).u32(1000).i8(Qt::TimeZone).str("No/Such_Zone").data());
}

void TestMovisorDevice::refusedRecords()
{
    QFETCH(QByteArray, bytes);
    // An expected message that does not appear fails the test, so this also demands that each
    // refusal is reported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Sensor record"));
    // Starts at -1, so the 0 below can only come from a count that was really made.
    int announced = -1;
    QList<QVariantList> addresses;
    QVERIFY(!readRecord(bytes, &announced, &addresses));
    // A refused record must stay silent: with an announcement a list would take in a broken
    // sensor, and with an address the link manager would try to connect to it.
    QCOMPARE(announced, 0);
    QVERIFY(addresses.isEmpty());
}

void TestMovisorDevice::newRecordNamesAndSaves()
{
    MovisorDevice device(0x12345, "");
    // The default label uses the last four hexadecimal digits, so 12345 gives "2345", while
    // getLabel() shows the full serial.
    QCOMPARE(device.getDeviceLabel(), QString("Movisor 2345"));
    QCOMPARE(device.getLabel(), QString("12345"));
    QCOMPARE(device.getTypeName(), QString("Device"));
    QCOMPARE(device.getSubFolder(), QString("Devices/"));
    // A new sensor's file is written as the record is made.
    QVERIFY(QFile::exists(devicesPath() + "12345_.pwd"));

    MovisorDevice small(0xa, "0012f3ab12cd");
    // A short serial is not padded: 0xa gives "a" and not "000a".
    QCOMPARE(small.getDeviceLabel(), QString("Movisor a"));
    QVERIFY(QFile::exists(devicesPath() + "a_0012f3ab12cd.pwd"));
}

void TestMovisorDevice::serialZeroIsNeverWritten()
{
    // Serial 0 stands for a sensor not yet identified. It gets no default name, only "-".
    MovisorDevice device(0, "00:11:22:33:44:55");
    QCOMPARE(device.getDeviceLabel(), QString("-"));
    QVERIFY(!device.saveToDisk());
    // These setters save a normal record by themselves, so they have to hold back here too, not
    // just saveToDisk().
    device.setDeviceLabel("named");
    device.setFirmware("200101120000K1MB");
    // A missing folder is as good as an empty one, since the folder may not have been created at
    // all.
    QVERIFY(!QDir(devicesPath()).exists() || QDir(devicesPath()).isEmpty());
}

void TestMovisorDevice::addressChangeMovesTheFile()
{
    MovisorDevice device(0xbeef, "");
    QVERIFY(QFile::exists(devicesPath() + "beef_.pwd"));
    // Address and serial are both part of the file name, so changing either has to move the file.
    // No saveToDisk() is called here: the setter does it.
    device.setBtAddress("00:11:22:33:44:55");
    QVERIFY(!QFile::exists(devicesPath() + "beef_.pwd"));
    QVERIFY(QFile::exists(devicesPath() + "beef_001122334455.pwd"));

    device.setDeviceSerial(0xfeed);
    QVERIFY(!QFile::exists(devicesPath() + "beef_001122334455.pwd"));
    QVERIFY(QFile::exists(devicesPath() + "feed_001122334455.pwd"));
    // Exactly one file may remain. A leftover under an old name would bring the sensor back twice
    // at the next scan.
    QCOMPARE(QDir(devicesPath()).entryList(QDir::Files).size(), 1);
}

void TestMovisorDevice::failedRenameKeepsTheRecord_data()
{
    QTest::addColumn<QString>("job");
    // The names must match the keys of the job map at the end, by which the child finds its
    // function.
    QTest::newRow("new address") << "rename-address";
    QTest::newRow("new serial") << "rename-serial";
}

// When the record cannot be written under its new name, the old file with the user's label stays.
void TestMovisorDevice::failedRenameKeepsTheRecord()
{
    QFETCH(QString, job);
    {
        MovisorDevice device(0xbeef, "");
        // The label makes the record differ from a freshly made one, so a file replaced by default
        // values would be noticed.
        device.setDeviceLabel("Left wrist");
    }
    // Read after the inner scope has closed, so the device is gone and can no longer change the
    // file.
    const QByteArray stored = readFile(devicesPath() + "beef_.pwd");
    QVERIFY(!stored.isEmpty());
    QCOMPARE(ChildJob::run(job), 0);
    // Hidden files are listed too, so a temporary file left by the failed write would also fail
    // the test.
    QCOMPARE(QDir(devicesPath()).entryList(QDir::Files | QDir::Hidden), QStringList { "beef_.pwd" });
    QCOMPARE(readFile(devicesPath() + "beef_.pwd"), stored);
}

void TestMovisorDevice::goingOfflineForcesNotConnected()
{
    MovisorDevice device(0x42, "");
    device.setOnline(true);
    device.setState(MovisorDevice::STATE_RUNNING);
    // The log is created after the preparation, so it holds only what going offline causes.
    SignalLog log(&device);
    device.setOnline(false);
    // A running sensor that goes offline changes twice: the link and then the state, each with its
    // own volatileChanged. The new state is told before disconnected.
    QCOMPARE(log.names, QStringList({ "volatileChanged", "volatileChanged", "newDeviceState(7)", "disconnected" }));
    QCOMPARE(device.getDeviceState(), MovisorDevice::STATE_NOT_CONNECTED);

    // Online again: the state stays until the sensor reports one; offline once more without a
    // state change only reports the link.
    log.names.clear();
    device.setOnline(true);
    QCOMPARE(log.names, QStringList({ "volatileChanged", "connected" }));
    QCOMPARE(device.getDeviceState(), MovisorDevice::STATE_NOT_CONNECTED);
    log.names.clear();
    device.setOnline(false);
    QCOMPARE(log.names, QStringList({ "volatileChanged", "disconnected" }));
    log.names.clear();
    // Being offline already, the call changes nothing and must emit nothing.
    device.setOnline(false);
    QVERIFY(log.names.isEmpty());
}

void TestMovisorDevice::stateSignals()
{
    MovisorDevice device(0x42, "");
    SignalLog log(&device);
    device.setState(MovisorDevice::STATE_IDLE);
    // The repeated state must be silent, so the list below has a single group for STATE_IDLE.
    device.setState(MovisorDevice::STATE_IDLE);
    device.setState(MovisorDevice::STATE_RUNNING);
    device.setState(MovisorDevice::STATE_PAUSED);
    // Within a group the specific signal comes before newDeviceState. STATE_PAUSED gives only the
    // general one.
    QCOMPARE(log.names, QStringList({ "volatileChanged", "deviceIdle", "newDeviceState(2)",
                                      "volatileChanged", "deviceRunning", "newDeviceState(4)",
                                      "volatileChanged", "newDeviceState(5)" }));
    QCOMPARE(device.getStateString().isEmpty(), false);
}

void TestMovisorDevice::memoryLevel_data()
{
    QTest::addColumn<uint>("address");
    QTest::addColumn<int>("level");
    QTest::newRow("empty") << 0u << 0;
    // The flash has 2 x 4096 x 64 = 524288 pages. This address is page 262207 in a row, about
    // 50.01 percent, so the level is 50.
    QTest::newRow("lun 1 block 0 page 63") << 0x0100003Fu << 50;
    // Page 262143 is 49.9998 percent. The level is cut off, not rounded, so it stays at 49, and
    // likewise the very last page gives 99.
    QTest::newRow("last page of lun 0") << 0x000FFF3Fu << 49;
    QTest::newRow("last page of lun 1") << 0x010FFF3Fu << 99;
    // Beyond the flash (a corrupt answer) reads as full: no 32-bit wrap, no byte overflow.
    QTest::newRow("lun 2") << 0x02000000u << 100;
    QTest::newRow("all ones") << 0xFFFFFFFFu << 100;
    QTest::newRow("block beyond the lun") << 0x01FFFF3Fu << 100;
}

void TestMovisorDevice::memoryLevel()
{
    QFETCH(uint, address);
    QFETCH(int, level);
    MovisorDevice device(0x42, "");
    // No row expects 7, so each row is a real change, including the one that expects 0.
    device.setMemoryLevel(7);
    QSignalSpy changed(&device, &Storable::volatileChanged);
    device.setMemoryLevelFromAddress(address);
    QCOMPARE(int(device.getMemoryLevel()), level);
    QCOMPARE(changed.count(), 1);
    // The same address again gives the same level and must not signal a second time.
    device.setMemoryLevelFromAddress(address);
    QCOMPARE(changed.count(), 1);
}

void TestMovisorDevice::featuresGiveTheRole_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<quint64>("features");
    QTest::addColumn<int>("role");
    const quint64 anchor = quint64(1) << 27;
    const quint64 master = quint64(1) << 28;
    // With both bits set the master bit wins over the anchor bit.
    QTest::newRow("positioning, both bits") << 2 << (anchor | master) << int(MovisorDevice::ROLE_TIMEMASTER);
    QTest::newRow("positioning, anchor bit") << 2 << anchor << int(MovisorDevice::ROLE_ANCHOR);
    QTest::newRow("positioning, neither") << 2 << quint64(0x80000) << int(MovisorDevice::ROLE_TAG);
    QTest::newRow("other edition, both bits") << 0 << (anchor | master) << int(MovisorDevice::ROLE_TAG);
}

void TestMovisorDevice::featuresGiveTheRole()
{
    QFETCH(int, edition);
    QFETCH(quint64, features);
    QFETCH(int, role);
    // The role is worked out when the features are set, so the edition has to be in place before.
    Helper::instance().setSetting("selectedApp", edition);
    MovisorDevice device(0x42, "");
    SignalLog log(&device);
    device.setDeviceFeatures(features);
    QCOMPARE(int(device.getDecaRole()), role);
    QCOMPARE(device.getDeviceFeatures(), features);
    QStringList expected;
    // The role is part of the stored record and the feature word is not. A new role therefore
    // raises persistentChanged as well, and without one only the live value has changed.
    if (role != MovisorDevice::ROLE_TAG)
        expected << "persistentChanged";
    expected << "volatileChanged";
    QCOMPARE(log.names, expected);
    log.names.clear();
    // Setting the same word again must not signal, or each status answer would cause needless
    // saving and redrawing.
    device.setDeviceFeatures(features);
    QVERIFY(log.names.isEmpty());
}

void TestMovisorDevice::typeLetter_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("letter");
    QTest::newRow("default") << "0" << "";
    QTest::newRow("empty") << "" << "";
    // The letter is the thirteenth character, behind the twelve digits. With exactly twelve there
    // is none, and the index must not run past the end.
    QTest::newRow("twelve characters") << "200101120000" << "";
    QTest::newRow("thirteen characters") << "200101120000K" << "K";
    QTest::newRow("full") << "200101120000W1MB" << "W";
}

void TestMovisorDevice::typeLetter()
{
    QFETCH(QString, firmware);
    QFETCH(QString, letter);
    QCOMPARE(MovisorDevice::deviceTypeLetter(firmware), letter);
}

void TestMovisorDevice::computedValues()
{
    MovisorDevice device(0x42, "0012f3ab12cd");
    // Upper case, six digits, a dash and the next four. The last two digits of the address are
    // left out.
    QCOMPARE(device.getBtIdentification(), QString("0012F3-AB12"));
    // The current is remembered but reads as 0 while the device is not charging, and the 80
    // appears once the flag is set. The WiFi quality depends on its connection in the same way.
    device.setChargingCurrent(80);
    QCOMPARE(device.getChargingCurrent(), uchar(0));
    device.setIsCharging(true);
    QCOMPARE(device.getChargingCurrent(), uchar(80));
    device.newWifiLinkQuality(-40);
    QCOMPARE(device.getWifiQuality(), qint8(0));
    device.setWifiConnected(true);
    QCOMPARE(device.getWifiQuality(), qint8(-40));

    device.setDecaEUI(0xA1B2C3);
    // The short address comes from the EUI: normally its lowest byte, 0xC3 of 0xA1B2C3.
    QCOMPARE(device.getDecaAddress(), uchar(0xC3));
    Helper::instance().setSetting("selectedApp", 2);
    device.setDeviceFeatures(quint64(1) << 27);
    // An anchor uses the second lowest byte instead, 0xB2. As master the device returns to the
    // lowest one.
    QCOMPARE(device.getDecaAddress(), uchar(0xB2));
    device.setDeviceFeatures(quint64(1) << 28);
    QCOMPARE(device.getDecaAddress(), uchar(0xC3));
}

void TestMovisorDevice::cloneDropsLiveValues()
{
    MovisorDevice device(0x42, "aa");
    device.setFirmware("200101120000K1MB");
    device.setDeviceFeatures(0x80000);
    device.setIsCharging(true);
    device.setChargingCurrent(9);
    device.setBatteryVoltage(3700);
    device.setOnline(true);
    // The copy belongs to the caller. Identity, battery voltage and link state go along, while
    // features and charging current start anew.
    std::unique_ptr<MovisorDevice> copy(device.clone());
    QCOMPARE(copy->getDeviceSerial(), quint64(0x42));
    QCOMPARE(copy->getFirmware(), QString("200101120000K1MB"));
    QCOMPARE(copy->getBatteryVoltage(), ushort(3700));
    QVERIFY(copy->isOnline());
    QCOMPARE(copy->getDeviceFeatures(), quint64(0));
    // The original holds 9 with charging switched on, so 0 here shows that the copy did not take
    // over its charging values.
    QCOMPARE(copy->getChargingCurrent(), uchar(0));
    QVERIFY(copy->getLastCalibration().isNull());
}

void TestMovisorDevice::lastCalibrationFromNewestFile()
{
    MovisorDevice device(0x1a, "");
    // Without any calibration file the date stays null.
    device.updateLastCalibration();
    QVERIFY(device.getLastCalibration().isNull());

    const QString folder = m_env.storageRoot() + "Calibration/";
    // Files of sensor 21a are not those of sensor 1a.
    QVERIFY(writeFile(folder + "m_21a.pwcdm", "x"));
    QVERIFY(writeFile(folder + "21a.pwcdm", "x"));
    device.updateLastCalibration();
    QVERIFY(device.getLastCalibration().isNull());

    QVERIFY(writeFile(folder + "m_1a.pwcdm", "x"));
    QSignalSpy saved(&device, &Storable::persistentChanged);
    device.updateLastCalibration();
    // The date is the file's time of last change, not something read from its content, which is
    // just "x" here.
    QCOMPARE(device.getLastCalibration(), QFileInfo(folder + "m_1a.pwcdm").lastModified());
    QCOMPARE(saved.count(), 1);
    device.updateLastCalibration();
    // An unchanged date must not count as a change, or each update would write the record again.
    QCOMPARE(saved.count(), 1);
}

void TestMovisorDevice::serialMapFollowsTheRecord()
{
    QString label;
    QString firmware;
    // Creating the record already enters it in the map. The map is reached through a static
    // function and not through the device, so this test uses serials of its own.
    MovisorDevice device(0x5151, "");
    QVERIFY(Helper::deviceInfo(0x5151, &label, &firmware));
    QCOMPARE(label, QString("Movisor 5151"));
    QCOMPARE(firmware, QString("0"));
    device.setFirmware("200101120000L1MB");
    device.setDeviceLabel("Right foot");
    QVERIFY(Helper::deviceInfo(0x5151, &label, &firmware));
    QCOMPARE(label, QString("Right foot"));
    QCOMPARE(firmware, QString("200101120000L1MB"));

    device.setDeviceSerial(0x5252);
    // The old serial must be gone, or data would still be labelled under a number that no device
    // has. Null may be passed for values that are not wanted.
    QVERIFY(!Helper::deviceInfo(0x5151, nullptr, nullptr));
    QVERIFY(Helper::deviceInfo(0x5252, &label, nullptr));
    QCOMPARE(label, QString("Right foot"));
}

void TestMovisorDevice::measurementsModelIsKept()
{
    MovisorDevice device(0x42, "");
    QObject* first = device.getMeasurementsOnDeviceModel();
    QVERIFY(first);
    // The model is made once and kept, so views that hold the pointer stay attached to the same
    // object.
    QCOMPARE(device.getMeasurementsOnDeviceModel(), first);
    // As a child of the device it is destroyed together with it and must not be deleted
    // separately.
    QCOMPARE(first->parent(), &device);
}

void TestMovisorDevice::announcedRecordMayGoAtOnce()
{
    // The list that receives a scanned record may free it at once (a second record of a listed
    // sensor); what the scan tells after the announcement was read before it.
    MovisorDevice written(0x5e2, "00:11:22:33:44:55");
    const QByteArray bytes = recordBytes(written);
    MovisorDevice prototype;
    // The direct connection makes the delete happen inside the emit, while readFromStream() is
    // still running. After the announcement that function may no longer touch the record.
    connect(&prototype, &MovisorDevice::loadedDeviceFromDisk, this, [](MovisorDevice* record) { delete record; },
            Qt::DirectConnection);
    QSignalSpy addresses(&prototype, &MovisorDevice::foundKnownBluetoothAddress);
    Storable* loaded = nullptr;
    // readThrough() is called directly because readRecord() would cast the returned pointer, which
    // is dangling here. Only the result and the spy may be looked at.
    QVERIFY(readThrough(prototype, bytes, &loaded));
    QCOMPARE(addresses.size(), 1);
    QCOMPARE(addresses.at(0).at(0).toULongLong(), 0x001122334455ull);
    QCOMPARE(addresses.at(0).at(1).toULongLong(), 0x5e2ull);
}

// Besides the tests, this main can run one named job in the child process. The map stands in
// parentheses because the preprocessor would otherwise split it at its commas.
VN_TEST_MAIN_WITH_JOBS(TestMovisorDevice,
                       (QMap<QString, ChildJob::Job> { { "rename-address", [] { return renameUnderFileSizeLimit(true); } },
                                                       { "rename-serial", [] { return renameUnderFileSizeLimit(false); } } }))
#include "tst_movisordevice.moc"
