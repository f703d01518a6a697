/*
 * Checks the reading of hexadecimal ids in two steps. The first feeds single texts to readHexId()
 * and looks at its result, the value and the message it sends. The second passes texts to the
 * calls of the upload, measurement and setup controllers that take them, and checks that a refused
 * text changes nothing. Errors are counted through the shared NotificationHub, so each spy is
 * created just before the calls it has to count.
 */
#include "devicemanager.h"
#include "hexid.h"
#include "measurementcontroller.h"
#include "measurementsmodel.h"
#include "notificationhub.h"
#include "setupcontroller.h"
#include "testenv.h"
#include "uploadcontroller.h"

#include <QtTest>

// The screens hand 64-bit serials and ids over as hexadecimal text: whole numbers of 1 to 16 digits
// pass exactly (also above 2^53), anything else is refused with a message and nothing is done.
class TestHexId : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readsOnlyWholeHexNumbers_data();
    void readsOnlyWholeHexNumbers();
    void screenOverloadsRefuseBadText_data();
    void screenOverloadsRefuseBadText();

private:
    TestEnv m_env;
};

void TestHexId::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false"));
}

void TestHexId::readsOnlyWholeHexNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint64>("value");
    // A double keeps only multiples of 2048 in this range and would turn the ending 5679 into
    // 5800, so any detour through a floating-point number would be noticed.
    QTest::newRow("above 2^53, exact") << "f00dface12345679" << true << quint64(0xF00DFACE12345679ULL);
    QTest::newRow("largest") << "FFFFFFFFFFFFFFFF" << true << quint64(~0ULL);
    QTest::newRow("one digit") << "0" << true << quint64(0);
    // This is 2^64, one more than the largest value that fits.
    QTest::newRow("17 digits") << "10000000000000000" << false << quint64(0);
    QTest::newRow("empty") << "" << false << quint64(0);
    QTest::newRow("0x prefix") << "0x12" << false << quint64(0);
    QTest::newRow("blank around") << " 12" << false << quint64(0);
    QTest::newRow("sign") << "-1" << false << quint64(0);
    QTest::newRow("decimal text of a rounded number") << "1.7e19" << false << quint64(0);
    QTest::newRow("not hexadecimal") << "xyz" << false << quint64(0);
}

void TestHexId::readsOnlyWholeHexNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QSignalSpy errors(NotificationHub::instance(), &NotificationHub::error);
    // A start value that no row expects, so the row for "0" passes only if the zero was really
    // written.
    quint64 value = 0x55;
    QCOMPARE(readHexId(text, QStringLiteral("measurement id"), &value), valid);
    QCOMPARE(errors.count(), valid ? 0 : 1);
    if (valid)
        QTEST(value, "value");
    else
        QVERIFY(errors.first().first().toString().contains("not a valid measurement id"));
}

void TestHexId::screenOverloadsRefuseBadText_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("both valid") << "a1b2c3d4e5f607" << "f00dface12345679" << true;
    QTest::newRow("bad serial") << "a1b2 c3" << "f00dface12345679" << false;
    QTest::newRow("bad id") << "a1b2c3d4e5f607" << "1.7e19" << false;
}

void TestHexId::screenOverloadsRefuseBadText()
{
    QFETCH(QString, serial);
    QFETCH(QString, id);
    QFETCH(bool, valid);
    DeviceManager devices;
    MeasurementController measurements;
    MessageScheduler scheduler(&devices);
    UploadController upload(&scheduler, &measurements);
    SetupController setup(&scheduler, &measurements);
    QSignalSpy errors(NotificationHub::instance(), &NotificationHub::error);

    // Both texts must be valid: one bad one is enough to leave the list of pending uploads empty.
    QCOMPARE(upload.scheduleUpload(serial, id), valid);
    QCOMPARE(upload.getPendingUploads(0xa1b2c3d4e5f607ULL),
             valid ? QList<quint64> { 0xF00DFACE12345679ULL } : QList<quint64> {});
    // Tells from the text which part of the row is bad: only the bad serial has a space and only
    // the bad id a dot.
    const bool badSerial = serial.contains(' ');
    const bool badId = id.contains('.');
    QCOMPARE(measurements.addMeasurementOnHost(id), !badId);
    QCOMPARE(measurements.getMeasurementsModel()->findById(0xF00DFACE12345679ULL) != nullptr, !badId);
    // An unknown sensor: nothing to stop, whatever the text.
    QVERIFY(!setup.stopDeviceRecording(serial));
    // One message for each refused call.
    QCOMPARE(errors.count(), (badSerial ? 2 : 0) + (badId ? 2 : 0));
}

QTEST_MAIN(TestHexId)
#include "tst_hexid.moc"
