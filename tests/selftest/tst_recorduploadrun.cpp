// ctest-timeout: 900
// ctest-resource-lock: varnel-cli
// The record-and-upload case from the command line against one simulated sensor connected as a
// WiFi bridge: "varnel --testlist 5 --exit-after-test" sets up, records, downloads and counts the
// samples of every track; lost samples and bad settings files fail the run, and it always ends.
#include "simbridgeprocess.h"
#include "varnelprocess.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kSettings
    = R"({"RecordTime":10,"SecondsTolerance":1,"SamplingFrequency":100,"DownSampleMagneto":5,"DownSamplePressure":10})";

QString storageRoot(const QString& home)
{
    return home + "/Storage/";
}

QString caseLog(const QString& home)
{
    const QDir folder(storageRoot(home) + "TestLog");
    const QStringList found = folder.entryList({ "TestSetupRecordUpload_*.log" }, QDir::Files);
    QFile file(folder.filePath(found.value(0)));
    return found.size() == 1 && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One run of case 5 in a fresh home with the settings file given (none when empty); the run begins
// once the sensor is online, however long a loaded machine takes to connect it.
VarnelRun runCase(std::unique_ptr<QTemporaryDir>& home, const QByteArray& settingsFile, const QStringList& sensorArguments,
                  bool logOnStandardOutput = true)
{
    home = std::make_unique<QTemporaryDir>();
    const quint16 dataPort = pickFreeTcpPort();
    const quint16 heartbeatPort = pickFreeTcpPort();
    writeBridgeSettings(varnelIniPath(home->path()), dataPort, heartbeatPort, 1);
    {
        QSettings settings(varnelIniPath(home->path()), QSettings::IniFormat);
        settings.setValue("sessions", QUrl::fromLocalFile(storageRoot(home->path())).toString());
        settings.setValue("selectedSession", 0);
        settings.setValue("Logging/WriteLogToStdOut", logOnStandardOutput);
        settings.setValue("Logging/LoggingFilter", "default.debug=true\nvn.*.debug=false");
    }
    if (!settingsFile.isEmpty()) {
        QDir().mkpath(storageRoot(home->path()) + "TestSettings");
        QFile file(storageRoot(home->path()) + "TestSettings/TestSetupRecordUpload.json");
        if (!file.open(QIODevice::WriteOnly) || file.write(settingsFile) != settingsFile.size())
            return VarnelRun();
    }
    SimBridgeProcess sensor;
    if (!sensor.start(dataPort, heartbeatPort, sensorArguments))
        return VarnelRun();
    const VarnelRun run = runVarnel(home->path(), { "--testlist", "5", "--exit-after-test" }, 600000);
    sensor.stop();
    return run;
}

// The lines of the log that tell what the case judged or where it failed (the whole log is too long
// for a test message).
QByteArray verdictLines(const QString& log)
{
    QStringList lines;
    for (const QString& line : log.split("\r\n")) {
        if (line.contains("Track with index") || line.startsWith("Fail") || line.contains("tracks  =")
            || line.contains("not met") || line.startsWith("Measurement") || line.startsWith("Device"))
            lines << line;
    }
    return lines.join('\n').toUtf8();
}

// The measurement the case downloaded, from its log.
QString uploadedMeasurement(const QString& log)
{
    const QRegularExpressionMatch found = QRegularExpression("Measurement uploaded: (\\d+)\r\n").match(log);
    return found.hasMatch() ? QString::number(found.captured(1).toULongLong(), 16) : QString();
}

}

class TestRecordUploadRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyTrackComplete_data();
    void everyTrackComplete();
    void failingRuns_data();
    void failingRuns();
    void negativeRecordTimeEnds();
    void progressOnStandardOutput();
};

void TestRecordUploadRun::everyTrackComplete_data()
{
    QTest::addColumn<QStringList>("sensorArguments");
    QTest::newRow("prompt start") << QStringList();
    // The recording time counts from the sensor's start, however late the switch reaches it.
    QTest::newRow("late start") << QStringList { "--record-start-delay", "1500" };
}

void TestRecordUploadRun::everyTrackComplete()
{
    QFETCH(QStringList, sensorArguments);
    std::unique_ptr<QTemporaryDir> home;
    const VarnelRun run = runCase(home, kSettings, sensorArguments);
    qInfo("--testlist 5, 10 s recording, %s: %lld ms from start to exit", QTest::currentDataTag(), run.elapsedMs);
    const QString log = caseLog(home->path());
    QVERIFY2(run.exitCode == 0, verdictLines(log).constData());
    QVERIFY(log.contains("incomplete tracks = 0\r\n"));
    // Acceleration and gyroscope at 100 Hz, the magnetometer at a fifth of it, pressure at a tenth.
    QCOMPARE(log.count(QRegularExpression(" correct\\. Actual number of samples:  \\d+ expected: 1000Tolerance: 100\r\n")), 6);
    QCOMPARE(log.count(QRegularExpression(" correct\\. Actual number of samples:  \\d+ expected: 200Tolerance: 20\r\n")), 3);
    QVERIFY(log.contains(QRegularExpression(" correct\\. Actual number of samples:  \\d+ expected: 100Tolerance: 10\r\n")));
    QVERIFY(log.contains("Overall result: Succeeded  result code: 1\r\n"));
    // The recording is gone from the disk once its download was checked.
    const QString id = uploadedMeasurement(log);
    QVERIFY(!id.isEmpty());
    QTRY_VERIFY(!QFileInfo::exists(storageRoot(home->path()) + "Data/" + id));
    QVERIFY(!QFileInfo::exists(storageRoot(home->path()) + "Data/" + id + ".pwm"));
}

void TestRecordUploadRun::failingRuns_data()
{
    QTest::addColumn<QByteArray>("settingsFile");
    QTest::addColumn<QStringList>("sensorArguments");
    QTest::addColumn<QString>("shown");
    // Every fifth sample of each track lost: each track is a fifth short, beyond its tolerance.
    QTest::newRow("lost samples") << kSettings << QStringList { "--record-loss-percent", "20" }
                                  << " incorrect. Actual number of samples:  ";
    // The other members read 0: no frequency and no tolerance, so no track can be correct.
    QTest::newRow("only the record time") << QByteArray(R"({"RecordTime":10})") << QStringList()
                                          << "Overall result: Failed  result code: -1\r\n";
}

void TestRecordUploadRun::failingRuns()
{
    QFETCH(QByteArray, settingsFile);
    QFETCH(QStringList, sensorArguments);
    QFETCH(QString, shown);
    std::unique_ptr<QTemporaryDir> home;
    const VarnelRun run = runCase(home, settingsFile, sensorArguments);
    qInfo("%s: %lld ms from start to exit", QTest::currentDataTag(), run.elapsedMs);
    const QString log = caseLog(home->path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(log.contains(shown), verdictLines(log).constData());
    QVERIFY(!log.contains(" correct. Actual number of samples:  "));
    QVERIFY(log.contains("Overall result: Failed  result code: -1\r\n"));
}

void TestRecordUploadRun::negativeRecordTimeEnds()
{
    std::unique_ptr<QTemporaryDir> home;
    const QByteArray settingsFile = QByteArray(kSettings).replace("\"RecordTime\":10", "\"RecordTime\":-5");
    const VarnelRun run = runCase(home, settingsFile, {});
    qInfo("RecordTime -5: %lld ms from start to exit", run.elapsedMs);
    // The recording stops at once; the program ends by itself with the case's verdict.
    const QString log = caseLog(home->path());
    QVERIFY2(run.exitCode == 0 || run.exitCode == 1, verdictLines(log).constData());
    QVERIFY(log.contains("Part 3: Stop Recording started at "));
    QVERIFY(log.contains("====Test ended :===========\r\n"));
}

void TestRecordUploadRun::progressOnStandardOutput()
{
    // A recording long enough for the progress report of every 30 s, the log not echoed: the
    // report reaches standard output by itself.
    const QByteArray settings
        = R"({"RecordTime":35,"SecondsTolerance":1,"SamplingFrequency":100,"DownSampleMagneto":5,"DownSamplePressure":10})";
    std::unique_ptr<QTemporaryDir> home;
    const VarnelRun run = runCase(home, settings, {}, false);
    QVERIFY2(QString::fromUtf8(run.out).contains(
                     QRegularExpression("Test case 5 TestSetupRecordUpload: Part [^\n]* running at \\d+ ms")),
             run.out.right(3000).constData());
}

int main(int argc, char** argv)
{
    // A whole command-line run is one test function: it may take longer than the default limit.
    qputenv("QTEST_FUNCTION_TIMEOUT", "870000");
    QCoreApplication app(argc, argv);
    TestRecordUploadRun test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_recorduploadrun.moc"
