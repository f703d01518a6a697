#include "buildinfo.h"
#include "varnelhelper.h"
#include "varnelprocess.h"

#include <QSettings>
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void helpAndVersion_data();
    void helpAndVersion();
    void settingsAndLogsOverTwoStarts();
    void failedTestsEndThroughTheShutdown();
};

void TestStartup::helpAndVersion_data()
{
    QTest::addColumn<bool>("withoutDisplay");
    QTest::newRow("display") << false;
    // Both only print: they must answer where no window system can be reached.
    QTest::newRow("no display") << true;
}

void TestStartup::helpAndVersion()
{
    QFETCH(bool, withoutDisplay);
    QTemporaryDir home;
    const VarnelRun help = runVarnel(home.path(), { "--help" }, 30000, withoutDisplay);
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.contains("--testlist <test>"), help.out);
    QVERIFY(help.out.contains("List of testcases to execute"));
    QVERIFY(help.out.contains("--exit-after-test"));
    QVERIFY(help.out.contains("Application stops after tests are run."));

    const VarnelRun version = runVarnel(home.path(), { "--version" }, 30000, withoutDisplay);
    QCOMPARE(version.exitCode, 0);
    // The helper's worker thread starts with the application object, not before it.
    QVERIFY2(!version.err.contains("QEventLoop"), version.err);
    // The name, then the build date (the program may come from another configure run than this test).
    const QRegularExpression expected("^" + QRegularExpression::escape(VarnelHelper::editionTitle(VARNEL_EDITION_VALUE))
                                      + " \\d{4}(\\.\\d{2}){5}$");
    QVERIFY2(expected.match(QString::fromUtf8(version.out).trimmed()).hasMatch(), version.out);
}

void TestStartup::settingsAndLogsOverTwoStarts()
{
    QTemporaryDir home;
    // Test 8 does not exist: the run fails and, told to exit after the tests, the program ends.
    const VarnelRun first = runVarnel(home.path(), { "--testlist", "8", "--exit-after-test" });
    QCOMPARE(first.exitCode, 1);

    QFile ini(varnelIniPath(home.path()));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    int keyLines = 0;
    while (!ini.atEnd())
        keyLines += ini.readLine().contains('=') ? 1 : 0;
    ini.close();
    // 121 defaults, Cardio/deviceAddress and selectedApp; the DARNOW edition forces one more key.
    QCOMPARE(keyLines, VARNEL_EDITION_VALUE == VarnelHelper::DARNOW ? 124 : 123);

    QSettings settings(varnelIniPath(home.path()), QSettings::IniFormat);
    QCOMPARE(settings.value("selectedApp").toInt(), VARNEL_EDITION_VALUE);
    const QString storage = QUrl(settings.value("sessions").toString()).toLocalFile() + "/";
    QVERIFY(storage.startsWith(home.path()));
    // The log folder is made at start, but no log is written into it by default.
    QVERIFY(QDir(storage + "ApplicationLog").entryList(QDir::Files).isEmpty());
    QVERIFY(!QFileInfo::exists(home.path() + "/Timing.log"));

    // The storage tree of the session, under the documents folder of the (temporary) home.
    QCOMPARE(storage, home.path() + "/Documents/Varnel" + VarnelHelper::editionCodeName(VARNEL_EDITION_VALUE)
                          + "/Storage/");
    for (const char* folder : { "Data", "Devices", "Users", "TestLog", "Firmware", "HostSoftware", "JsObject",
                                "CloudSync/Outgoing", "CloudSync/Incoming", "JsonStorage" })
        QVERIFY2(QFileInfo(storage + folder).isDir(), folder);
    QVERIFY(!QFileInfo::exists(home.path() + "/JsonStorage"));
    QVERIFY(!QFileInfo::exists("/JsonStorage"));

    // The edition's key is restored at the next start, a user's own key survives.
    settings.setValue("selectedApp", (VARNEL_EDITION_VALUE + 1) % 7);
    settings.setValue("Exporter/exportSeparationChar", ";");
    settings.setValue("Logging/WriteApplicationLog", true);
    settings.setValue("Logging/WriteLogToStdOut", true);
    settings.sync();

    const VarnelRun second = runVarnel(home.path(), { "--testlist", "8,abc", "--exit-after-test" });
    QCOMPARE(second.exitCode, 1);
    settings.sync();
    QCOMPARE(settings.value("selectedApp").toInt(), VARNEL_EDITION_VALUE);
    QCOMPARE(settings.value("Exporter/exportSeparationChar").toString(), QString(";"));

    // Both refused test numbers are echoed to standard output, the text alone.
    QVERIFY2(second.out.contains("No such TestCaseID: 8.\r\n"), second.out);
    QVERIFY(second.out.contains("No such TestCaseID: 0.\r\n"));

    const QStringList logs = QDir(storage + "ApplicationLog").entryList(QDir::Files);
    QCOMPARE(logs.size(), 9);
    const QStringList applicationLogs = logs.filter(QRegularExpression("^ApplicationLog_\\d{4}(_\\d{2}){4}\\.log$"));
    QCOMPARE(applicationLogs.size(), 1);
    QFile applicationLog(storage + "ApplicationLog/" + applicationLogs.first());
    QVERIFY(applicationLog.open(QIODevice::ReadOnly));
    QVERIFY(applicationLog.readAll().contains("No such TestCaseID: 8.\r\n"));
    QVERIFY(QFileInfo::exists(home.path() + "/Timing.log"));
}

void TestStartup::failedTestsEndThroughTheShutdown()
{
    QTemporaryDir home;
    {
        QSettings settings(varnelIniPath(home.path()), QSettings::IniFormat);
        settings.setValue("Logging/WriteLogToStdOut", true);
        settings.setValue("Logging/LoggingFilter", "default.debug=true");
    }
    // A failed run ends with status 1, but as any other end does: the worker threads finish the
    // work in hand and stop, and the core object goes, instead of the process being cut off
    // under them.
    const VarnelRun run = runVarnel(home.path(), { "--testlist", "8", "--exit-after-test" });
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains("Threads shut down ok."), run.out.right(2000));
    QVERIFY(run.out.contains("Varnel destructor done."));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
