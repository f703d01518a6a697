#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "testenv.h"

#include <QtTest>

// The fixture program writes a large measurement that a freshly started controller lists and
// whose samples read back as written.
class TestMkMeasurement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void largeMeasurementIsListedAfterRestart();
    void stopTimeFollowsTheTypesRate_data();
    void stopTimeFollowsTheTypesRate();
    void solkaKitsAreWritten();
    void badArgumentsAreRefused_data();
    void badArgumentsAreRefused();

private:
    QString m_program;
    TestEnv m_env;
};

void TestMkMeasurement::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_program = QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-mkmeasurement");
    if (!QFileInfo(m_program).isExecutable())
        QSKIP("varnel-mkmeasurement is not built");
    Helper::instance().setSetting("selectedApp", 0);
}

void TestMkMeasurement::largeMeasurementIsListedAfterRestart()
{
    QProcess tool;
    tool.start(m_program, {"--root", m_env.storageRoot(), "--sensors", "3", "--tracks", "4", "--samples",
                           "250000", "--id", "5eed", "--type", "0"});
    QVERIFY(tool.waitForFinished(600000));
    QCOMPARE(tool.exitCode(), 0);
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput());
    QVERIFY(printed.contains("measurement 5eed type 0 sensors 3 tracks 4 samples 250000"));
    QCOMPARE(printed.count("samples 250000\n"), 12); // one line per track

    MeasurementController controller;
    QSignalSpy changed(&controller, &MeasurementController::measurementsChanged);
    controller.reloadStorables();
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 60000);
    QCOMPARE(controller.getMeasurements().size(), 1);
    Measurement* m = controller.getMeasurement(0x5eed);
    QVERIFY(m);
    QCOMPARE(m->getDeviceSerials().size(), 3);
    m->loadMeasurementDataFromDisk();
    QCOMPARE(m->getTrackListSerials().size(), 3);
    QCOMPARE(m->getTrackIDsForDevice("be02").size(), 4);
    QCOMPARE(m->getMaxSample(272), 249999u);
    QCOMPARE(m->getNumberOfSamplesQML("be01", 288), 250000u);
    // (n * 7 + track * 131 + sensor * 977) % 2000 * 0.5 - 500
    QCOMPARE(m->getScalarSampleQML("be00", 272, 12345), -292.5);
    QCOMPARE(m->getScalarSampleQML("be02", 288, 1), (double((7 + 3 * 131 + 2 * 977) % 2000) * 0.5 - 500));
}

void TestMkMeasurement::stopTimeFollowsTheTypesRate_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("seconds");
    // 6400 samples: 64 s at the stored 100 Hz, 100 s for SOLKA's 64 Hz; type 2 counts at its
    // stored rate too (only its positioning tracks count at 20 Hz).
    QTest::newRow("stored rate") << 0 << "5ee0" << 64;
    QTest::newRow("SOLKA") << 1 << "5ee1" << 100;
    QTest::newRow("type 2") << 2 << "5ee2" << 64;
}

// The stop time is where the last written sample lies at the rate the measurement reads with.
void TestMkMeasurement::stopTimeFollowsTheTypesRate()
{
    QFETCH(int, type);
    QFETCH(QString, id);
    QFETCH(int, seconds);
    QProcess tool;
    tool.start(m_program, {"--root", m_env.storageRoot(), "--samples", "6400", "--id", id, "--type",
                           QString::number(type), "--start", "2026-03-01T08:00:00"});
    QVERIFY(tool.waitForFinished(120000));
    QCOMPARE(tool.exitCode(), 0);

    // Read from its file: the controller lists only the running edition's types.
    Measurement m(nullptr, Helper::hexToQuint64(id));
    QVERIFY(m.loadFromDisk());
    const QDateTime start = QDateTime::fromString("2026-03-01T08:00:00", Qt::ISODate);
    QCOMPARE(m.getStartTime(), start);
    QCOMPARE(m.getStopTime(), start.addSecs(seconds));
    m.loadMeasurementDataFromDisk();
    QCOMPARE(m.getStopTime(), start.addSecs(qint64(m.getMaxSample() + 1) / m.getSamplingRate()));
}

// Soldiers' kits: each hip records the belt's heart rate and RR intervals and, as the backpack,
// the sensors' own counts and steps every 2 s over the hours asked for, from the start on.
void TestMkMeasurement::solkaKitsAreWritten()
{
    QProcess tool;
    tool.start(m_program, {"--root", m_env.storageRoot(), "--type", "1", "--kits", "2", "--hours", "2", "--id",
                           "5eea", "--start", "2026-03-01T23:00:00", "--label", "Night march"});
    QVERIFY(tool.waitForFinished(120000));
    QCOMPARE(tool.exitCode(), 0);
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput());
    QVERIFY2(printed.contains("measurement 5eea type 1 kits 2 hours 2"), qPrintable(printed));
    QVERIFY(printed.contains("kit 5a2 \"Soldier 2\" hip 5102 backpack 5103 hours 2"));

    Measurement m(nullptr, 0x5eea);
    QVERIFY(m.loadFromDisk());
    const QDateTime start = QDateTime::fromString("2026-03-01T23:00:00", Qt::ISODate);
    QCOMPARE(m.getStartTime(), start);
    QCOMPARE(m.getStopTime(), start.addSecs(2 * 3600));
    QCOMPARE(m.getKitIds().size(), 2);
    m.loadMeasurementDataFromDisk();
    QCOMPARE(m.getDeviceSerials().size(), 4);
    const quint32 twoSecondValues = 2 * 3600 / 2;
    for (const QString hip : { "5100", "5102" }) {
        for (uint track : { 32970, 32971, 32972, 32973 })
            QCOMPARE(m.getNumberOfSamplesQML(hip, track), twoSecondValues);
        // The belt is worn all night: a heart rate every 2 s, in beats per minute.
        QCOMPARE(m.getNumberOfSamplesQML(hip, 1552), twoSecondValues);
        QCOMPARE(m.getNumberOfSamplesQML(hip, 1553), twoSecondValues);
        const double beats = m.getScalarSampleQML(hip, 1552, 128 * 100);
        QVERIFY2(beats >= 40 && beats <= 200, qPrintable(QString::number(beats)));
    }
    QCOMPARE(m.getNumberOfSamplesQML("5101", 32970), twoSecondValues);
    // The two soldiers' days differ.
    QVERIFY(m.getScalarSampleQML("5100", 1552, 128 * 100) != m.getScalarSampleQML("5102", 1552, 128 * 100)
            || m.getScalarSampleQML("5100", 32970, 128 * 100) != m.getScalarSampleQML("5102", 32970, 128 * 100));
}

void TestMkMeasurement::badArgumentsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no root") << QStringList{"--sensors", "1"};
    QTest::newRow("zero sensors") << QStringList{"--root", "R", "--sensors", "0"};
    QTest::newRow("too many tracks") << QStringList{"--root", "R", "--tracks", "13"};
    QTest::newRow("id 0") << QStringList{"--root", "R", "--id", "0"};
    QTest::newRow("id not hex") << QStringList{"--root", "R", "--id", "xyz"};
    QTest::newRow("bad start") << QStringList{"--root", "R", "--start", "yesterday"};
    QTest::newRow("kits of type 0") << QStringList{"--root", "R", "--kits", "2"};
    QTest::newRow("no kit") << QStringList{"--root", "R", "--type", "1", "--kits", "0"};
    QTest::newRow("kits and sensors") << QStringList{"--root", "R", "--type", "1", "--kits", "1", "--sensors", "2"};
    QTest::newRow("no hour") << QStringList{"--root", "R", "--type", "1", "--kits", "1", "--hours", "0"};
}

void TestMkMeasurement::badArgumentsAreRefused()
{
    QFETCH(QStringList, arguments);
    arguments.replaceInStrings(QRegularExpression("^R$"), m_env.home() + "/refused");
    QProcess tool;
    tool.start(m_program, arguments);
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY(!QFileInfo::exists(m_env.home() + "/refused/Data"));
}

QTEST_GUILESS_MAIN(TestMkMeasurement)
#include "tst_mkmeasurement.moc"
