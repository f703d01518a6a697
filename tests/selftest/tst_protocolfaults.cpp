// ctest-timeout: 600
// ctest-resource-lock: varnel-cli
// The protocol cases from the command line against faulty or surplus simulated sensors: the run
// ends by itself with status 1 and the logs say why.
#include "simbridgeprocess.h"
#include "varnelprocess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
QString storageRoot(const QString& home)
{
    QSettings settings(varnelIniPath(home), QSettings::IniFormat);
    return QUrl(settings.value("sessions").toString()).toLocalFile() + "/";
}

QString caseLog(const QString& home, const QString& name)
{
    const QDir folder(storageRoot(home) + "TestLog");
    const QStringList found = folder.entryList({ name + "_*.log" }, QDir::Files);
    QFile file(folder.filePath(found.value(0)));
    return found.size() == 1 && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs the list against one simulated sensor per argument list.
VarnelRun runOnce(const QString& home, const QString& list, const QList<QStringList>& sensors)
{
    const quint16 dataPort = pickFreeTcpPort();
    const quint16 heartbeatPort = pickFreeTcpPort();
    writeBridgeSettings(varnelIniPath(home), dataPort, heartbeatPort, sensors.size());
    std::vector<std::unique_ptr<SimBridgeProcess>> simulators;
    for (const QStringList& arguments : sensors) {
        simulators.push_back(std::make_unique<SimBridgeProcess>());
        if (!simulators.back()->start(dataPort, heartbeatPort, arguments))
            return VarnelRun();
    }
    return runVarnel(home, { "--testlist", list, "--exit-after-test" }, 540000);
}

// The run begins once every sensor is online, however long a loaded machine takes to connect them.
VarnelRun runAgainst(std::unique_ptr<QTemporaryDir>& home, const QString& list, const QList<QStringList>& sensors)
{
    home = std::make_unique<QTemporaryDir>();
    return runOnce(home->path(), list, sensors);
}
}

class TestProtocolFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sensorAcceptingInvalidPages();
    void twoSensorsOnline();
};

void TestProtocolFaults::sensorAcceptingInvalidPages()
{
    std::unique_ptr<QTemporaryDir> home;
    const VarnelRun run = runAgainst(home, "6", { { "--accept-invalid-pages" } });
    QCOMPARE(run.exitCode, 1);
    const QString log = caseLog(home->path(), "TestinvalidAddressRange");
    QVERIFY2(log.contains("Accepted invalid adresses: 250Rejeced invalid adresses: 0\r\n"), qPrintable(log.right(1500)));
    QVERIFY(log.contains("Overall result: Failed  result code: -1\r\n"));
}

void TestProtocolFaults::twoSensorsOnline()
{
    std::unique_ptr<QTemporaryDir> home;
    const VarnelRun run = runAgainst(home, "6,1", { { "--serial", "A1" }, { "--serial", "B2" } });
    QCOMPARE(run.exitCode, 1);
    const QString records = caseLog(home->path(), "TestMultipleRecords");
    QVERIFY2(records.contains("Fail: Precondition(s) not met:  needs exactly one connected device\r\n"),
             qPrintable(records));
    QVERIFY(records.contains("Overall result: Indeterminate result code: -3\r\n"));
    // Each part asks both sensors 50 times.
    const QString invalid = caseLog(home->path(), "TestinvalidAddressRange");
    QVERIFY2(invalid.contains("Accepted invalid adresses: 0Rejeced invalid adresses: 500\r\n"), qPrintable(invalid.right(1500)));
    QVERIFY(invalid.contains("Overall result: Succeeded  result code: 1\r\n"));
}

int main(int argc, char** argv)
{
    // A whole command-line run is one test function: it may take longer than the default limit.
    qputenv("QTEST_FUNCTION_TIMEOUT", "570000");
    QCoreApplication app(argc, argv);
    TestProtocolFaults test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_protocolfaults.moc"
