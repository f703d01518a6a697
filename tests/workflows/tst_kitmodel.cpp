#include "bytebuilder.h"
#include "chunkrecord.h"
#include "kit.h"
#include "kitmodel.h"
#include "testenv.h"

#include <QElapsedTimer>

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
    QVariant getDeviceData(quint64 serial, int role) const override
    {
        return role == kDeviceOnlineRole && online.contains(serial);
    }
};

// The attribute map of a kit record holding the kit state (attribute 0).
QByteArray stateAttributes(qint32 state)
{
    return ByteBuilder().u32(1).str("KitsMap").variant(ByteBuilder::VarMap).u32(1).str("0")
            .variant(ByteBuilder::VarInt).i32(state).data();
}

// A current kit record 0x77 holding the given value map entries.
QByteArray recordWithValues(const QList<QPair<qint16, double>>& values)
{
    ByteBuilder bytes;
    bytes.i64(20190107).i64(0x77).raw(stateAttributes(1)).u32(quint32(values.size()));
    for (const auto& value : values)
        bytes.i16(value.first).f64(value.second);
    return bytes.i64(2458485).u32(3600000).i8(1).data();
}

// Kit 0x77 read from the bytes; null when the record is refused.
std::unique_ptr<Kit> readKit(const QString& path, const QByteArray& bytes)
{
    if (!writeFile(path, bytes))
        return nullptr;
    Kit prototype;
    QSignalSpy announced(&prototype, &Kit::loadedKitFromDisk);
    if (!prototype.load(path, false) || announced.isEmpty())
        return nullptr;
    return std::unique_ptr<Kit>(announced.first().first().value<Kit*>());
}

}

// Kit records and the kit model's lookups.
class TestKitModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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

private:
    TestEnv m_env;
};

void TestKitModel::kitRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("values");
    QTest::addColumn<bool>("changeTime");
    const QByteArray values = ByteBuilder().u32(2).i16(1536).f64(1.011).i16(257).f64(1.024).data();
    const QByteArray time = ByteBuilder().i64(2458485).u32(3600000).i8(1).data();
    QTest::newRow("before values") << ByteBuilder().i64(20180225).i64(0x77).raw(stateAttributes(3)).data()
                                   << true << 0 << false;
    QTest::newRow("values, no time")
            << ByteBuilder().i64(20180226).i64(0x77).raw(stateAttributes(3)).raw(values).data() << true << 2 << false;
    QTest::newRow("current")
            << ByteBuilder().i64(20190107).i64(0x77).raw(stateAttributes(3)).raw(values).raw(time).data()
            << true << 2 << true;
    QTest::newRow("value count beyond the bytes")
            << ByteBuilder().i64(20190107).i64(0x77).raw(stateAttributes(3)).u32(900).data() << false << 0 << false;
    QTest::newRow("attributes cut short")
            << ByteBuilder().i64(20190107).i64(0x77).raw(stateAttributes(3).left(20)).data() << false << 0 << false;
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
    std::unique_ptr<Kit> kit(announced.first().first().value<Kit*>());
    QCOMPARE(kit->getKitId(), quint64(0x77));
    QCOMPARE(kit->getId(), quint64(0x77));
    QCOMPARE(kit->getKitAttribute(0).toInt(), 3);
    QCOMPARE(kit->getKitAttribute(5), QVariant(QString()));
    QCOMPARE(kit->getLocalChangeTime().isValid(), changeTime);
    // Written again, every record takes the current layout with all its fields.
    QVERIFY(kit->saveToDisk());
    const QByteArray saved = readFile(path);
    QCOMPARE(saved.left(16), ByteBuilder().i64(20190107).i64(0x77).data());
    QCOMPARE(saved.mid(16 + stateAttributes(3).size(), 4), ByteBuilder().u32(quint32(values)).data());
}

void TestKitModel::kitRoundTrip()
{
    Kit kit(0xabc);
    QSignalSpy changed(&kit, &Storable::persistentChanged);
    kit.setKitAttribute(0, 2);
    kit.setKitAttribute(0, 2);
    kit.setKitAttribute(4, QStringLiteral("Left"));
    QCOMPARE(changed.count(), 2);
    QVERIFY(QFile::exists(m_env.storageRoot() + "Kits/abc.none"));

    Kit read(0);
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
    kit.setKitState(0, 4);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(states.count(), 2);
}

void TestKitModel::selectionIsNotStored()
{
    Kit kit(0xabe);
    QSignalSpy changed(&kit, &Storable::persistentChanged);
    QSignalSpy shown(&kit, &Storable::volatileChanged);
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
    if (qIsNaN(value))
        QVERIFY(qIsNaN(kit->getValue(quint16(key))));
    else
        QCOMPARE(kit->getValue(quint16(key)), value);
}

void TestKitModel::processorVersionsComparedWithTheSource()
{
    Kit::setProcessorVersionSource([](quint16 id) { return id == 257 ? 1.024 : 0.0; });
    Kit kit(0xac0);
    QVERIFY(!kit.isNewerProcessorVersion(7));
    QVERIFY(kit.isNewerProcessorVersion(257));
    QSignalSpy changed(&kit, &Storable::persistentChanged);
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
    Kit::setProcessorVersionSource(nullptr);
    QVERIFY(copy);
    QCOMPARE(copy->getKitId(), quint64(0xac2));
    QCOMPARE(copy->getAttributes(), kit.getAttributes());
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
    QCOMPARE(model.getKitAt(model.getKitIndexById(0xb)), &b);
    QVERIFY(!model.getKitById(0xc));
    QVERIFY(!model.getKitAt(2));
    QVERIFY(!model.getKitAt(-1));
    QVERIFY(model.isDeviceAssignedToKit("BEEF"));
    QVERIFY(model.isDeviceAssignedToKit("99"));
    QVERIFY(!model.isDeviceAssignedToKit("98"));
    QVERIFY(!model.isDeviceAssignedToKit("no hex"));
    model.clear();
}

void TestKitModel::onlineStatus_data()
{
    QTest::addColumn<QList<quint64>>("sensors");
    QTest::addColumn<QList<quint64>>("online");
    QTest::addColumn<int>("status");
    using L = QList<quint64>;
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
    QCOMPARE(model.isKitOnlineById(0x6), int(KitModel::KIT_NONE));
    model.clear();
}

QTEST_GUILESS_MAIN(TestKitModel)
#include "tst_kitmodel.moc"
