/*
 * Checks the list model of measurements and the filter models for measurements, kits and belts.
 * Most tests fill a model with measurements at fixed start times, read rows back through roles,
 * and watch signals for resets, changes and deletions. The delete tests also look at the disk: a
 * refused delete must leave both row and file, and a successful one must take both. Filters are
 * judged mainly by their row count, for given modes, names, dates and id lists. The edition
 * setting changes the roles, so it is reset before each test.
 */
#include "filteredhrbeltmodel.h"
#include "filteredkitsmodel.h"
#include "filteredmeasurementsmodel.h"
#include "helper.h"
#include "kitqueries.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementsmodel.h"
#include "measurementuse.h"
#include "statusmeasurement.h"
#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A fixed time in UTC, so that neither the clock nor the time zone of the machine can change the
// order of rows.
const QDateTime kBase(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

// The model frees only the measurements that are its children.
Measurement* make(QObject* owner, quint64 id, int minutes, const QString& label, qint64 durationMs = 0)
{
    auto* m = new Measurement(owner, id);
    m->setStartTime(kBase.addSecs(minutes * 60));
    // The stop time is the start plus the duration, so leaving the duration out makes the two
    // equal, the case rolesAndDuration checks as 0. With a null owner the test has to delete the
    // measurement itself.
    m->setStopTime(kBase.addSecs(minutes * 60).addMSecs(durationMs));
    m->setLabel(label);
    return m;
}


// Kit rows with ids and online states, a belt in use.
class KitTable : public QStandardItemModel, public KitQueries
{
    Q_OBJECT
public:
    // The two lists run in parallel: the online state at one position belongs to the id at the
    // same position.
    KitTable(QList<quint64> ids, QList<int> online)
        : m_ids(ids)
        , m_online(online)
    {
        for (quint64 id : ids)
            appendRow(new QStandardItem(Helper::toHex(id)));
    }
    quint64 kitIdAt(int row) const override { return m_ids.value(row); }
    // For an unknown id indexOf gives -1, and value then returns 0 instead of failing, so such a
    // kit reads as state 0.
    int isKitOnlineById(quint64 id) const override { return m_online.value(m_ids.indexOf(id)); }
    bool isHrBeltAssigned(QString address) const override { return address == "AA11"; }
Q_SIGNALS:
    void modelCountChanged();

private:
    QList<quint64> m_ids;
    QList<int> m_online;
};

} // namespace

class TestMeasurementsModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void passesModelTester();
    void rolesAndDuration();
    void editionRoles();
    void namesAndLookup();
    void changesResetOnlyWhenTheOrderMoves();
    void deleteErasesAndSignals();
    void deleteKeepsWhatCouldNotBeErased();
    void deleteOfWhatIsNotListedSaysSo();
    void deleteRefusedWhileItsFilesAreClaimed_data();
    void deleteRefusedWhileItsFilesAreClaimed();
    void statusFilter_data();
    void statusFilter();
    void statusRoleSelectsRows();
    void kitsFilter_data();
    void kitsFilter();
    void beltFilter();

private:
    void fill(MeasurementsModel& model);
    TestEnv m_env;
};

void TestMeasurementsModel::initTestCase()
{
    QVERIFY(m_env.isValid());
}

void TestMeasurementsModel::init()
{
    // Some tests switch to edition 3; without this reset the role numbers from 270 on would mean
    // something else in the tests after them.
    Helper::instance().setSetting("selectedApp", 0);
}

// Starts lie at 10, 30 and 20 minutes and the list runs newest first, so after reorder the rows
// hold ids 2, 3, 1. Several tests below address rows by this order. The model is the parent and
// frees the measurements.
void TestMeasurementsModel::fill(MeasurementsModel& model)
{
    model.addItem(make(&model, 0x1, 10, "walk", 1500));
    model.addItem(make(&model, 0x2, 30, "run"));
    model.addItem(make(&model, 0x3, 20, "walk", 60000));
    model.reorder();
}

void TestMeasurementsModel::passesModelTester()
{
    MeasurementsModel model;
    // The testers listen to model signals and report a broken model contract as a test failure.
    // One sits on the source and one on the filter, so each step below is checked on both,
    // although few results are compared here.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    FilteredMeasurementsModel filtered(&model, 0);
    QAbstractItemModelTester filteredTester(&filtered, QAbstractItemModelTester::FailureReportingMode::QtTest);
    fill(model);
    // Row 1 is id 3, taken from the middle so that the rows after it have to shift.
    model.removeRow(1);
    model.addItem(make(&model, 0x4, 5, ""));
    filtered.showFromMeasurementName("walk");
    model.clear();
    QCOMPARE(filtered.getCount(), 0);
}

void TestMeasurementsModel::rolesAndDuration()
{
    MeasurementsModel model;
    fill(model);
    QCOMPARE(model.data(model.index(0, 0), MeasurementsModel::MeasurementIDRole).toString(), QStringLiteral("2"));
    QCOMPARE(model.data(model.index(1, 0), MeasurementsModel::MeasurementIDRole).toString(), QStringLiteral("3"));
    // Row 0 is id 2, whose start and stop are equal. The type is checked as well: zero comes as an
    // int, other durations as a double.
    const QVariant same = model.data(model.index(0, 0), MeasurementsModel::DurationRole);
    QCOMPARE(same.userType(), int(QMetaType::Int));
    QCOMPARE(same.toInt(), 0);
    // Row 2 is id 1, which lasted 1500 ms. The role gives whole seconds, so 1.5 s becomes 2.0.
    const QVariant half = model.data(model.index(2, 0), MeasurementsModel::DurationRole);
    QCOMPARE(half.userType(), int(QMetaType::Double));
    QCOMPARE(half.toDouble(), 2.0);
    // The list has three rows, so a sibling at row 5 is an invalid index and must give no data.
    QVERIFY(!model.data(model.index(0, 0).sibling(5, 0), MeasurementsModel::LabelTextRole).isValid());
    QCOMPARE(model.roleNames().value(270), QByteArray("MeasurementStatus"));
    QVERIFY(!model.data(model.index(0, 0), 271).isValid());
}

void TestMeasurementsModel::editionRoles()
{
    Helper::instance().setSetting("selectedApp", 3);
    MeasurementsModel model;
    Measurement* m = make(&model, 0x9, 0, "x");
    m->setAttribute("1", "hill");
    model.addItem(m);
    const QHash<int, QByteArray> names = model.roleNames();
    // The same role number carries another name in this edition: 270 is MeasurementStatus in
    // edition 0 and RunNumber here.
    QCOMPARE(names.value(270), QByteArray("RunNumber"));
    QCOMPARE(names.value(273), QByteArray("RunStopTime"));
    QVERIFY(!names.values().contains("MeasurementStatus"));
    // Only attribute "1" was set, and it appears under role 271. Role 270 still gives 0 and role
    // 272 an invalid variant.
    QCOMPARE(model.data(model.index(0, 0), 270).toInt(), 0);
    QCOMPARE(model.data(model.index(0, 0), 271).toString(), QStringLiteral("hill"));
    QVERIFY(!model.data(model.index(0, 0), 272).isValid());
}

void TestMeasurementsModel::namesAndLookup()
{
    MeasurementsModel model;
    fill(model);
    // Two measurements are labelled walk, but the name is listed once.
    QCOMPARE(model.getMeasurementNames(), (QStringList{"run", "walk"}));
    QCOMPARE(model.getByIdString("3")->getId(), quint64(3));
    QVERIFY(!model.getByIdString("77"));
    // Ids are given as hex text. Text that is no number must find nothing, just like an id that is
    // not listed.
    QVERIFY(!model.getByIdString("not hex"));
}

void TestMeasurementsModel::changesResetOnlyWhenTheOrderMoves()
{
    MeasurementsModel model;
    fill(model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // Reads the ids in row order through the model's role, so the comparisons see what a view
    // would see.
    const auto ids = [&model] {
        QStringList listed;
        for (int row = 0; row < model.rowCount(); ++row)
            listed << model.data(model.index(row, 0), MeasurementsModel::MeasurementIDRole).toString();
        return listed;
    };

    // A change that keeps the order: that row changes, the rows stay.
    model.getByIdString("3")->setLabel("stroll");
    QCOMPARE(resets.count(), 0);
    QCOMPARE(changes.count(), 1);
    // Id 3 sits in row 1, and the first argument of dataChanged is the top left index of the
    // change.
    QCOMPARE(changes.at(0).at(0).value<QModelIndex>().row(), 1);
    QCOMPARE(ids(), (QStringList { "2", "3", "1" }));

    // A new start time that moves the measurement: the list is sorted anew, newest first.
    model.getByIdString("1")->setStartTime(kBase.addSecs(40 * 60));
    // Id 1 moves from 10 to 40 minutes, past 30 and 20, and goes from last to first.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(ids(), (QStringList { "1", "2", "3" }));

    // Another edition's roles: the views are told even though the order holds.
    Helper::instance().setSetting("selectedApp", 3);
    model.getByIdString("2")->setLabel("sprint");
    // The spy keeps counting, so 2 means one more reset. The new label did not move the row; the
    // reset is needed because the role names changed with the edition.
    QCOMPARE(resets.count(), 2);
    QVERIFY(model.roleNames().values().contains("RunNumber"));
}

void TestMeasurementsModel::deleteErasesAndSignals()
{
    MeasurementsModel model;
    // No parent, so the object outlives its removal from the model and can still be asked for its
    // file name afterwards. The test deletes it at the end.
    Measurement* m = make(nullptr, 0x5, 0, "gone");
    QVERIFY(m->saveToDiskImmediate());
    QVERIFY(QFile::exists(m->getAbsoluteFileName()));
    model.addItem(m);
    QSignalSpy deleted(&model, &MeasurementsModel::measurementDeleted);
    model.deleteMeasurement("5");
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!QFile::exists(m->getAbsoluteFileName()));
    delete m;
}

// A measurement whose data folder cannot be removed is neither dropped from the list nor reported
// deleted; once the folder can go, the delete goes through.
void TestMeasurementsModel::deleteKeepsWhatCouldNotBeErased()
{
    MeasurementsModel model;
    Measurement* m = make(nullptr, 0x5, 0, "stuck");
    QVERIFY(m->saveToDiskImmediate());
    model.addItem(m);
    QVERIFY(QDir().mkpath(m->dataFolder()));
    // A name that is no valid text in the file-name encoding cannot be removed through the
    // framework, so its folder stays (for root too).
    const QByteArray stuck = QFile::encodeName(m->dataFolder() + "/") + "\xff\xfe.bin";
    const int fd = ::open(stuck.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    QSignalSpy deleted(&model, &MeasurementsModel::measurementDeleted);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Measurement 5 is not deleted: its files could not"));
    // deleteMeasurement returns the reason for a refusal, and an empty text when the delete went
    // through.
    QVERIFY(!model.deleteMeasurement("5").isEmpty());
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(model.rowCount(), 1);
    // A failed delete must not leave half a measurement: the listed row and its main file both
    // remain.
    QVERIFY(QFile::exists(m->getAbsoluteFileName()));

    // Removed by the system call, for the same reason it was created by one: its name cannot go
    // through the framework. The same delete then succeeds, so the failed try left nothing that
    // blocks it.
    QCOMPARE(::unlink(stuck.constData()), 0);
    QCOMPARE(model.deleteMeasurement("5"), QString());
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!QFile::exists(m->getAbsoluteFileName()));
    QVERIFY(!QDir(m->dataFolder()).exists());
    delete m;
}

// An id the list does not hold (a reload has emptied it for a moment, or it went already) is not
// reported deleted: the page would go home while the measurement comes back with the list.
void TestMeasurementsModel::deleteOfWhatIsNotListedSaysSo()
{
    MeasurementsModel model;
    // A second measurement is listed and saved so that the test can show the refused delete did
    // not touch it.
    Measurement* other = make(nullptr, 0x6, 0, "other");
    QVERIFY(other->saveToDiskImmediate());
    model.addItem(other);
    QSignalSpy deleted(&model, &MeasurementsModel::measurementDeleted);
    QSignalSpy refused(&model, &MeasurementsModel::deleteRefused);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Measurement 5 is not deleted: it is not listed"));
    const QString why = model.deleteMeasurement("5");
    QVERIFY2(why.contains("not listed"), qPrintable(why));
    QCOMPARE(refused.count(), 1);
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(QFile::exists(other->getAbsoluteFileName()));
    delete other;
}

void TestMeasurementsModel::deleteRefusedWhileItsFilesAreClaimed_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    // The value -1 is no claim kind; it tells the test to hold the files through a MeasurementUse
    // instead. The reason is a word expected in both the warning and the returned text.
    QTest::newRow("read through an object of before a reload") << -1 << "in use";
    QTest::newRow("written (a queued download)") << int(StoredUses::Kind::Write) << "in use";
    QTest::newRow("a sensor's data set aside") << int(StoredUses::Kind::SetAside) << "download";
    QTest::newRow("replaced by a sync") << int(StoredUses::Kind::Replace) << "sync";
    QTest::newRow("recovered") << int(StoredUses::Kind::Recover) << "recovered";
}

// The delete asks the stored id, not the listed object: work that holds the files through another
// object (one read before a reload) or through no object at all keeps them, and the refusal says why.
void TestMeasurementsModel::deleteRefusedWhileItsFilesAreClaimed()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    // Same id as the listed measurement but a different object, and not in the model. That makes
    // the refusal depend on the id.
    Measurement before(nullptr, 0x5);
    MeasurementsModel model;
    Measurement* listed = make(nullptr, 0x5, 0, "held");
    QVERIFY(listed->saveToDiskImmediate());
    model.addItem(listed);
    MeasurementUse use;
    StoredClaim claim;
    if (kind < 0)
        use = MeasurementUse(&before);
    else
        claim = StoredUses::claim(StoredUses::Kind(kind), StoredUses::keyOf(0x5), QString(), nullptr, 0x77);
    // Makes sure something is really held; otherwise the delete below would not be refused and the
    // failure would point at the wrong place.
    QVERIFY(use.measurement() || claim.isHeld());
    QSignalSpy deleted(&model, &MeasurementsModel::measurementDeleted);
    QSignalSpy refused(&model, &MeasurementsModel::deleteRefused);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Measurement 5 is not deleted: .*" + reason));
    const QString why = model.deleteMeasurement("5");
    QVERIFY2(why.contains(reason), qPrintable(why));
    QCOMPARE(refused.count(), 1);
    // The second argument of deleteRefused is the same text the caller gets back, so a page
    // listening to the signal and the caller see one reason.
    QCOMPARE(refused.at(0).at(1).toString(), why);
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(QFile::exists(listed->getAbsoluteFileName()));

    // A row took one of the two, and both are ended here so that the same lines serve every row.
    // The object named before still exists at the next delete, which shows that its use blocked
    // the delete, not its presence.
    use.release();
    claim.end();
    QCOMPARE(model.deleteMeasurement("5"), QString());
    QCOMPARE(deleted.count(), 1);
    QVERIFY(!QFile::exists(listed->getAbsoluteFileName()));
    delete listed;
}

void TestMeasurementsModel::statusFilter_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<int>("fromMinutes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");
    QTest::newRow("all") << 0u << -1 << QString() << 3;
    // The measurements from fill are given no status, so they count as pending: three rows here
    // and none under active.
    QTest::newRow("pending") << 1u << -1 << QString() << 3;
    QTest::newRow("active") << 2u << -1 << QString() << 0;
    // Starts are at 10, 20 and 30 minutes. The one at exactly 20 is left out, so one row remains.
    QTest::newRow("from the start of one: strictly later") << 0u << 20 << QString() << 1;
    QTest::newRow("label") << 0u << -1 << QStringLiteral("walk") << 2;
    QTest::newRow("label is case-sensitive") << 0u << -1 << QStringLiteral("Walk") << 0;
}

void TestMeasurementsModel::statusFilter()
{
    QFETCH(uint, mode);
    QFETCH(int, fromMinutes);
    QFETCH(QString, name);
    QFETCH(int, rows);
    MeasurementsModel model;
    fill(model);
    FilteredMeasurementsModel filtered(&model, mode);
    QSignalSpy count(&filtered, &FilteredMeasurementsModel::modelCountChanged);
    // A negative minute or an empty name means the row of the table does not use that filter, so
    // the call is skipped.
    if (fromMinutes >= 0)
        filtered.showFromDate(kBase.addSecs(fromMinutes * 60));
    if (!name.isEmpty())
        filtered.showFromMeasurementName(name);
    QCOMPARE(filtered.getCount(), rows);
    model.addItem(make(&model, 0x8, 1, "other"));
    // Holds for the active row too, where no filter call is made and the added measurement does
    // not pass: a change in the source is signalled even if the filtered count stays 0.
    QVERIFY(count.count() >= 1);
}

// The status reaches the screens through its role, and the pending, active and finished views
// each show the measurements of their status.
void TestMeasurementsModel::statusRoleSelectsRows()
{
    MeasurementsModel model;
    model.addItem(new StatusMeasurement(0x1, Measurement::MEASUREMENT_PENDING));
    model.addItem(new StatusMeasurement(0x2, Measurement::MEASUREMENT_ACTIVE));
    model.addItem(new StatusMeasurement(0x3, Measurement::MEASUREMENT_FINISHED));
    model.addItem(new StatusMeasurement(0x4, Measurement::MEASUREMENT_FINISHED));
    // Row 0 is expected to be a finished measurement and row 2 the active one, so the last added
    // come first.
    const QVariant status = model.data(model.index(0, 0), MeasurementsModel::MeasurementStatusRole);
    QCOMPARE(status.userType(), int(QMetaType::Int));
    QCOMPARE(status.toInt(), int(Measurement::MEASUREMENT_FINISHED));
    QCOMPARE(model.data(model.index(2, 0), MeasurementsModel::MeasurementStatusRole).toInt(),
             int(Measurement::MEASUREMENT_ACTIVE));
    // Indexed by mode: 0 shows all four, 1 the pending one, 2 the active one and 3 the two
    // finished.
    const QList<int> rows { 4, 1, 1, 2 };
    for (uint mode = 0; mode < 4; ++mode) {
        FilteredMeasurementsModel filtered(&model, mode);
        QCOMPARE(filtered.getCount(), rows.at(int(mode)));
    }
    FilteredMeasurementsModel finished(&model, 3);
    QCOMPARE(finished.data(finished.index(0, 0), MeasurementsModel::MeasurementIDRole).toString(), QString("4"));
    // Copies the list before clear empties it. These measurements have no parent, so the model
    // does not free them, and they are deleted after the model has let go of them.
    const QList<Storable*> items = *model.getItems();
    model.clear();
    qDeleteAll(items);
}

void TestMeasurementsModel::kitsFilter_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("rows");
    // Kits a and b are at online state 2 and c at 1. Mode 0 drops c as not fully online and b as
    // listed, which leaves a.
    QTest::newRow("fully online, not listed") << 0u << QStringList{"b"} << 1;
    // Mode 1 does not look at the online state, so c counts as well and an empty list excludes
    // nothing.
    QTest::newRow("not listed, empty list") << 1u << QStringList{} << 3;
    QTest::newRow("listed, empty list") << 3u << QStringList{} << 0;
    QTest::newRow("listed") << 3u << QStringList{"a", "c"} << 2;
    // A mode the filter does not know shows no rows, although an empty id list alone would let
    // them through in mode 1.
    QTest::newRow("other mode") << 7u << QStringList{} << 0;
}

void TestMeasurementsModel::kitsFilter()
{
    QFETCH(uint, mode);
    QFETCH(QStringList, ids);
    QFETCH(int, rows);
    KitTable kits({0xa, 0xb, 0xc}, {2, 2, 1});
    FilteredKitsModel filtered(&kits, mode, nullptr, nullptr, nullptr);
    QAbstractItemModelTester tester(&filtered, QAbstractItemModelTester::FailureReportingMode::QtTest);
    filtered.showWithIDs(ids);
    QCOMPARE(filtered.getCount(), rows);
}

void TestMeasurementsModel::beltFilter()
{
    QStandardItemModel belts;
    for (const QString& address : {"AA11", "BB22"}) {
        auto* item = new QStandardItem();
        // The address is stored under role 257, with no display text, so the filter has to find it
        // there.
        item->setData(address, 257);
        belts.appendRow(item);
    }
    KitTable kits({}, {});
    // KitTable reports AA11 as assigned, so mode 1 leaves BB22 alone, while mode 0 shows both.
    FilteredHrBeltModel unassigned(&belts, 1, &kits, nullptr);
    FilteredHrBeltModel all(&belts, 0, &kits, nullptr);
    QCOMPARE(unassigned.getCount(), 1);
    QCOMPARE(all.getCount(), 2);
    // A plain QObject does not offer the KitQueries calls. The filter then cannot ask about belts
    // and is expected to show both rather than hide them.
    QObject notKits;
    FilteredHrBeltModel noModel(&belts, 1, &notKits, nullptr);
    QCOMPARE(noModel.getCount(), 2);
}

QTEST_GUILESS_MAIN(TestMeasurementsModel)
#include "tst_measurementsmodel.moc"
