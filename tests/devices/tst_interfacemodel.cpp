/*
 * Tests the list of known Bluetooth interfaces: how rows and roles present the items, how an item
 * is found by address, and how items are saved as files and loaded again. The tests that save
 * share one folder below the test environment's storage, which is emptied after each test so that
 * counts of files and rows start from zero. No event loop or radio link is needed, since the tests
 * call the model and its items directly.
 */
#include "blueman.h"
#include "helper.h"
#include "interfacemodel.h"
#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QtTest>

class TestInterfaceModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void rolesAndLookup();
    void itemsRoundTrip();
    void fileNames_data();
    void fileNames();
    void truncatedRecordFailsToLoad();
    void passesModelTester();

private:
    TestEnv m_env;
    // A member, so that the pointer handed to every item stays valid throughout all the tests.
    Blueman m_blueman;
};

void TestInterfaceModel::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    QVERIFY(Helper::instance().AssureDirectoryExists(Helper::instance().getInterfacesPath()));
}

// QtTest runs this after each test, failed ones included. Without it, the records of
// itemsRoundTrip() would still be there when truncatedRecordFailsToLoad() expects a model with no
// rows.
void TestInterfaceModel::cleanup()
{
    QDir folder(Helper::instance().getInterfacesPath());
    for (const QString& name : folder.entryList(QDir::Files))
        folder.remove(name);
}

void TestInterfaceModel::rolesAndLookup()
{
    InterfaceModel model;
    QCOMPARE(model.roleNames(),
             (QHash<int, QByteArray> { { 257, "Address" }, { 258, "Name" }, { 259, "IsPaired" } }));
    model.addItem(new InterfaceItem(0x00000a0bc0ffeeULL, "Belt", &m_blueman));
    model.addItem(new InterfaceItem(0x112233445566ULL, "Sensor", &m_blueman));
    QCOMPARE(model.rowCount(), 2);
    // New items go in at row 0, so the first one added, "Belt", has moved to row 1 by now.
    const QModelIndex first = model.index(1, 0);
    // The address is shown as lowercase hex without leading zeros.
    QCOMPARE(model.data(first, InterfaceModel::Address).toString(), QStringLiteral("a0bc0ffee"));
    QCOMPARE(model.data(first, InterfaceModel::Name).toString(), QStringLiteral("Belt"));
    QCOMPARE(model.data(first, InterfaceModel::IsPaired), QVariant(false));
    QVERIFY(!model.data(first, Qt::DisplayRole).isValid());
    QVERIFY(!model.data(model.index(2, 0), InterfaceModel::Name).isValid());

    // With the same address twice, the earliest added (the last row) is found.
    auto* again = new InterfaceItem(0x112233445566ULL, "Renamed", &m_blueman);
    model.addItem(again);
    // The rows are now "Renamed", "Sensor", "Belt". Rows 0 and 1 both match, and the lookup
    // returns row 1.
    QCOMPARE(model.findItemByAddress(0x112233445566ULL)->getName(), QStringLiteral("Sensor"));
    QVERIFY(!model.findItemByAddress(0x99));
}

void TestInterfaceModel::itemsRoundTrip()
{
    {
        InterfaceModel model;
        // Two items share a name, so three files can result only if the address is part of the
        // file name. The third checks that an empty name survives saving and loading.
        const QList<QPair<quint64, QString>> items {
            { 0xa1b2c3d4e5f6ULL, "Movisor 12" }, { 0x1a2b3cULL, "Movisor 12" }, { 0x42ULL, "" }
        };
        for (const auto& entry : items) {
            auto* item = new InterfaceItem(entry.first, entry.second, &m_blueman);
            model.addItem(item);
            QVERIFY(item->saveToDisk());
        }
    }
    QCOMPARE(QDir(Helper::instance().getInterfacesPath()).entryList({ "*.pwi" }).size(), 3);

    InterfaceModel loaded;
    loaded.loadStoredItems(&m_blueman);
    QCOMPARE(loaded.rowCount(), 3);
    QCOMPARE(loaded.findItemByAddress(0xa1b2c3d4e5f6ULL)->getName(), QStringLiteral("Movisor 12"));
    QCOMPARE(loaded.findItemByAddress(0x1a2b3cULL)->getName(), QStringLiteral("Movisor 12"));
    QCOMPARE(loaded.findItemByAddress(0x42ULL)->getName(), QString());
    QVERIFY(loaded.findItemByAddress(0x42ULL)->isLoaded());

    // Loading again adds no second row for an address already listed.
    loaded.loadStoredItems(&m_blueman);
    QCOMPARE(loaded.rowCount(), 3);
}

void TestInterfaceModel::fileNames_data()
{
    QTest::addColumn<quint64>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    // The space becomes an underscore and the address follows in hex.
    QTest::newRow("plain") << quint64(0xa1b2c3d4e5f6) << "Movisor 12" << "Movisor_12_a1b2c3d4e5f6";
    // With no name there is no separator either, and the leading zeros of the address are gone.
    QTest::newRow("empty") << quint64(0x00a0b1c2d3e4) << "" << "a0b1c2d3e4";
    // Dots and slashes are removed from the name, so it cannot lead out of the folder; the address
    // alone still gives a usable file name.
    QTest::newRow("nothing left") << quint64(0x42) << "../../" << "42";
}

void TestInterfaceModel::fileNames()
{
    QFETCH(quint64, address);
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    InterfaceItem item(address, name, &m_blueman);
    QCOMPARE(item.generateFileName(), fileName);
    QCOMPARE(item.getSuffix(), QStringLiteral("pwi"));
    QCOMPARE(item.getAbsoluteFileName(),
             Helper::instance().getInterfacesPath() + fileName + QStringLiteral(".pwi"));
}

void TestInterfaceModel::truncatedRecordFailsToLoad()
{
    InterfaceItem item(0xabcdef, "Sensor", &m_blueman);
    QVERIFY(item.saveToDisk());
    QFile file(item.getAbsoluteFileName());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The record ends after the name: the address is missing.
    QVERIFY(file.resize(file.size() - 8));
    file.close();

    // The failure shows in both ways of loading: the model adds no row for the record, and load()
    // on a single item returns false.
    InterfaceModel model;
    model.loadStoredItems(&m_blueman);
    QCOMPARE(model.rowCount(), 0);
    InterfaceItem target(0, QString(), &m_blueman);
    QVERIFY(!target.load(item.getAbsoluteFileName(), true));
}

void TestInterfaceModel::passesModelTester()
{
    InterfaceModel model;
    // Attached while the model is empty, the tester checks each later insertion and removal, and
    // reports a violation as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addItem(new InterfaceItem(0x1, "One", &m_blueman));
    model.addItem(new InterfaceItem(0x2, "Two", &m_blueman));
    // With erasing off, removeRow() leaves the item alive, so the test takes its pointer
    // beforehand and deletes it afterwards.
    model.setEraseOnRemove(false);
    Storable* removed = model.getItems()->first();
    QVERIFY(model.removeRow(0));
    delete removed;
    model.addItem(new InterfaceItem(0x3, "", &m_blueman));
    // Two added, one removed, one added: two rows remain.
    QCOMPARE(model.rowCount(), 2);
}

QTEST_GUILESS_MAIN(TestInterfaceModel)
#include "tst_interfacemodel.moc"
