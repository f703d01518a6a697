#include "bytebuilder.h"
#include "chunkrecord.h"
#include "kit.h"
#include "kitmodel.h"
#include "testenv.h"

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

}

// Kit records and the kit model's lookups.
class TestKitModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kitRecords_data();
    void kitRecords();
    void kitRoundTrip();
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
    QCOMPARE(prototype.load(path, false), loads);
    QCOMPARE(announced.count(), loads ? 1 : 0);
    if (!loads)
        return;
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
    kit.setMeasurementIdString(m_env.storageRoot() + "Data/1a");
    QCOMPARE(kit.getAbsoluteFileName(), m_env.storageRoot() + "Data/1a/abc.none");
    QVERIFY(kit.isInState(3, 2));
    QVERIFY(!kit.isInState(1, 2));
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
