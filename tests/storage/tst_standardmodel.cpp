/*
 * Exercises the StandardModel list model through LabelModel, a minimal subclass whose rows are
 * CountingItem objects. The tests add, remove, reorder and change items, then check row order, the
 * count, the emitted signals and the counters that each item keeps of save and erase requests.
 * Items live on the test's own stack, so nothing here depends on the model deleting them. Where a
 * QAbstractItemModelTester is attached, it follows the model's signals and turns a broken row
 * notification into a test failure.
 */
#include "standardmodel.h"
#include "storable.h"
#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

// A stored object that only counts the saves and erases asked of it.
class CountingItem : public Storable
{
    Q_OBJECT
public:
    explicit CountingItem(const QString& label, const QString& kind = QString())
        : label(label)
        , kind(kind)
    {
    }

    QString getLabel() const override { return label; }
    QString generateFileName() const override { return label; }
    QString storagePath() const override { return folder; }
    QString getTypeName() const override { return QStringLiteral("CountingItem"); }
    QString getSuffix() const override { return QStringLiteral("pwci"); }
    bool readFromStream(QDataStream&, bool, Storable**) override { return false; }
    void writeToStream(QDataStream&) override {}
    bool saveToDisk() override
    {
        ++saves;
        return true;
    }
    // The counter rises even when the erase is made to fail, so a test can count attempts as well
    // as successes.
    bool eraseFromDisk() override
    {
        ++erases;
        return !eraseFails;
    }

    QString label;
    QString kind;
    QString folder;
    bool eraseFails = false;
    int saves = 0;
    int erases = 0;
};

// The smallest list model: the label as display role and "label", the kind as "kind".
class LabelModel : public StandardModel
{
    Q_OBJECT
public:
    // Starts above Qt::UserRole, which is 256, so these roles cannot clash with Qt's own.
    enum Roles { LabelRole = 257, KindRole };

    // Answers with an invalid QVariant for an index out of range, a null entry, an object of
    // another type or an unknown role.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return QVariant();
        // The cast gives null for a null entry too, so the check below covers both cases.
        auto* item = qobject_cast<CountingItem*>(getItems()->at(index.row()));
        if (!item)
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
        case LabelRole:
            return item->label;
        case KindRole:
            return item->kind;
        default:
            return QVariant();
        }
    }

    QHash<int, QByteArray> roleNames() const override { return { { LabelRole, "label" }, { KindRole, "kind" } }; }
};

class TestStandardModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newestFirstAndCountFollows();
    void removalErasesUnlessSwitchedOff();
    void failedEraseKeepsTheRow();
    void reorderOnChangeSortsByLabelDescending();
    void reorderKeepsNullEntriesAtTheEnd();
    void changedItemRefreshesItsRow();
    void updateOnDiskSaves();
    void indexOfValue_data();
    void indexOfValue();
    void foreignListIsShownNotOwned();

private:
    TestEnv m_env;
};

void TestStandardModel::newestFirstAndCountFollows()
{
    LabelModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy count(&model, &StandardModel::modelCountChanged);
    CountingItem a("A"), b("B");
    model.addItem(&a);
    model.addItem(&b);
    QCOMPARE(model.property("Count").toInt(), 2);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QString("B"));
    QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QString("A"));
    // B was added last and sits in row 0, which leaves A for clear() to take away.
    QVERIFY(model.removeRow(0));
    QCOMPARE(model.getCount(), 1);
    model.clear();
    QCOMPARE(model.getCount(), 0);
    // Two additions, one removal and one clear give four signals, one for each change of the
    // count.
    QCOMPARE(count.count(), 4);
}

void TestStandardModel::removalErasesUnlessSwitchedOff()
{
    LabelModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    CountingItem a("A"), b("B"), stranger("S");
    model.addItem(&a);
    model.addItem(&b);

    // With two entries the valid rows are 0 and 1, so 2 is the first one past the end.
    QVERIFY(!model.removeRow(2));
    QVERIFY(!model.removeRow(-1));
    QCOMPARE(model.getCount(), 2);

    // An object outside the list is still asked to erase itself, while the rows stay as they are.
    model.removeItem(&stranger);
    QCOMPARE(stranger.erases, 1);
    QCOMPARE(model.getCount(), 2);

    // A was added first and has moved down to row 1.
    QVERIFY(model.removeRow(1));
    QCOMPARE(a.erases, 1);
    model.setEraseOnRemove(false);
    model.removeItem(&b);
    QCOMPARE(b.erases, 0);
    QCOMPARE(model.getCount(), 0);
}

// An object whose erase failed while its file stayed is neither removed nor reported removed; one
// that was never stored has nothing to erase and goes.
void TestStandardModel::failedEraseKeepsTheRow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LabelModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    CountingItem stored("A"), unstored("B");
    stored.folder = unstored.folder = dir.path();
    stored.eraseFails = unstored.eraseFails = true;
    // Both items refuse to erase, so the empty file made here is the sole difference between them:
    // A has one on disk, B has none.
    QFile file(stored.getAbsoluteFileName());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    model.addItem(&stored);
    model.addItem(&unstored);
    // Created after the additions, so a count of 0 means that the refused removals announced
    // nothing.
    QSignalSpy count(&model, &StandardModel::modelCountChanged);

    QVERIFY(!model.removeRow(1));
    QVERIFY(!model.removeItem(&stored));
    QCOMPARE(model.getCount(), 2);
    QCOMPARE(count.count(), 0);
    // One attempt came from removeRow and one from removeItem, so both ways go through the erase.
    QCOMPARE(stored.erases, 2);

    QVERIFY(model.removeItem(&unstored));
    QCOMPARE(model.getCount(), 1);
    stored.eraseFails = false;
    QVERIFY(model.removeRow(0));
    QCOMPARE(model.getCount(), 0);
}

void TestStandardModel::reorderOnChangeSortsByLabelDescending()
{
    LabelModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.enableReorderOnChange();
    CountingItem d2("2019-01-02"), d3("2019-01-03"), d1("2019-01-01");
    model.addItem(&d1);
    model.addItem(&d3);
    model.addItem(&d2);
    // Adding at the front alone would give d2, d3, d1, so the expected order cannot come from the
    // insertions. ISO dates sort as text in the same order as in time.
    emit d1.volatileChanged(&d1);
    const QList<Storable*> expected { &d3, &d2, &d1 };
    QCOMPARE(*model.getItems(), expected);
}

void TestStandardModel::reorderKeepsNullEntriesAtTheEnd()
{
    LabelModel model;
    CountingItem x("x"), y("y");
    QList<Storable*> list;
    // Gives 14 nulls, 13 times x and 13 times y, so the sort meets null against null and equal
    // labels many times, and its comparison must stay consistent for them.
    for (int i = 0; i < 40; ++i)
        list << (i % 3 == 0 ? nullptr : (i % 3 == 1 ? static_cast<Storable*>(&x) : &y));
    model.setItems(&list);
    model.reorder();
    const int nonNull = int(std::count_if(list.begin(), list.end(), [](Storable* s) { return s; }));
    // With 26 objects, rows 0 to 25 must be set and rows 26 to 39 null.
    for (int i = 0; i < list.size(); ++i)
        QCOMPARE(list.at(i) == nullptr, i >= nonNull);
    QCOMPARE(list.first(), static_cast<Storable*>(&y));
}

void TestStandardModel::changedItemRefreshesItsRow()
{
    LabelModel model;
    CountingItem a("A"), b("B");
    model.addItem(&a);
    model.addItem(&b);
    // addItem has already connected this item, as b shows below without such a call; a second
    // connect must not double the refresh.
    model.connectItem(&a);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    emit a.volatileChanged(&a);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    // An empty role list tells views that any role may have changed.
    QVERIFY(changed.at(0).at(2).value<QVector<int>>().isEmpty());
    // A stored change is saved by the object itself and refreshed by the model.
    emit b.persistentChanged(&b);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(b.saves, 1);
}

void TestStandardModel::updateOnDiskSaves()
{
    LabelModel model;
    CountingItem a("A");
    // The item is not in the model; saving does not need a row.
    model.updateOnDisk(&a);
    QCOMPARE(a.saves, 1);
}

void TestStandardModel::indexOfValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("row");
    QTest::newRow("last of two matches") << "walk" << "kind" << 2;
    QTest::newRow("single match") << "run" << "kind" << 1;
    QTest::newRow("unknown role uses display") << "B" << "nosuchrole" << 1;
    QTest::newRow("no match") << "swim" << "kind" << -1;
}

void TestStandardModel::indexOfValue()
{
    QFETCH(QString, value);
    QFETCH(QString, role);
    QFETCH(int, row);
    LabelModel model;
    CountingItem a("A", "walk"), b("B", "run"), c("C", "walk");
    model.addItem(&a);
    model.addItem(&b);
    model.addItem(&c);
    // The list is now A, C, B, A. Removing row 0 leaves C, B, A, so "walk" matches rows 0 and 2
    // and the last one wins. The remaining A must still be found although its other entry is gone.
    model.addItem(&a);
    model.removeRow(0);
    QCOMPARE(model.getIndexOfValue(value, role), row);
}

void TestStandardModel::foreignListIsShownNotOwned()
{
    QList<Storable*> kits;
    CountingItem a("A"), b("B");
    kits << &a << &b;
    {
        // The inner scope ends the model before the list, so the last check sees what the model's
        // destructor left behind.
        LabelModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&model, &StandardModel::modelCountChanged);
        model.setItems(&kits);
        QCOMPARE(count.count(), 1);
        QCOMPARE(model.getCount(), 2);
        // The model works on the caller's list itself, not on a copy, so the list has to outlive
        // its use by the model.
        QCOMPARE(model.getItems(), &kits);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // No connectItem call was made, so setItems must have connected the entries it was given.
        emit b.volatileChanged(&b);
        QCOMPARE(changed.count(), 1);
    }
    QCOMPARE(kits.size(), 2);
}

QTEST_GUILESS_MAIN(TestStandardModel)
#include "tst_standardmodel.moc"
