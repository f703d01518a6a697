// SOLKA kits: their lifecycle ranks, sensors, personal values and copies inside a measurement.
#include "editionkits.h"
#include "helper.h"
#include "measurement.h"
#include "solkakit.h"
#include "testenv.h"

#include <QtTest>

#include <memory>

// Checks a SolkaKit by itself first, then as a copy that a measurement writes to disk and loads
// back. The state, serial and personal value checks are table driven: a _data method fills the
// rows, and its partner runs once per row with a fresh kit. Attributes go in under numeric keys,
// mostly as text, and come back through typed readers, so the rows pin down parsing, precedence
// and fallbacks. The tests share one TestEnv and the global selectedApp setting, which the
// measurement test sets to 1 and cleanupTestCase sets to 0.
class TestSolkaKit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void statesCompareByLifecycle_data();
    void statesCompareByLifecycle();
    void deviceList_data();
    void deviceList();
    void personalValues_data();
    void personalValues();
    void fileIsLowerCaseIdWithItsSuffix();
    void measurementHoldsOneCopyPerKit();

private:
    TestEnv m_env;
};

void TestSolkaKit::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
    // without a valid environment.
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false"));
}

void TestSolkaKit::cleanupTestCase()
{
    // Done here and not at the end of the measurement test, because a failed check there returns
    // early and would leave the setting at 1.
    Helper::instance().setSetting("selectedApp", 0);
}

void TestSolkaKit::statesCompareByLifecycle_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("requested");
    QTest::addColumn<bool>("reached");
    // The expected order is that of the work itself, uploading, uploaded, processing, processed,
    // whatever numbers the constants have.
    QTest::newRow("processing has passed uploaded")
            << int(SolkaKit::STATE_PROCESSING) << int(SolkaKit::STATE_UPLOADED) << true;
    QTest::newRow("uploading comes before uploaded")
            << int(SolkaKit::STATE_UPLOADING) << int(SolkaKit::STATE_UPLOADED) << false;
    QTest::newRow("processed is last") << int(SolkaKit::STATE_PROCESSED) << int(SolkaKit::STATE_PROCESSING) << true;
    QTest::newRow("stopped before uploading") << int(SolkaKit::STATE_STOPPED) << int(SolkaKit::STATE_UPLOADING) << false;
    QTest::newRow("same state") << int(SolkaKit::STATE_RUNNING) << int(SolkaKit::STATE_RUNNING) << true;
    // 99 is no known state. Together the two rows treat it as ranking below the configured state:
    // a configured kit has reached it, but it has not reached configured.
    QTest::newRow("unknown requested") << int(SolkaKit::STATE_CONFIGURED) << 99 << true;
    QTest::newRow("unknown state") << 99 << int(SolkaKit::STATE_CONFIGURED) << false;
}

void TestSolkaKit::statesCompareByLifecycle()
{
    QFETCH(int, state);
    QFETCH(int, requested);
    QFETCH(bool, reached);
    // No state is set on the kit: the answer must follow from the two arguments alone.
    QCOMPARE(SolkaKit().isStateAtLeast(state, requested), reached);
}

void TestSolkaKit::deviceList_data()
{
    QTest::addColumn<QString>("hip");
    QTest::addColumn<QString>("backpack");
    QTest::addColumn<QList<quint64>>("serials");
    // Serial texts are read as hexadecimal without a prefix, so "1a2b" gives 6699.
    QTest::newRow("hip only") << "1a2b" << "" << QList<quint64> { 0x1a2b };
    // Empty text and text that is not hexadecimal add no entry, not an entry of 0.
    QTest::newRow("none") << "" << "no hex" << QList<quint64> {};
    // The hip comes before the backpack, and upper-case digits are accepted.
    QTest::newRow("both") << "1a2b" << "3C4D" << QList<quint64> { 0x1a2b, 0x3c4d };
}

void TestSolkaKit::deviceList()
{
    QFETCH(QString, hip);
    QFETCH(QString, backpack);
    QFETCH(QList<quint64>, serials);
    SolkaKit kit(0x51);
    kit.setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, hip);
    kit.setKitAttribute(SolkaKit::ATTR_BACKPACK_SERIAL, backpack);
    QCOMPARE(kit.getDeviceSerials(), serials);
}

void TestSolkaKit::personalValues_data()
{
    // The map keys are attribute numbers written as text, because QVariantMap has string keys;
    // personalValues() turns them back with toInt().
    QTest::addColumn<QVariantMap>("attributes");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("value");
    using A = QVariantMap;
    const int user = SolkaKit::VALUE_USER;
    const int system = SolkaKit::VALUE_SYSTEM;
    const int fallback = SolkaKit::VALUE_DEFAULT;
    QTest::newRow("age unset") << A {} << "getAge" << fallback << 20;
    // Age takes any number, even 0 or a negative one, and falls back to 20 just for missing or
    // unreadable text. Height and weight differ: their 0 counts as unset.
    QTest::newRow("age 0 kept") << A { { "9", "0" } } << "getAge" << user << 0;
    QTest::newRow("age -5 kept") << A { { "9", "-5" } } << "getAge" << user << -5;
    QTest::newRow("age not a number") << A { { "9", "old" } } << "getAge" << fallback << 20;
    QTest::newRow("height 0") << A { { "12", "0" } } << "getHeight" << fallback << 170;
    QTest::newRow("height 182") << A { { "12", "182" } } << "getHeight" << user << 182;
    QTest::newRow("weight 0") << A { { "11", "0" } } << "getWeight" << fallback << 75;
    QTest::newRow("weight 80") << A { { "11", "80" } } << "getWeight" << user << 80;
    // Attribute 8 is the user's resting rate and 7 the system's. The user's wins unless it is 0 or
    // empty, then the system's is taken, and without either the result is 57.
    QTest::newRow("resting user") << A { { "8", "50" }, { "7", "60" } } << "getRestingHeartRate" << user << 50;
    QTest::newRow("resting user 0, system") << A { { "8", "0" }, { "7", "60" } } << "getRestingHeartRate" << system << 60;
    QTest::newRow("resting user empty, system")
            << A { { "8", "" }, { "7", "61" } } << "getRestingHeartRate" << system << 61;
    QTest::newRow("resting none") << A { { "8", "" } } << "getRestingHeartRate" << fallback << 57;
    // The user's maximum wins even over a higher system value.
    QTest::newRow("max user") << A { { "15", "201" }, { "14", "230" } } << "getMaxHeartRate" << user << 201;
    // The estimate is 220 minus age, so 190 at 30. A system value of 185 lies below it and is
    // passed over, while 195 in the next row is taken.
    QTest::newRow("max at 30, system 185 under the estimate")
            << A { { "9", "30" }, { "14", "185" } } << "getMaxHeartRate" << fallback << 190;
    QTest::newRow("max at 30, system 195") << A { { "9", "30" }, { "14", "195" } } << "getMaxHeartRate" << system << 195;
    // The default age of 20 feeds the estimate: 220 - 20 = 200.
    QTest::newRow("max at default age") << A {} << "getMaxHeartRate" << fallback << 200;
}

void TestSolkaKit::personalValues()
{
    QFETCH(QVariantMap, attributes);
    QFETCH(QString, reader);
    QFETCH(int, source);
    QFETCH(int, value);
    SolkaKit kit(0x52);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        kit.setKitAttribute(it.key().toInt(), it.value());
    QJsonObject result;
    // The reader is called by name through the meta-object, so it has to be invokable there. A
    // return value needs the call to run at once, hence the direct connection.
    QVERIFY(QMetaObject::invokeMethod(&kit, qPrintable(reader), Qt::DirectConnection, Q_RETURN_ARG(QJsonObject, result)));
    QCOMPARE(result.value("source").toInt(), source);
    QCOMPARE(result.value("value").toInt(), value);
}

void TestSolkaKit::fileIsLowerCaseIdWithItsSuffix()
{
    SolkaKit kit(0xABC0012);
    // The file name is the id in lower-case hexadecimal without leading zeros or prefix.
    QCOMPARE(QFileInfo(kit.getAbsoluteFileName()).fileName(), QStringLiteral("abc0012.pwk"));
}

void TestSolkaKit::measurementHoldsOneCopyPerKit()
{
    Helper::instance().setSetting("selectedApp", 1);
    EditionKits::install();
    SolkaKit kit(0x5a1);
    kit.setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, QStringLiteral("1a2b"));
    Measurement measurement(nullptr, 0x6b);
    measurement.setMeasurementType(1);

    MeasurementKit* copy = measurement.createKitForDevice(&kit);
    QVERIFY(copy);
    QVERIFY(qobject_cast<SolkaKit*>(copy));
    QCOMPARE(copy->getKitId(), quint64(0x5a1));
    // The copy lies in a folder named after the measurement's id in hexadecimal, 0x6b, and keeps
    // the kit's own id as its file name.
    const QString file = Helper::instance().getDataPath() + "6b/5a1.pwk";
    QVERIFY2(QFile::exists(file), qPrintable(file));
    // A second copy of the same kit is refused with a null pointer.
    QVERIFY(!measurement.createKitForDevice(&kit));

    QVERIFY(measurement.loadKitsForMeasurement());
    // Waits with the event loop running, so the check holds whether the list is filled during the
    // call or shortly after it.
    QTRY_COMPARE(measurement.getKitList()->size(), 1);
    auto* loaded = qobject_cast<SolkaKit*>(measurement.getKitList()->first());
    QVERIFY(loaded);
    QCOMPARE(loaded->getKitId(), quint64(0x5a1));
    // The serial was set on the source kit, so finding it here shows that the attributes survived
    // the copy and the loading.
    QCOMPARE(loaded->getHipSerial(), quint64(0x1a2b));
    // Both sides are made absolute, so that a different spelling of the same path does not fail
    // the comparison.
    QCOMPARE(QFileInfo(loaded->getAbsoluteFileName()).absoluteFilePath(), QFileInfo(file).absoluteFilePath());
}

QTEST_GUILESS_MAIN(TestSolkaKit)
#include "tst_solkakit.moc"
