/*
 * Checks the list of heart-rate belts together with the records it keeps on disk. Reports enter
 * through HeartBeltFound() or ready-made belts through addHrBelt(), and the tests compare rows,
 * lookups and the files in the belt folder. reloadStorables() empties the list and reads the files
 * in worker threads, so the reload tests must let the workers finish and the event loop run before
 * they look at the result. A model tester watches the model during each test.
 */
#include "bytebuilder.h"
#include "chunkrecord.h"
#include "hrbeltdevice.h"
#include "hrbeltmodel.h"
#include "poolwait.h"
#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QThreadPool>
#include <QtTest>

#include <memory>

// Heart-rate belts: reports stored once and refreshed in memory, the list order, refused reports
// and records, removal by name and reloading the stored belts.
class TestHrBeltModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void firstReportStoresTheBelt();
    void laterReportOnlyRefreshes();
    void order_data();
    void order();
    void orderIsAStrictWeakOrder();
    void refusedReports_data();
    void refusedReports();
    void lookups();
    void deleteByName();
    void reloadSkipsBadRecords();
    void beltReportedDuringReloadIsListedOnce();

private:
    QString beltsPath() const { return m_env.storageRoot() + "HeartRateBelts/"; }
    // Gives the names in row order, unsorted, because the order itself is under test.
    QString names() const;

    TestEnv m_env;
    // Declared after m_env and before m_tester, so on destruction the tester goes first, then the
    // model, then the environment.
    std::unique_ptr<HrBeltModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void TestHrBeltModel::initTestCase()
{
    // Mutes information and debug output only; warnings stay on because several tests expect them.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.info=false\nvn.*.debug=false"));
}

void TestHrBeltModel::init()
{
    m_model.reset(new HrBeltModel);
    m_tester.reset(new QAbstractItemModelTester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
}

void TestHrBeltModel::cleanup()
{
    // The tester refers to the model and is removed before it.
    m_tester.reset();
    m_model.reset();
    // Objects released with deleteLater() are freed only when such events are delivered, so they
    // are delivered here and do not reach into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir(beltsPath()).removeRecursively();
}

QString TestHrBeltModel::names() const
{
    QStringList list;
    for (int row = 0; row < m_model->rowCount(); ++row)
        list << m_model->data(m_model->index(row, 0), HrBeltModel::NameRole).toString();
    return list.join(',');
}

void TestHrBeltModel::firstReportStoresTheBelt()
{
    // The address is kept as a number and written in upper-case hexadecimal, so the leading 00 and
    // the colons vanish: A0B1C2D3E4, which is also the file name.
    m_model->HeartBeltFound("00:A0:B1:C2:D3:E4", "BTLE", "-67", "Belt A");
    QCOMPARE(m_model->rowCount(), 1);
    const QModelIndex row = m_model->index(0, 0);
    QCOMPARE(m_model->data(row, HrBeltModel::DisplayRole).toString(), QString("Belt A_A0B1C2D3E4_BTLE"));
    QCOMPARE(m_model->data(row, HrBeltModel::BtAddressRole).toString(), QString("A0B1C2D3E4"));
    QCOMPARE(m_model->data(row, HrBeltModel::RssiRole).toInt(), -67);
    QCOMPARE(m_model->data(row, HrBeltModel::TypeRole).toString(), QString("BTLE"));
    // The report carries no time, so the model stamps it on arrival; one second is allowed for the
    // clock to move on.
    QVERIFY(m_model->data(row, HrBeltModel::SecondsSinceLastUpdate).toInt() <= 1);
    // 264 is no role of the model and gives no data.
    QVERIFY(!m_model->data(row, 264).isValid());
    QVERIFY(!m_model->data(m_model->index(1, 0), HrBeltModel::NameRole).isValid());

    // The stored record, field by field (the time is checked by reading it back).
    const QByteArray stored = readFile(beltsPath() + "A0B1C2D3E4.hrb");
    // This pins the byte layout on disk up to the name. A changed width or order here would make
    // belts already stored unreadable.
    const QByteArray head = ByteBuilder().i64(20190107).i64(0x00A0B1C2D3E4).i8(-67).str("BTLE").str("Belt A").data();
    QCOMPARE(stored.left(head.size()), head);
    HrBeltDevice reread;
    QVERIFY(reread.load(beltsPath() + "A0B1C2D3E4.hrb", true));
    QCOMPARE(reread.getLastUpdate(), m_model->data(row, HrBeltModel::LastUpdateRole).toDateTime());
    QCOMPARE(reread.getName(), QString("Belt A"));
}

void TestHrBeltModel::laterReportOnlyRefreshes()
{
    m_model->HeartBeltFound("00:A0:B1:C2:D3:E4", "BTLE", "-67", "Belt A");
    const QByteArray stored = readFile(beltsPath() + "A0B1C2D3E4.hrb");
    // The refresh is announced as a model reset and not as dataChanged, so the spy listens for
    // that signal.
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::modelReset);
    m_model->HeartBeltFound("00:A0:B1:C2:D3:E4", "BTLE", "-50", "Belt A");
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(m_model->data(m_model->index(0, 0), HrBeltModel::RssiRole).toInt(), -50);
    // The file still holds -67 while the list shows -50: a later report does not write to disk.
    QCOMPARE(readFile(beltsPath() + "A0B1C2D3E4.hrb"), stored);
    QCOMPARE(QDir(beltsPath()).entryList(QDir::Files).size(), 1);
    QVERIFY(changed.count() >= 1);
}

void TestHrBeltModel::order_data()
{
    // Belts as (name, milliseconds after a whole second, rssi), added in this order.
    QTest::addColumn<QStringList>("belts");
    QTest::addColumn<QString>("expected");
    // Both fall into second 0, so the rssi decides: -60 is stronger than -70.
    QTest::newRow("same second: stronger first") << QStringList({ "a 0 -70", "b 0 -60" }) << "b,a";
    // The time comes before the rssi: c is weakest but two seconds newer.
    QTest::newRow("later second first") << QStringList({ "a 0 -70", "b 0 -60", "c 2000 -90" }) << "c,b,a";
    // Only 200 ms apart, but in whole seconds 0 and 1, so the weaker b comes first. Comparing the
    // time difference with one second would put a first.
    QTest::newRow("within one second, other whole seconds")
            << QStringList({ "a 900 -40", "b 1100 -90" }) << "b,a";
    // The seconds are 0, 0, 1, 1. c and d come first by time, then the rssi orders each pair.
    // Neighbours are 600 ms apart, so a rule based on closeness would have no consistent order
    // here.
    QTest::newRow("chain of close reports")
            << QStringList({ "a 0 -60", "b 600 -70", "c 1200 -50", "d 1800 -80" }) << "c,d,a,b";
}

void TestHrBeltModel::order()
{
    QFETCH(QStringList, belts);
    QFETCH(QString, expected);
    // Starting on a whole second makes the offsets fall into known seconds, and 60 seconds back
    // keeps even the latest belt in the past.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60);
    quint64 address = 0x100;
    for (const QString& belt : belts) {
        const QStringList parts = belt.split(' ');
        // addHrBelt() is used because it takes a belt with a chosen time. The address counts up,
        // as one address is listed only once.
        m_model->addHrBelt(new HrBeltDevice(base.addMSecs(parts.at(1).toInt()), ++address,
                                            qint8(parts.at(2).toInt()), "BTLE", parts.at(0)));
    }
    QCOMPARE(names(), expected);
}

void TestHrBeltModel::orderIsAStrictWeakOrder()
{
    // Every triple of belts within two seconds: irreflexive, asymmetric and transitive, with
    // transitive incomparability, so the sort is well defined.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000);
    std::vector<std::unique_ptr<HrBeltDevice>> belts;
    // Eight times and two strengths give 16 belts, four times in each whole second, which is few
    // enough to try every triple.
    for (int ms = 0; ms < 2000; ms += 250) {
        for (int rssi : { -80, -60 })
            belts.emplace_back(new HrBeltDevice(base.addMSecs(ms), quint64(belts.size() + 1), qint8(rssi), "", ""));
    }
    // Calls the model's own comparison, so the test covers the rule that the list is sorted by.
    const auto before = [](const std::unique_ptr<HrBeltDevice>& a, const std::unique_ptr<HrBeltDevice>& b) {
        return HrBeltModel::isBefore(a.get(), b.get());
    };
    for (const auto& a : belts) {
        QVERIFY(!before(a, a));
        for (const auto& b : belts) {
            if (before(a, b))
                QVERIFY(!before(b, a));
            for (const auto& c : belts) {
                if (before(a, b) && before(b, c))
                    QVERIFY(before(a, c));
                // Neither before the other means equal for the sort. If a equals b and b equals c,
                // a must equal c too; std::sort has undefined behaviour when this fails.
                const bool abEqual = !before(a, b) && !before(b, a);
                const bool bcEqual = !before(b, c) && !before(c, b);
                if (abEqual && bcEqual)
                    QVERIFY(!before(a, c) && !before(c, a));
            }
        }
    }
}

void TestHrBeltModel::refusedReports_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("address 0") << "00:00:00:00:00:00";
    // Text that cannot be read as hexadecimal ends up as address 0 and is refused like a real
    // zero.
    QTest::newRow("not hexadecimal") << "zz:11";
    QTest::newRow("empty") << "";
}

void TestHrBeltModel::refusedReports()
{
    QFETCH(QString, address);
    m_model->HeartBeltFound("00:A0:B1:C2:D3:E4", "BTLE", "-67", "Belt A");
    // The expected text must match to the letter, including its spelling. QtTest fails the test if
    // the message does not come.
    QTest::ignoreMessage(QtWarningMsg, "Invalid heartrate belt, adress 0: Belt Z");
    m_model->HeartBeltFound(address, "BTLE", "-40", "Belt Z");
    QCOMPARE(m_model->rowCount(), 1);
    // A refused report leaves no file behind either, and the belt listed before is untouched.
    QCOMPARE(QDir(beltsPath()).entryList(QDir::Files), QStringList({ "A0B1C2D3E4.hrb" }));
}

void TestHrBeltModel::lookups()
{
    // With an empty list there is no row 0 to fall back to, so the result is invalid.
    QVERIFY(!m_model->getDataByBtAddress("A0B1C2D3E4", HrBeltModel::NameRole).isValid());
    m_model->HeartBeltFound("00:A0:B1:C2:D3:E4", "BTLE", "-67", "Belt A");
    m_model->HeartBeltFound("11:22:33:44:55:66", "BTLE", "-50", "Belt B");
    // Belt B comes first whether or not both reports fall into one second: it is the stronger and
    // the later one.
    QCOMPARE(names(), QString("Belt B,Belt A"));
    QCOMPARE(m_model->getDataByBtAddress("A0B1C2D3E4", HrBeltModel::NameRole).toString(), QString("Belt A"));
    // Lower case matches no belt: the data of row 0.
    const QString first = m_model->data(m_model->index(0, 0), HrBeltModel::NameRole).toString();
    QCOMPARE(m_model->getDataByBtAddress("a0b1c2d3e4", HrBeltModel::NameRole).toString(), first);
    QVERIFY(m_model->getBeltByAddress(0x112233445566));
    // The numeric lookup returns null for an unknown address and does not fall back to another
    // belt.
    QVERIFY(!m_model->getBeltByAddress(0x1));
    // A report text that is not a number is rssi 0.
    m_model->HeartBeltFound("11:22:33:44:55:66", "BTLE", "strong", "Belt B");
    QCOMPARE(int(m_model->getBeltByAddress(0x112233445566)->getRssi()), 0);
}

void TestHrBeltModel::deleteByName()
{
    m_model->HeartBeltFound("00:00:00:00:00:01", "BTLE", "-67", "Twin");
    m_model->HeartBeltFound("00:00:00:00:00:02", "BTLE", "-60", "Twin");
    m_model->HeartBeltFound("00:00:00:00:00:03", "BTLE", "-50", "Other");
    QCOMPARE(QDir(beltsPath()).entryList(QDir::Files).size(), 3);
    // The name is not unique: both belts called "Twin" go, with their files.
    m_model->deleteHrBelt("Twin");
    QCOMPARE(names(), QString("Other"));
    QCOMPARE(QDir(beltsPath()).entryList(QDir::Files), QStringList({ "3.hrb" }));

    // A belt whose file cannot be erased stays listed, and alive.
    QVERIFY(QFile::remove(beltsPath() + "3.hrb"));
    // A directory with something in it now has the file's name, so erasing it as a file fails.
    QVERIFY(QDir().mkpath(beltsPath() + "3.hrb/held"));
    // A QPointer becomes null when its object is destroyed, so it tells whether the belt is still
    // alive.
    QPointer<HrBeltDevice> held = m_model->getBeltByAddress(0x3);
    m_model->deleteHrBelt("Other");
    // Delivers pending deletions first; otherwise a belt wrongly scheduled for deletion would
    // still look alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(held);
    QCOMPARE(names(), QString("Other"));
}

void TestHrBeltModel::reloadSkipsBadRecords()
{
    m_model->HeartBeltFound("00:00:00:00:00:0A", "BTLE", "-67", "Ten");
    m_model->HeartBeltFound("00:00:00:00:00:0B", "BTLE", "-60", "Eleven");
    // The length given for the type text is huge and nothing follows it, so the record must be
    // refused without trusting that length.
    QVERIFY(writeFile(beltsPath() + "C.hrb", ByteBuilder().i64(20190107).i64(0xC).i8(-1).u32(0x7FFFFFF0).data()));
    // Complete in its layout but with address 0, which is refused as in a live report. The 13 zero
    // bytes take the place of the time: 8 + 4 + 1, as in the record E below.
    QVERIFY(writeFile(beltsPath() + "0.hrb",
                      ByteBuilder().i64(20190107).i64(0).i8(-1).str("BTLE").str("Zero").raw(QByteArray(13, 0)).data()));
    // Ends right after the address, so the remaining fields are missing.
    QVERIFY(writeFile(beltsPath() + "D.hrb", ByteBuilder().i64(20190107).i64(0xD).data()));
    // All fields are present, but the time names a zone that does not exist.
    QVERIFY(writeFile(beltsPath() + "E.hrb", ByteBuilder().i64(20190107).i64(0xE).i8(-1).str("BTLE").str("Zoned")
                                                      .i64(2460000).u32(1000).i8(Qt::TimeZone).str("No/Such_Zone").data()));
    // Each of the four bad records gives two warnings, one from the record and one from the
    // loader. One ignoreMessage() covers one message, hence four of each.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Heart-rate belt record"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Heart-rate belt record"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Heart-rate belt record"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Heart-rate belt record"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load data file"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load data file"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load data file"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load data file"));

    m_model->reloadStorables();
    // The list is emptied at once, and the stored belts come in only when the event loop runs.
    QCOMPARE(m_model->rowCount(), 0);
    // Waits with a running event loop, which the belts from the scan need in order to be added.
    QTRY_COMPARE_WITH_TIMEOUT(m_model->rowCount(), 2, 10000);
    // The scan may still be reading the refused records once the good ones are listed.
    QTRY_COMPARE_WITH_TIMEOUT(WorkPool::instance()->activeThreadCount(), 0, 10000);
    QCOMPARE(names(), QString("Eleven,Ten"));
    QVERIFY(m_model->getBeltByAddress(0xA));
    QVERIFY(m_model->getBeltByAddress(0xB));
}

void TestHrBeltModel::beltReportedDuringReloadIsListedOnce()
{
    m_model->HeartBeltFound("00:00:00:00:00:0A", "BTLE", "-67", "Ten");
    // Expected when the stored copy arrives after the belt was listed again by the live report.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Heart-rate belt A is listed already"));
    m_model->reloadStorables();
    // A sensor's scan reports the belt before its stored record has been read back.
    m_model->HeartBeltFound("00:00:00:00:00:0A", "BTLE", "-50", "Ten");
    // First the workers finish reading, then processEvents() hands their results to the model, and
    // then the discarded copy is freed. Checking earlier could miss a second row.
    QVERIFY(waitForPools(30000));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_model->rowCount(), 1);
    // The live report wins: the stored -67 must not replace the newer -50.
    QCOMPARE(m_model->getBeltByAddress(0xA)->getRssi(), qint8(-50));
}

// No display is needed; the moc output for the class above is included below.
QTEST_GUILESS_MAIN(TestHrBeltModel)
#include "tst_hrbeltmodel.moc"
