/*
 * Checks how kits are stored, listed, selected and carried in and out of zip archives, on files
 * below a test storage root. Kit records are put together field by field, read through Kit::load()
 * and looked at again after a save, while the models get their sensor states through a
 * DevicesModel. Reloads finish on the thread pool, so a test that starts one calls finishScans()
 * before it looks at the list. The test functions share the storage root and the selectedApp
 * setting: fillKitsFolder() empties the kits folder for those that list it, and the one that
 * changes the edition sets it back.
 */
#include "bytebuilder.h"
#include "chunkrecord.h"
#include "devicesmodel.h"
#include "editionkits.h"
#include "helper.h"
#include "kit.h"
#include "kitmodel.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementuse.h"
#include "movisordevice.h"
#include "poolwait.h"
#include "solkakit.h"
#include "solkakitmodel.h"
#include "testenv.h"
#include "zipfixture.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThreadPool>

#include <QtTest>

#include <memory>

namespace {

// A kit of given sensors.
class SensorKit : public Kit
{
    Q_OBJECT
public:
    SensorKit(quint64 id, QList<quint64> serials)
        : Kit(id)
        , m_serials(std::move(serials))
    {
    }
    QList<quint64> getDeviceSerials() const override { return m_serials; }

private:
    QList<quint64> m_serials;
};

// A kit model whose devices model knows the given sensors as online.
class OnlineKitModel : public KitModel
{
    Q_OBJECT
public:
    QList<quint64> online;
    // Replaces the lookup in a devices model: the online role is true for a serial in `online`,
    // and any other role gives false. The online status of a kit can so be tested without devices.
    QVariant getDeviceData(quint64 serial, int role) const override
    {
        return role == kDeviceOnlineRole && online.contains(serial);
    }
};

// A base kit model that records the edition operations it is asked for and the rows it is asked
// to show.
class RecordingKitModel : public KitModel
{
    Q_OBJECT
public:
    using KitModel::KitModel;
    QList<Kit*> uploaded;
    // Mutable because data() is const and still has to count. Other code, such as a model tester,
    // reads rows too, so a test sets it to 0 just before the calls it measures.
    mutable int dataReads = 0;
    QVariant data(const QModelIndex& index, int role) const override
    {
        ++dataReads;
        return KitModel::data(index, role);
    }
    // Takes the place of the base class's handling, so an upload leaves nothing but an entry here,
    // in the order in which the kits were completed.
    void kitUploaded(Kit* kit) override { uploaded.append(kit); }
};

// A SOLKA kit of the hip and backpack sensors (0 leaves one out), saved in the kits folder.
SolkaKit* solkaKit(quint64 id, quint64 hip, quint64 backpack, QObject* parent)
{
    // Setting an attribute already writes the kit's file, so no save is called. That also holds
    // for kits a test makes just as a source for a measurement.
    auto* kit = new SolkaKit(id, parent);
    // Serials are stored as hexadecimal text. For 0 the attribute stays unset, so the kit has one
    // sensor less rather than a sensor of serial 0.
    if (hip)
        kit->setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, Helper::toHex(hip));
    if (backpack)
        kit->setKitAttribute(SolkaKit::ATTR_BACKPACK_SERIAL, Helper::toHex(backpack));
    // arg() writes the id in decimal: kit 0x10 is named "Kit 16".
    kit->setKitAttribute(SolkaKit::ATTR_KIT_NAME, QStringLiteral("Kit %1").arg(id));
    return kit;
}

// What one sensor reports: online, state, battery in millivolts, memory level.
struct SensorState {
    // The defaults describe a sensor that lets its kit be ready: online, idle and charged above
    // the limit of 3600 mV. A row of the aggregates table changes just the field it is about.
    bool online = true;
    int state = MovisorDevice::STATE_IDLE;
    int millivolts = 3900;
    int memory = 10;
};

// Sets the online flag last, so the battery, memory and state are in place when the sensor comes
// online. The casts narrow to what the setters take: a voltage has to fit 16 bits and a memory
// level 8.
void apply(MovisorDevice* device, const SensorState& sensor)
{
    device->setBatteryVoltage(ushort(sensor.millivolts));
    device->setMemoryLevel(uchar(sensor.memory));
    device->setState(MovisorDevice::DeviceState(sensor.state));
    device->setOnline(sensor.online);
}

// The seven aggregates in the order ready, online, charged, running, number, running elsewhere, memory.
QList<int> aggregatesOf(const KitModel& model)
{
    return { model.getSelectedKitsReady(), model.getSelectedKitsOnline(), model.getSelectedKitsCharged(),
             model.getSelectedKitsRunning(), model.getSelectedKitsNumber(),
             model.getSelectedKitsRunningOtherMeasurement(), int(model.getMemoryLevel()) };
}

// Waits until the folder scans on the thread pool are done and what they sent has arrived.
void finishScans()
{
    // The order matters: the pools have to be done before their queued results can be delivered.
    // Objects given to deleteLater() are not sure to go with a plain sendPostedEvents() outside an
    // event loop, so the second call asks for them by type.
    waitForPools();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The ids in text order, so a comparison does not depend on the order in which the scan found the
// files.
QStringList sortedIds(const KitModel& model)
{
    QStringList ids = model.getKitIDs();
    ids.sort();
    return ids;
}

// Every file and folder below the folder with its contents, leaving out one sub-folder.
QMap<QString, QByteArray> snapshot(const QString& folder, const QString& leaveOut)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The path is compared as a plain prefix. Given without its trailing "/", the folder's own
        // entry is left out along with its contents; with the "/" the folder itself would still be
        // recorded.
        if (path.startsWith(leaveOut))
            continue;
        // A folder gets a marker for contents, so a new empty folder makes two snapshots differ as
        // well.
        entries.insert(path, it.fileInfo().isFile() ? readFile(path) : QByteArray("<folder>"));
    }
    return entries;
}

// The files of the folder and their contents, by name relative to it.
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

// The attribute map of a kit record holding the kit state (attribute 0).
QByteArray stateAttributes(qint32 state)
{
    // One attribute in all, named "KitsMap", which is itself a map with one entry: the key is the
    // text "0", the value the state as an integer.
    return ByteBuilder().u32(1).str("KitsMap").variant(ByteBuilder::VarMap).u32(1).str("0")
            .variant(ByteBuilder::VarInt).i32(state).data();
}

// A current kit record holding the given value map entries.
QByteArray recordWithValues(const QList<QPair<qint16, double>>& values, quint64 id = 0x77)
{
    ByteBuilder bytes;
    // The record in order: layout number, kit id, attributes with state 1, the number of values
    // and then each value as a 16-bit key and a double.
    bytes.i64(20190107).i64(qint64(id)).raw(stateAttributes(1)).u32(quint32(values.size()));
    for (const auto& value : values)
        bytes.i16(value.first).f64(value.second);
    // The change time, as QDataStream writes a QDateTime: the day number, the milliseconds since
    // midnight (3600000 is 01:00) and the time specification.
    return bytes.i64(2458485).u32(3600000).i8(1).data();
}

// Kit 0x77 read from the bytes; null when the record is refused.
std::unique_ptr<Kit> readKit(const QString& path, const QByteArray& bytes)
{
    if (!writeFile(path, bytes))
        return nullptr;
    // With false, load() does not fill the prototype but announces a new kit by signal. That kit
    // is no part of the prototype and outlives it, so the caller gets it to own.
    Kit prototype;
    QSignalSpy announced(&prototype, &Kit::loadedKitFromDisk);
    if (!prototype.load(path, false) || announced.isEmpty())
        return nullptr;
    return std::unique_ptr<Kit>(announced.first().first().value<Kit*>());
}

}

// Lets a SensorState travel through the test table as a QVariant. It has to stand outside the
// namespace and after the full definition of the type.
Q_DECLARE_METATYPE(SensorState)

// Kit records and the kit model's lookups.
class TestKitModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void kitRecords_data();
    void kitRecords();
    void kitRoundTrip();
    void unchangedAttributeSavesNothingButStateAlwaysSaves();
    void selectionIsNotStored();
    void valuesSetAndRead_data();
    void valuesSetAndRead();
    void processorVersionsComparedWithTheSource();
    void cloneTakesIdAndAttributesOnly();
    void lookups();
    void onlineStatus_data();
    void onlineStatus();
    void aggregates_data();
    void aggregates();
    void selectionRefreshesKitsSharingASensor();
    void nullMeasurementKeepsTheList();
    void measurementKitsAndUploads();
    void measurementReloadLeavesTheModelEmpty();
    void measurementKitsReadFromDiskListedOnce_data();
    void measurementKitsReadFromDiskListedOnce();
    void idOperations();
    void quickReloadsListEachKitOnce();
    void reloadByEdition_data();
    void reloadByEdition();
    void exportThenImportGivesTheSameFiles();
    void importWhileListedReplacesTheList();
    void hostileArchives_data();
    void hostileArchives();
    void damagedArchiveIsNoImport_data();
    void damagedArchiveIsNoImport();
    void exportIntoARegularFileFails();

private:
    // Ends in "/", so file names can be appended directly; code that needs the bare folder path
    // strips it first.
    QString kitsFolder() const { return m_env.storageRoot() + "Kits/"; }
    // An empty kits folder holding the files (name, bytes).
    void fillKitsFolder(const QList<QPair<QString, QByteArray>>& files);

    TestEnv m_env;
};

void TestKitModel::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    EditionKits::install();
    // Edition 1 is SOLKA, whose kits are the .pwk files used below. Most tests rely on it, so
    // reloadByEdition() sets it back to 1.
    Helper::instance().setSetting("selectedApp", 1);
}

void TestKitModel::fillKitsFolder(const QList<QPair<QString, QByteArray>>& files)
{
    // Also takes away the kits that earlier tests saved here through solkaKit(), which would
    // otherwise be listed too.
    QDir(kitsFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(kitsFolder()));
    for (const auto& file : files)
        QVERIFY(writeFile(kitsFolder() + file.first, file.second));
}

void TestKitModel::kitRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("values");
    QTest::addColumn<bool>("changeTime");
    // The number of values and then 10 bytes for each, a 2-byte key and an 8-byte double.
    const QByteArray values = ByteBuilder().u32(2).i16(1536).f64(1.011).i16(257).f64(1.024).data();
    const QByteArray time = ByteBuilder().i64(2458485).u32(3600000).i8(1).data();
    // The leading number tells which fields follow: 20180225 ends after the attributes, 20180226
    // adds the values and 20190107 the change time as well.
    QTest::newRow("before values") << ByteBuilder().i64(20180225).i64(0x77).raw(stateAttributes(3)).data()
                                   << true << 0 << false;
    QTest::newRow("values, no time")
            << ByteBuilder().i64(20180226).i64(0x77).raw(stateAttributes(3)).raw(values).data() << true << 2 << false;
    QTest::newRow("current")
            << ByteBuilder().i64(20190107).i64(0x77).raw(stateAttributes(3)).raw(values).raw(time).data()
            << true << 2 << true;
    // Announces 900 values, which would take 9000 bytes, and then ends.
    QTest::newRow("value count beyond the bytes")
            << ByteBuilder().i64(20190107).i64(0x77).raw(stateAttributes(3)).u32(900).data() << false << 0 << false;
    QTest::newRow("attributes cut short")
            << ByteBuilder().i64(20190107).i64(0x77).raw(stateAttributes(3).left(20)).data() << false << 0 << false;
    // A count this large must be refused by comparing it with the bytes that are left, not by
    // making room for it first.
    QTest::newRow("attribute count of 0xFFFFFFFF")
            << ByteBuilder().i64(20190107).i64(0x77).u32(0xFFFFFFFFu).data() << false << 0 << false;
    QTest::newRow("value count of 0xFFFFFFFF")
            << ByteBuilder().i64(20190107).i64(0x77).raw(stateAttributes(3)).u32(0xFFFFFFFFu).raw(time).data()
            << false << 0 << false;
}

void TestKitModel::kitRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    QFETCH(int, values);
    QFETCH(bool, changeTime);
    const QString path = m_env.storageRoot() + "Kits/77.none";
    QVERIFY(writeFile(path, bytes));
    Kit prototype;
    QSignalSpy announced(&prototype, &Kit::loadedKitFromDisk);
    // Announced just for the rows that refuse: a message that is expected and does not come fails
    // the test too.
    if (!loads)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load data file"));
    QElapsedTimer reading;
    reading.start();
    QCOMPARE(prototype.load(path, false), loads);
    QCOMPARE(announced.count(), loads ? 1 : 0);
    if (!loads) {
        // A refusal comes from the counts, not from reading or reserving billions of entries.
        QVERIFY2(reading.elapsed() < 1000, qPrintable(QString::number(reading.elapsed())));
        return;
    }
    // The announced kit has no other owner in this test, so the pointer deletes it.
    std::unique_ptr<Kit> kit(announced.first().first().value<Kit*>());
    QCOMPARE(kit->getKitId(), quint64(0x77));
    QCOMPARE(kit->getId(), quint64(0x77));
    QCOMPARE(kit->getKitAttribute(0).toInt(), 3);
    // An attribute that was not stored reads as an empty string, not as an invalid variant.
    QCOMPARE(kit->getKitAttribute(5), QVariant(QString()));
    // A record without a change time counts from its file's last write.
    QVERIFY(kit->getLocalChangeTime().isValid());
    if (!changeTime)
        QCOMPARE(kit->getLocalChangeTime(), QFileInfo(path).lastModified());
    // Written again, every record takes the current layout with all its fields.
    QVERIFY(kit->saveToDisk());
    const QByteArray saved = readFile(path);
    // The first 16 bytes are the layout number and the id, 8 each. The attributes keep their
    // length, so the number of values stands right behind them: 0 for the oldest layout, which had
    // no such field, and 2 for the others.
    QCOMPARE(saved.left(16), ByteBuilder().i64(20190107).i64(0x77).data());
    QCOMPARE(saved.mid(16 + stateAttributes(3).size(), 4), ByteBuilder().u32(quint32(values)).data());
}

void TestKitModel::kitRoundTrip()
{
    Kit kit(0xabc);
    QSignalSpy changed(&kit, &Storable::persistentChanged);
    // Three calls but two changes: the second call sets the value that is already there and
    // reports nothing.
    kit.setKitAttribute(0, 2);
    kit.setKitAttribute(0, 2);
    kit.setKitAttribute(4, QStringLiteral("Left"));
    QCOMPARE(changed.count(), 2);
    // The file is there although nothing called a save: setting an attribute writes it.
    QVERIFY(QFile::exists(m_env.storageRoot() + "Kits/abc.none"));

    Kit read(0);
    // With true, load() fills this very object instead of announcing a new one, so the id changes
    // from 0 to the stored one.
    QVERIFY(read.load(kit.getAbsoluteFileName(), true));
    QCOMPARE(read.getKitId(), quint64(0xabc));
    QCOMPARE(read.getKitAttribute(0).toInt(), 2);
    QCOMPARE(read.getKitAttribute(4).toString(), QString("Left"));

    // A measurement's copy lives in the measurement's folder.
    kit.setInMeasurement(true);
    kit.setStoragePath(m_env.storageRoot() + "Data/1a");
    QCOMPARE(kit.getAbsoluteFileName(), m_env.storageRoot() + "Data/1a/abc.none");
    QVERIFY(kit.isStateAtLeast(3, 2));
    QVERIFY(!kit.isStateAtLeast(1, 2));
}

void TestKitModel::unchangedAttributeSavesNothingButStateAlwaysSaves()
{
    Kit kit(0xabd);
    kit.setKitAttribute(4, QStringLiteral("Left"));
    kit.setKitState(0, 3);
    const QString file = kit.getAbsoluteFileName();
    // Removed by hand, so that the file's presence later tells whether a call saved the kit.
    QVERIFY(QFile::remove(file));
    QSignalSpy changed(&kit, &Storable::persistentChanged);
    QSignalSpy states(&kit, &Kit::kitStateChanged);

    kit.setKitAttribute(4, QStringLiteral("Left"));
    QCOMPARE(changed.count(), 0);
    QVERIFY(!QFile::exists(file));
    // The same state again is still saved and still reported.
    kit.setKitState(0, 3);
    QVERIFY(QFile::exists(file));
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.first().first().toInt(), 3);
    QCOMPARE(kit.getKitAttributeQML(0), QStringLiteral("3"));
    QCOMPARE(kit.getKitAttributeQML(9), QString());
    // The count of 1 belongs to this call alone: the repeated state 3 above wrote the file and
    // sent kitStateChanged, but not persistentChanged, as the stored value was the same.
    kit.setKitState(0, 4);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(states.count(), 2);
}

void TestKitModel::selectionIsNotStored()
{
    Kit kit(0xabe);
    QSignalSpy changed(&kit, &Storable::persistentChanged);
    QSignalSpy shown(&kit, &Storable::volatileChanged);
    // The selection is announced as a volatile change. As the kit has no stored change either, its
    // file must not appear.
    kit.setSelected(true);
    QVERIFY(kit.isSelected());
    QCOMPARE(shown.count(), 1);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!QFile::exists(kit.getAbsoluteFileName()));
}

void TestKitModel::valuesSetAndRead_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("set");
    QTest::addColumn<double>("value");
    // Key 1 is not in the record, key 2 is in it with 0.0, and both count as not set: a stored 0.0
    // cannot be told from no value. A stored NaN does count as set.
    QTest::newRow("absent") << 1 << false << 0.0;
    QTest::newRow("zero") << 2 << false << 0.0;
    QTest::newRow("not a number") << 3 << true << qQNaN();
    QTest::newRow("one") << 4 << true << 1.0;
}

void TestKitModel::valuesSetAndRead()
{
    QFETCH(int, key);
    QFETCH(bool, set);
    QFETCH(double, value);
    std::unique_ptr<Kit> kit = readKit(m_env.storageRoot() + "Kits/77.none",
                                       recordWithValues({ { 2, 0.0 }, { 3, qQNaN() }, { 4, 1.0 } }));
    QVERIFY(kit);
    QCOMPARE(kit->isValueSet(quint16(key)), set);
    // NaN is not equal to itself, so it is recognised by kind instead of being compared.
    if (qIsNaN(value))
        QVERIFY(qIsNaN(kit->getValue(quint16(key))));
    else
        QCOMPARE(kit->getValue(quint16(key)), value);
}

void TestKitModel::processorVersionsComparedWithTheSource()
{
    // The source is static and serves all kits, so it has to be taken away again at the end or
    // later tests would see these versions.
    Kit::setProcessorVersionSource([](quint16 id) { return id == 257 ? 1.024 : 0.0; });
    Kit kit(0xac0);
    // For id 7 the source gives 0.0 and the kit has nothing stored, which reads as 0.0 too, so
    // nothing is newer. For 257 the source's 1.024 is above the kit's 0.0.
    QVERIFY(!kit.isNewerProcessorVersion(7));
    QVERIFY(kit.isNewerProcessorVersion(257));
    QSignalSpy changed(&kit, &Storable::persistentChanged);
    // Takes the current version from the source and stores it as the kit's value under the same
    // id, so the kit counts as up to date afterwards.
    kit.storeProcessorVersion(257);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(kit.getValue(257), 1.024);
    QVERIFY(!kit.isNewerProcessorVersion(257));

    // Saved: a read of the file knows the version.
    Kit read;
    QVERIFY(read.load(kit.getAbsoluteFileName(), true));
    QCOMPARE(read.getValue(257), 1.024);
    QVERIFY(!read.isNewerProcessorVersion(257));
    // Without a source every current version is 0.0.
    Kit::setProcessorVersionSource(nullptr);
    QVERIFY(!Kit(0xac1).isNewerProcessorVersion(257));
}

void TestKitModel::cloneTakesIdAndAttributesOnly()
{
    Kit::setProcessorVersionSource([](quint16) { return 1.011; });
    Kit kit(0xac2);
    kit.setKitAttribute(4, QStringLiteral("Left"));
    kit.storeProcessorVersion(1536);
    kit.setSelected(true);
    std::unique_ptr<Kit> copy(Kit::clone(&kit));
    // Taken away before the checks, as a failing QVERIFY leaves the function at once and would
    // skip a later reset.
    Kit::setProcessorVersionSource(nullptr);
    QVERIFY(copy);
    QCOMPARE(copy->getKitId(), quint64(0xac2));
    QCOMPARE(copy->getAttributes(), kit.getAttributes());
    // The stored processor version and the selection stay behind, so a copy counts as not
    // processed and not selected.
    QVERIFY(!copy->isValueSet(1536));
    QVERIFY(!copy->isSelected());
    QVERIFY(!Kit::clone(nullptr));
}

void TestKitModel::lookups()
{
    KitModel model;
    QVERIFY(!model.getKitAt(0));
    QVERIFY(!model.getKitById(1));
    QVERIFY(!model.isDeviceAssignedToKit("beef"));
    QCOMPARE(model.isKitOnlineById(1), int(KitModel::KIT_NONE));

    SensorKit a(0xa, { 0xbeef, 0x1234 });
    SensorKit b(0xb, { 0x99 });
    model.addKit(&a);
    model.addKit(&b);
    QCOMPARE(model.getCount(), 2);
    QCOMPARE(model.getKitById(0xa), &a);
    // The row is looked up by id instead of being assumed to be the second, so the test does not
    // depend on the order of the list.
    QCOMPARE(model.getKitAt(model.getKitIndexById(0xb)), &b);
    QVERIFY(!model.getKitById(0xc));
    QVERIFY(!model.getKitAt(2));
    QVERIFY(!model.getKitAt(-1));
    // The text is read as a hexadecimal number, so upper case finds 0xbeef as well. Text that is
    // no such number finds no kit.
    QVERIFY(model.isDeviceAssignedToKit("BEEF"));
    QVERIFY(model.isDeviceAssignedToKit("99"));
    QVERIFY(!model.isDeviceAssignedToKit("98"));
    QVERIFY(!model.isDeviceAssignedToKit("no hex"));
    // The kits live on the stack, so the list is emptied while they still exist.
    model.clear();
}

void TestKitModel::onlineStatus_data()
{
    QTest::addColumn<QList<quint64>>("sensors");
    QTest::addColumn<QList<quint64>>("online");
    QTest::addColumn<int>("status");
    using L = QList<quint64>;
    // A kit without sensors is not fully online, although none of its sensors is offline; the
    // online sensor 1 is not one of its own.
    QTest::newRow("no sensors") << L {} << L { 1 } << int(KitModel::KIT_NONE);
    QTest::newRow("none online") << L { 1, 2 } << L { 3 } << int(KitModel::KIT_NONE);
    QTest::newRow("one of two") << L { 1, 2 } << L { 2 } << int(KitModel::KIT_PARTLY);
    QTest::newRow("all") << L { 1, 2 } << L { 1, 2 } << int(KitModel::KIT_FULLY);
}

void TestKitModel::onlineStatus()
{
    QFETCH(QList<quint64>, sensors);
    QFETCH(QList<quint64>, online);
    QFETCH(int, status);
    OnlineKitModel model;
    model.online = online;
    SensorKit kit(0x5, sensors);
    model.addKit(&kit);
    QCOMPARE(model.isKitOnlineById(0x5), status);
    // An id that is not listed gives the same answer as a kit with no sensor online.
    QCOMPARE(model.isKitOnlineById(0x6), int(KitModel::KIT_NONE));
    model.clear();
}

void TestKitModel::aggregates_data()
{
    QTest::addColumn<bool>("inMeasurement");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("withKit");
    QTest::addColumn<SensorState>("hip");
    QTest::addColumn<SensorState>("backpack");
    QTest::addColumn<bool>("backpackKnown");
    QTest::addColumn<QList<int>>("expected");
    using L = QList<int>;
    // Both sensors start from the defaults of SensorState, and each variant below differs from
    // them in one field.
    const SensorState idle;
    SensorState offline;
    offline.online = false;
    SensorState running;
    running.state = MovisorDevice::STATE_RUNNING;
    SensorState waiting;
    waiting.state = MovisorDevice::STATE_WAIT_RECORD;
    SensorState low;
    low.millivolts = 3600;
    SensorState justAbove;
    justAbove.millivolts = 3610;
    SensorState full;
    full.memory = 70;
    // Expected: ready, online, charged, running, number, running elsewhere, memory level.
    QTest::newRow("empty list") << false << true << false << idle << idle << true << L { 0, 0, 0, 0, 0, 0, 0 };
    // A selected kit with a sensor that is offline, or that the devices model does not know,
    // counts in the number and nowhere else: it is neither online nor charged, and its memory is
    // not reported.
    QTest::newRow("one of two offline") << false << true << true << idle << offline << true
                                        << L { 0, 0, 0, 0, 1, 0, 0 };
    QTest::newRow("one sensor unknown") << false << true << true << idle << idle << false
                                        << L { 0, 0, 0, 0, 1, 0, 0 };
    // One running or waiting sensor is enough to make the kit running, and then it is not ready,
    // though still online and charged. The memory level stays 0 as long as no kit is ready.
    QTest::newRow("running and idle") << false << true << true << running << idle << true
                                      << L { 0, 1, 1, 1, 1, 1, 0 };
    QTest::newRow("waiting and idle") << false << true << true << idle << waiting << true
                                      << L { 0, 1, 1, 1, 1, 1, 0 };
    // The memory level is the highest among the sensors, here 70 of 10 and 70, not a sum or a
    // mean.
    QTest::newRow("ready, highest memory") << false << true << true << idle << full << true
                                           << L { 1, 1, 1, 0, 1, 0, 70 };
    // The limit itself does not count as charged: 3600 mV in one sensor takes the kit out of
    // charged and ready, while 3610 mV in the next row is enough.
    QTest::newRow("battery of exactly 3.60 V") << false << true << true << low << idle << true
                                               << L { 0, 1, 0, 0, 1, 0, 0 };
    QTest::newRow("battery of 3.61 V") << false << true << true << justAbove << idle << true
                                       << L { 1, 1, 1, 0, 1, 0, 10 };
    // In the library just selected kits count. In a measurement the selection plays no part, so
    // the same sensors give the full result in the next row.
    QTest::newRow("unselected in the library") << false << false << true << idle << full << true
                                               << L { 0, 0, 0, 0, 0, 0, 0 };
    QTest::newRow("unselected in a measurement") << true << false << true << idle << full << true
                                                 << L { 1, 1, 1, 0, 1, 0, 70 };
}

void TestKitModel::aggregates()
{
    QFETCH(bool, inMeasurement);
    QFETCH(bool, selected);
    QFETCH(bool, withKit);
    QFETCH(SensorState, hip);
    QFETCH(SensorState, backpack);
    QFETCH(bool, backpackKnown);
    QFETCH(QList<int>, expected);
    DevicesModel devices;
    RecordingKitModel model(&devices, nullptr, inMeasurement);
    // Follows the model's signals and rows through the whole test and reports a breach of the item
    // model rules as a failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto* hipDevice = new MovisorDevice(0xa1, QString());
    devices.addDevice(hipDevice);
    // When the backpack is not known, the kit still names serial 0xb2, but no such device is in
    // the devices model.
    MovisorDevice* backpackDevice = backpackKnown ? new MovisorDevice(0xb2, QString()) : nullptr;
    if (backpackDevice)
        devices.addDevice(backpackDevice);
    if (withKit) {
        SolkaKit* kit = solkaKit(0x10, 0xa1, 0xb2, &model);
        model.addKit(kit);
        model.setKitSelected(kit, selected);
    }
    // Every change of a sensor reaches the aggregates through the devices model.
    apply(hipDevice, hip);
    if (backpackDevice)
        apply(backpackDevice, backpack);
    // In the same order as aggregatesOf(), as both are compared with the same list.
    const QList<QByteArray> names { "SelectedKitsReady", "SelectedKitsOnline", "SelectedKitsCharged",
                                    "SelectedKitsRunning", "SelectedKitsNumber",
                                    "SelectedKitsRunningOtherMeasurement", "MemoryLevel" };
    QList<int> shown;
    // Read by name as the screens do, before the getters are called, so the properties must be up
    // to date without help from a getter.
    for (const QByteArray& name : names)
        shown << model.property(name.constData()).toInt();
    QCOMPARE(shown, expected);
    QCOMPARE(aggregatesOf(model), expected);
    // The same again changes nothing and reports nothing.
    QSignalSpy number(&model, &KitModel::selectedKitsNumberChanged);
    model.forceUpdate();
    QCOMPARE(aggregatesOf(model), expected);
    QCOMPARE(number.count(), 0);
}

void TestKitModel::selectionRefreshesKitsSharingASensor()
{
    DevicesModel devices;
    RecordingKitModel model(&devices);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The devices are added without any state set, and the last step of this test relies on their
    // being offline.
    for (quint64 serial : { 0xa1, 0xb2, 0xc3, 0xd4 })
        devices.addDevice(new MovisorDevice(serial, QString()));
    SolkaKit* first = solkaKit(0x1, 0xa1, 0xb2, &model);
    SolkaKit* sharing = solkaKit(0x2, 0xb2, 0xc3, &model);
    SolkaKit* apart = solkaKit(0x3, 0xd4, 0, &model);
    for (Kit* kit : { first, sharing, apart })
        model.addKit(kit);
    QSignalSpy rows(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy number(&model, &KitModel::selectedKitsNumberChanged);
    // Selecting the first kit must also refresh the second, as both use sensor 0xb2. The third
    // shares no sensor and its row must not be reported.
    model.setKitSelected(first, true);
    QSet<int> refreshed;
    // The rows are collected in a set because one row may be reported more than once. Just the
    // first row of each reported range is looked at.
    for (const QList<QVariant>& args : qAsConst(rows))
        refreshed.insert(args.first().toModelIndex().row());
    QCOMPARE(refreshed, (QSet<int> { model.getKitIndexById(0x1), model.getKitIndexById(0x2) }));
    QCOMPARE(model.getSelectedKitsNumber(), 1);
    QCOMPARE(number.count(), 1);

    model.setAllKitsSelected(true);
    QCOMPARE(model.getSelectedKitsNumber(), 3);
    // Without a measurement there are no kits to leave out, so all three stay selected.
    model.setAllKitsNotInMeasurementSelected(nullptr);
    QCOMPARE(model.getSelectedKitsNumber(), 3);
    // Offline sensors: no kit is ready, so none stays selected.
    model.setAvailableKitsSelected(nullptr);
    QCOMPARE(model.getSelectedKitsNumber(), 0);
}

void TestKitModel::nullMeasurementKeepsTheList()
{
    DevicesModel devices;
    RecordingKitModel model(&devices, nullptr, true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addKit(solkaKit(0x30, 0xa1, 0, &model));
    QSignalSpy count(&model, &StandardModel::modelCountChanged);
    QSignalSpy states(&model, &KitModel::kitStateChanged);
    // A null measurement counts as success and leaves the listed kits alone, but the count and the
    // state are still announced, once each, so the screens read them again.
    QVERIFY(model.loadKitsForMeasurement(nullptr));
    QCOMPARE(model.getCount(), 1);
    QCOMPARE(model.getKitAt(0)->getKitId(), quint64(0x30));
    QCOMPARE(count.count(), 1);
    QCOMPARE(states.count(), 1);
}

void TestKitModel::measurementKitsAndUploads()
{
    DevicesModel devices;
    RecordingKitModel model(&devices, nullptr, true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The kits that the measurement's own kits are made from. They stay with this test, and the
    // model shows the measurement's kits, which have the same ids.
    std::unique_ptr<SolkaKit> source(solkaKit(0x40, 0xa1, 0xb2, nullptr));
    std::unique_ptr<SolkaKit> other(solkaKit(0x41, 0xc3, 0, nullptr));
    Measurement measurement(nullptr, 0x6c);
    measurement.setMeasurementType(1);
    QVERIFY(measurement.createKitForDevice(source.get()));
    QVERIFY(measurement.createKitForDevice(other.get()));

    QSignalSpy states(&model, &KitModel::kitStateChanged);
    QVERIFY(model.loadKitsForMeasurement(&measurement));
    // The model shows the measurement's own list, not a copy of it, which is why clearing the
    // model below empties the measurement's list too.
    QCOMPARE(model.getItems(), measurement.getKitList());
    QCOMPARE(model.getCount(), 2);
    QCOMPARE(model.getMeasurement(), &measurement);
    Kit* kit = model.getKitById(0x40);
    QVERIFY(kit);
    QCOMPARE(kit->getDeviceSerials(), (QList<quint64> { 0xa1, 0xb2 }));
    // The kits' state changes reach the screens through the model.
    const int before = states.count();
    kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_RUNNING);
    QCOMPARE(states.count(), before + 1);

    // A kit is uploaded when the last of its sensors is: 0xa1 alone reports nothing, 0xb2
    // completes kit 0x40, and 0xc3 is the one sensor of kit 0x41.
    measurement.setDeviceUploaded(0xa1);
    QVERIFY(model.uploaded.isEmpty());
    measurement.setDeviceUploaded(0xb2);
    QCOMPARE(model.uploaded, QList<Kit*> { kit });
    measurement.setDeviceUploaded(0xc3);
    QCOMPARE(model.uploaded.size(), 2);
    QCOMPARE(model.uploaded.last()->getKitId(), quint64(0x41));

    model.clearKitsInMeasurementList();
    QCOMPARE(model.getCount(), 0);
    QVERIFY(measurement.getKitList()->isEmpty());
    // Clearing the list took the kits out without deleting them, so that is done here.
    qDeleteAll(QList<QObject*> { kit, model.uploaded.last() });
}

void TestKitModel::measurementReloadLeavesTheModelEmpty()
{
    DevicesModel devices;
    auto* sensor = new MovisorDevice(0xa1, QString());
    devices.addDevice(sensor);
    RecordingKitModel model(&devices, nullptr, true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    MeasurementController controller;
    std::unique_ptr<SolkaKit> source(solkaKit(0x50, 0xa1, 0, nullptr));
    auto* measurement = new Measurement(nullptr, 0x6d);
    measurement->setMeasurementType(1);
    QVERIFY(measurement->createKitForDevice(source.get()));
    controller.addMeasurementOnHostToList(measurement);
    QCOMPARE(controller.getMeasurement(0x6d), measurement);
    QVERIFY(model.loadKitsForMeasurement(measurement));
    QCOMPARE(model.getCount(), 1);
    // Turns null when the kit is deleted, which the last check waits for.
    QPointer<Storable> kit = measurement->getKitList()->first();

    QSignalSpy count(&model, &StandardModel::modelCountChanged);
    // The reload replaces the measurement whose kit list the model is showing, so the model has to
    // let go of both the list and the measurement.
    controller.reloadStorables();
    finishScans();
    QCOMPARE(model.getCount(), 0);
    QVERIFY(!model.getMeasurement());
    QVERIFY(count.count() >= 1);
    // The sensors go on changing: the model walks its own list, not the freed one.
    sensor->setOnline(true);
    sensor->setState(MovisorDevice::STATE_RUNNING);
    model.forceUpdate();
    QCOMPARE(aggregatesOf(model), (QList<int> { 0, 0, 0, 0, 0, 0, 0 }));
    QVERIFY(model.loadKitsForMeasurement(nullptr));
    QCOMPARE(model.getCount(), 0);
    // The kit went with its measurement.
    QTRY_VERIFY_WITH_TIMEOUT(!kit, 10000);
}

void TestKitModel::measurementKitsReadFromDiskListedOnce_data()
{
    QTest::addColumn<int>("loads");
    // A read of the measurement holds it while its kits are loaded again.
    QTest::addColumn<bool>("held");
    // The list is read again after the first load; the next loads are of the new object.
    QTest::addColumn<bool>("reloaded");
    // The file of kit 60 holds the record of kit 61.
    QTest::addColumn<bool>("misnamed");
    QTest::addColumn<QStringList>("listed");
    const QStringList both { "60", "61" };
    QTest::newRow("twice") << 2 << false << false << false << both;
    QTest::newRow("twice, held") << 2 << true << false << false << both;
    QTest::newRow("read again, held") << 2 << true << true << false << both;
    QTest::newRow("misnamed") << 1 << false << false << true << QStringList { "61" };
    QTest::newRow("misnamed, three times held") << 3 << true << false << true << QStringList { "61" };
}

// A measurement's kits read from their files are listed once each, however often the screens load
// them; a file holding another kit's record adds nothing.
void TestKitModel::measurementKitsReadFromDiskListedOnce()
{
    QFETCH(int, loads);
    QFETCH(bool, held);
    QFETCH(bool, reloaded);
    QFETCH(bool, misnamed);
    QFETCH(QStringList, listed);
    constexpr quint64 kId = 0x6e;
    std::unique_ptr<SolkaKit> source(solkaKit(0x60, 0xa1, 0xb2, nullptr));
    std::unique_ptr<SolkaKit> other(solkaKit(0x61, 0xc3, 0, nullptr));
    {
        Measurement written(nullptr, kId);
        written.setMeasurementType(1);
        QVERIFY(written.createKitForDevice(source.get()));
        QVERIFY(written.createKitForDevice(other.get()));
        QVERIFY(written.saveToDiskImmediate());
        const QString folder = written.dataFolder() + "/";
        const QString suffix = "." + source->getSuffix();
        // The copy needs the remove before it, as QFile::copy() does not overwrite. Afterwards
        // both files hold the record of kit 61, and file 60 no longer matches its name.
        QVERIFY(!misnamed || (QFile::remove(folder + "60" + suffix) && QFile::copy(folder + "61" + suffix, folder + "60" + suffix)));
    }
    DevicesModel devices;
    MeasurementController controller;
    SolkaKitModel model(&devices, &controller, true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    controller.reloadStorables();
    finishScans();
    // A guarded pointer, as a reload can delete the measurement behind it; it is fetched again by
    // id after the reload in the loop.
    QPointer<Measurement> m = controller.getMeasurement(kId);
    QVERIFY(m);
    // Lives to the end of the function. In the row that reads the list again, the first
    // measurement therefore stays held while the next load works on its successor.
    MeasurementUse use = held ? MeasurementUse(m) : MeasurementUse();
    // One warning is expected for each load, so a repeated load has to read the misnamed file
    // again and refuse it again.
    for (int i = 0; misnamed && i < loads; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("holds kit 61"));
    for (int i = 0; i < loads; ++i) {
        QVERIFY(model.loadKitsForMeasurement(m));
        if (reloaded && i == 0) {
            controller.reloadStorables();
            finishScans();
            m = controller.getMeasurement(kId);
            QVERIFY(m);
        }
    }
    finishScans();
    QStringList ids = model.getKitIDs();
    ids.sort();
    QCOMPARE(ids, listed);
    // The measurement's list is checked too, so a kit added twice there would show even if the
    // model listed it once.
    QCOMPARE(m->getKitList()->size(), listed.size());
}

void TestKitModel::idOperations()
{
    DevicesModel devices;
    RecordingKitModel model(&devices);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    SolkaKit* a = solkaKit(0xa, 0xa1, 0, &model);
    SolkaKit* b = solkaKit(0xb, 0xb2, 0, &model);
    model.addKit(a);
    model.addKit(b);

    // Adding the kits and the tester have read rows already, so the counter starts again here.
    model.dataReads = 0;
    // An empty id, or one that is not hexadecimal, is answered with an empty string before any row
    // is read. "A" is read as the number 0xa and costs one read.
    QCOMPARE(model.getDataByID(QString(), 257), QVariant(QString()));
    QCOMPARE(model.getDataByID("zz", 257), QVariant(QString()));
    QCOMPARE(model.dataReads, 0);
    model.getDataByID("A", 257);
    QCOMPARE(model.dataReads, 1);

    QCOMPARE(sortedIds(model), (QStringList { "a", "b" }));
    QCOMPARE(model.getKitIndexByIdQML("b"), model.getKitIndexById(0xb));
    QCOMPARE(model.getKitIndexByIdQML("c"), -1);
    QCOMPARE(model.getKitByIdString("a"), a);
    // A kit handed to QML must stay owned by C++, or the engine's garbage collector could delete
    // it while it is listed.
    QCOMPARE(QQmlEngine::objectOwnership(a), QQmlEngine::CppOwnership);
    QVERIFY(!model.getKitByIdString(QString()));
    QCOMPARE(model.isKitOnlineQML("zz"), KitModel::KIT_NONE);
    QVERIFY(!model.hasDataForTrack("a", 275));
    QCOMPARE(model.kitStateToString(3), QString("Unknown Kit State"));

    model.setKitAttributeQML("a", SolkaKit::ATTR_AGE, "31");
    // An unknown id changes nothing; the value "32" must not end up in kit a.
    model.setKitAttributeQML("zz", SolkaKit::ATTR_AGE, "32");
    QCOMPARE(model.getKitAttributeQML("a", SolkaKit::ATTR_AGE), QString("31"));
    QCOMPARE(model.getKitAttributeQML("zz", SolkaKit::ATTR_AGE), QString());
    QSignalSpy states(a, &Kit::kitStateChanged);
    model.setKitStateIfChanged(a, SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_STOPPED);
    // The repeated state is not passed on, unlike with setKitState(), which reports the same state
    // again.
    model.setKitStateIfChanged(a, SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_STOPPED);
    QCOMPARE(states.count(), 1);
    QCOMPARE(int(model.getKitNumberInState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_STOPPED)), 1);
    QCOMPARE(int(model.getKitNumberInState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_RUNNING)), 0);

    // A second kit of a listed id is refused and goes.
    QPointer<SolkaKit> copy = new SolkaKit(0xb);
    model.addKit(copy);
    // Adding the very kit that is listed is no duplicate to get rid of: it stays, and is used
    // further below.
    model.addKit(a);
    QCOMPARE(model.getCount(), 2);
    // The refused kit is deleted later rather than at once, so the event has to be delivered
    // before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!copy);

    const QString file = a->getAbsoluteFileName();
    QVERIFY(QFile::exists(file));
    // An unknown id deletes nothing. Deleting a listed kit takes its file along and frees its
    // sensor, so "a1" is no longer assigned.
    model.deleteKitByIdQML("zz");
    QCOMPARE(model.getCount(), 2);
    model.deleteKitByIdQML("a");
    QCOMPARE(model.getCount(), 1);
    QVERIFY(!QFile::exists(file));
    QVERIFY(!model.isDeviceAssignedToKit("a1"));
    QVERIFY(model.isDeviceAssignedToKit("b2"));
}

void TestKitModel::quickReloadsListEachKitOnce()
{
    QList<QPair<QString, QByteArray>> files;
    for (quint64 id = 1; id <= 500; ++id)
        files.append({ Helper::toHex(id) + ".pwk", recordWithValues({}, id) });
    // A kit of another edition, a cut record and a second file of a listed kit.
    files.append({ "1000.tlk", recordWithValues({}, 0x1000) });
    // Cut in the middle of the attributes, so reading it gives the warning expected below.
    files.append({ "1001.pwk", recordWithValues({}, 0x1001).left(30) });
    files.append({ "copy of 7.pwk", recordWithValues({}, 7) });
    fillKitsFolder(files);
    DevicesModel devices;
    KitModel model(&devices);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load data file"));
    // The second reload starts without waiting for the first, so the results of two scans could
    // meet in one list.
    model.reloadStorables();
    model.reloadStorables();
    finishScans();
    // The folder holds 503 files, and the last three add nothing: 1000 is a TALO kit, 1001 cannot
    // be read, and the copy repeats id 7.
    QCOMPARE(model.getCount(), 500);
    const QStringList ids = model.getKitIDs();
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 500);
    QVERIFY(!ids.contains("1000"));
    QVERIFY(!ids.contains("1001"));
}

void TestKitModel::reloadByEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("ORVIK") << 0;
    QTest::newRow("SOLKA") << 1;
    QTest::newRow("TALO") << 3;
    QTest::newRow("BRANDEL") << 2;
    QTest::newRow("MERIDON") << 6;
}

void TestKitModel::reloadByEdition()
{
    QFETCH(int, edition);
    QList<QPair<QString, QByteArray>> files;
    quint64 id = 1;
    // One kit of ORVIK, two of SOLKA, three of TALO, each in its edition's file type; an edition
    // lists the files of its own type, an edition without kits none.
    std::unique_ptr<MeasurementKit> own(EditionKits::make(edition));
    int listed = 0;
    for (const int kitEdition : { 0, 1, 1, 3, 3, 3 }) {
        std::unique_ptr<MeasurementKit> prototype(EditionKits::make(kitEdition));
        files.append({ Helper::toHex(id) + "." + prototype->getSuffix(), recordWithValues({}, id) });
        listed += own && own->getSuffix() == prototype->getSuffix() ? 1 : 0;
        ++id;
    }
    // The expected number is computed by the same suffixes as the files, so one edition is also
    // held against a number counted by hand: two files for SOLKA.
    QVERIFY(edition != 1 || listed == 2);
    fillKitsFolder(files);
    Helper::instance().setSetting("selectedApp", edition);
    DevicesModel devices;
    KitModel model(&devices);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reloadStorables();
    finishScans();
    // Set back before the comparison, as a failing QCOMPARE would leave the function and with it
    // the wrong edition for the tests that follow.
    Helper::instance().setSetting("selectedApp", 1);
    QCOMPARE(model.getCount(), listed);
}

void TestKitModel::exportThenImportGivesTheSameFiles()
{
    // The text file in a sub-folder is no kit, but it has to come through the export and the
    // import as well.
    fillKitsFolder({ { "1.pwk", recordWithValues({ { 3, 1.5 } }, 1) },
                     { "2.pwk", recordWithValues({}, 2) },
                     { "notes/readme.txt", "kept with the kits" } });
    const QMap<QString, QByteArray> exported = filesBelow(kitsFolder());
    const QString target = m_env.home() + "/exports";
    QVERIFY(QDir().mkpath(target));
    DevicesModel devices;
    KitModel model(&devices);
    QVERIFY(model.exportKitsTo(QUrl::fromLocalFile(target).toString()));
    const QStringList archives = QDir(target).entryList(QDir::Files);
    QCOMPARE(archives.size(), 1);
    // A four-digit year and five two-digit groups after it, as in
    // KitsExport_2026_03_02_08_00_00.zip.
    QVERIFY2(QRegularExpression("^KitsExport_\\d{4}(_\\d\\d){5}\\.zip$").match(archives.first()).hasMatch(),
             qPrintable(archives.first()));

    // Emptied in between, so the files found afterwards can have come from the archive alone.
    fillKitsFolder({});
    QVERIFY(model.importKitsFrom(QUrl::fromLocalFile(target + "/" + archives.first()).toString()));
    finishScans();
    QCOMPARE(filesBelow(kitsFolder()), exported);
    // The kits are listed without a reload from here: the import brings the list up to date
    // itself.
    QCOMPARE(sortedIds(model), (QStringList { "1", "2" }));
}

void TestKitModel::importWhileListedReplacesTheList()
{
    fillKitsFolder({ { "1.pwk", recordWithValues({}, 1) }, { "2.pwk", recordWithValues({ { 3, 1.0 } }, 2) } });
    DevicesModel devices;
    KitModel model(&devices);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reloadStorables();
    finishScans();
    QCOMPARE(model.getCount(), 2);
    QPointer<Kit> listed = model.getKitById(1);
    const QString archive = m_env.home() + "/import.zip";
    // Kit 2 comes without its value 3, kit 3 is new, and kit 1 is not in the archive and has to
    // stay.
    QVERIFY(writeZip(archive, { { "2.pwk", recordWithValues({}, 2) }, { "3.pwk", recordWithValues({}, 3) } }));
    QVERIFY(model.importKitsFrom(archive));
    finishScans();
    QCOMPARE(sortedIds(model), (QStringList { "1", "2", "3" }));
    // The list was read again: the kits listed before are new objects, the replaced file is read anew.
    QVERIFY(!listed);
    QVERIFY(!model.getKitById(2)->isValueSet(3));
}

void TestKitModel::hostileArchives_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("listed");
    // Local to this function, so the table holds plain numbers; hostileArchives() compares them
    // with 1 for Raw and 2 for Zip, so the order has to stay.
    enum { Missing, Raw, Zip };
    using S = QStringList;
    QTest::newRow("no such file") << int(Missing) << QByteArray() << S {} << false << S { "1" };
    QTest::newRow("no zip") << int(Raw) << QByteArray("no archive at all") << S {} << false << S { "1" };
    QTest::newRow("zero bytes") << int(Raw) << QByteArray() << S {} << false << S { "1" };
    // A valid archive with nothing in it counts as a failed import, not as an empty success.
    QTest::newRow("archive without entries") << int(Zip) << QByteArray() << S {} << false << S { "1" };
    QTest::newRow("climbs out") << int(Zip) << QByteArray() << S { "../9.pwk" } << false << S { "1" };
    QTest::newRow("climbs out of a sub-folder")
            << int(Zip) << QByteArray() << S { "a/../../9.tlk" } << false << S { "1" };
    QTest::newRow("absolute into the temporary folder")
            << int(Zip) << QByteArray() << S { "<home>/9.pwk" } << false << S { "1" };
    // The good entry comes first and is unpacked before the bad one is met. The import still
    // reports failure, but kit 5 stays and is listed.
    QTest::newRow("one good, one climbing out")
            << int(Zip) << QByteArray() << S { "5.pwk", "../../9.pwk" } << false << S { "1", "5" };
}

void TestKitModel::hostileArchives()
{
    QFETCH(int, form);
    QFETCH(QByteArray, raw);
    QFETCH(QStringList, entries);
    QFETCH(bool, result);
    QFETCH(QStringList, listed);
    fillKitsFolder({ { "1.pwk", recordWithValues({}, 1) } });
    const QString archive = m_env.home() + "/incoming/kits.zip";
    // The rows share this path, so the archive of the row before is removed; otherwise the row
    // without a file would find one.
    QFile::remove(archive);
    QList<QPair<QString, QByteArray>> zipEntries;
    for (QString name : entries) {
        name.replace("<home>", m_env.home());
        // The id is read from the file's base name, so "../9.pwk" holds a proper record of kit 9
        // and can be refused for its path alone.
        const quint64 id = Helper::hexToQuint64(QFileInfo(name).baseName());
        zipEntries.append({ name, recordWithValues({}, id) });
    }
    if (form == 1)
        QVERIFY(writeFile(archive, raw));
    if (form == 2)
        QVERIFY(writeZip(archive, zipEntries));
    const QString kits = QDir::cleanPath(kitsFolder());
    // Taken after the archive was written, so the archive is in both snapshots. Nothing below the
    // home folder may change outside the kits folder, which is judged by its list instead.
    const QMap<QString, QByteArray> before = snapshot(m_env.home(), kits);
    DevicesModel devices;
    KitModel model(&devices);
    QCOMPARE(model.importKitsFrom(archive), result);
    finishScans();
    QCOMPARE(snapshot(m_env.home(), kits), before);
    QCOMPARE(sortedIds(model), listed);
}

void TestKitModel::damagedArchiveIsNoImport_data()
{
    QTest::addColumn<int>("damaged");
    QTest::addColumn<QStringList>("listed");
    // The number is the position in the archive, from 0. With the first entry damaged none of the
    // three arrives, and just the kit that was there before is listed.
    QTest::newRow("first entry") << 0 << QStringList { "1" };
    QTest::newRow("second entry") << 1 << QStringList { "1", "5" };
}

void TestKitModel::damagedArchiveIsNoImport()
{
    QFETCH(int, damaged);
    QFETCH(QStringList, listed);
    fillKitsFolder({ { "1.pwk", recordWithValues({}, 1) } });
    const QString archive = m_env.home() + "/incoming/damaged.zip";
    QVERIFY(QDir().mkpath(m_env.home() + "/incoming"));
    QVERIFY(writeZip(archive, { { "5.pwk", recordWithValues({}, 5) }, { "6.pwk", recordWithValues({}, 6) },
                                { "7.pwk", recordWithValues({}, 7) } }));
    // The zip is written whole and broken afterwards. With the second record damaged, kit 5 can
    // still be read, while 6 and also the undamaged 7 behind it are lost.
    QVERIFY(damageZipDirectory(archive, damaged));
    DevicesModel devices;
    KitModel model(&devices);
    // The kits after the damage never arrive: the import says so.
    QVERIFY(!model.importKitsFrom(archive));
    finishScans();
    QCOMPARE(sortedIds(model), listed);
}

void TestKitModel::exportIntoARegularFileFails()
{
    fillKitsFolder({ { "1.pwk", recordWithValues({}, 1) } });
    const QString plain = m_env.home() + "/plain-file";
    QVERIFY(writeFile(plain, "not a folder"));
    KitModel model;
    // The target is tried both as a plain path and as a file URL, since the model takes either.
    // Both must fail without touching the file that stands where a folder is needed.
    QVERIFY(!model.exportKitsTo(plain));
    QVERIFY(!model.exportKitsTo(QUrl::fromLocalFile(plain).toString()));
    QCOMPARE(readFile(plain), QByteArray("not a folder"));
}

QTEST_GUILESS_MAIN(TestKitModel)
#include "tst_kitmodel.moc"
