// ctest-timeout: 600
// ctest-resource-lock: varnel-cli
// The protocol cases from the command line against one simulated sensor connected as a WiFi bridge:
// "varnel --testlist 2,3,4,6,1 --exit-after-test" passes every case and exits 0.
#include "simbridgeprocess.h"
#include "varnelprocess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {
QString storageRoot(const QString& home)
{
    QSettings settings(varnelIniPath(home), QSettings::IniFormat);
    return QUrl(settings.value("sessions").toString()).toLocalFile() + "/";
}

// The case logs of the run, by class name.
QMap<QString, QString> caseLogs(const QString& home)
{
    QMap<QString, QString> logs;
    const QDir folder(storageRoot(home) + "TestLog");
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            logs.insert(name.section('_', 0, 0), QString::fromUtf8(file.readAll()));
    }
    return logs;
}
}

class TestProtocolRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyCasePasses();
};

void TestProtocolRun::everyCasePasses()
{
    // The run begins once its sensor is online, however long a loaded machine takes to connect it.
    auto home = std::make_unique<QTemporaryDir>();
    const quint16 dataPort = pickFreeTcpPort();
    const quint16 heartbeatPort = pickFreeTcpPort();
    QVERIFY(dataPort && heartbeatPort && dataPort != heartbeatPort);
    writeBridgeSettings(varnelIniPath(home->path()), dataPort, heartbeatPort, 1);
    SimBridgeProcess sensor;
    QVERIFY(sensor.start(dataPort, heartbeatPort));
    const VarnelRun run = runVarnel(home->path(), { "--testlist", "2,3,4,6,1", "--exit-after-test" }, 540000);
    sensor.stop();
    qInfo("--testlist 2,3,4,6,1: %lld ms from start to exit", run.elapsedMs);
    const QMap<QString, QString> logs = caseLogs(home->path());
    QCOMPARE(logs.keys(), (QStringList { "TestGetCurrentValues", "TestManySmallMessages", "TestMultipleRecords",
                                         "TestUploadFlashPages", "TestinvalidAddressRange" }));
    for (auto log = logs.cbegin(); log != logs.cend(); ++log) {
        QVERIFY2(log.value().contains("Overall result: Succeeded  result code: 1\r\n"),
                 qPrintable(log.key() + ":\n" + log.value().right(1500)));
        // The figures of the report.
        for (const QString& line : log.value().split("\r\n")) {
            if (line.contains("success") || line.contains("tAverage") || line.contains("kB/s") || line.contains("adresses"))
                qInfo("%s: %s", qPrintable(log.key()), qPrintable(line));
        }
    }
    QCOMPARE(run.exitCode, 0);
    const QString smallMessages = logs.value("TestManySmallMessages");
    QVERIFY(smallMessages.contains("\r\nsuccess  = 10000\r\n"));
    QVERIFY(smallMessages.contains("\r\nfail     = 0\r\n"));
    const QString invalid = logs.value("TestinvalidAddressRange");
    QVERIFY(invalid.contains("Accepted invalid adresses: 0Rejeced invalid adresses: 250\r\n"));
    // The pages read into measurement 123 (7b) made no measurement.
    QVERIFY(!QFileInfo::exists(storageRoot(home->path()) + "Data/7b"));
    QVERIFY(!QFileInfo::exists(storageRoot(home->path()) + "Data/7b.pwm"));
}

int main(int argc, char** argv)
{
    // A whole command-line run is one test function: it may take longer than the default limit.
    qputenv("QTEST_FUNCTION_TIMEOUT", "570000");
    QCoreApplication app(argc, argv);
    TestProtocolRun test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_protocolrun.moc"
