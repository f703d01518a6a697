/*
 * Runs the start-up settings code against the stored settings and checks what it leaves there. One
 * test clears the file, starts once and compares the number of keys and a selection of values. The
 * other is driven by a table: each row starts, writes a user value over one key, starts again and
 * compares that key as text. The stored values carry over from row to row, so a row may rely only
 * on what its own two starts and its own write determine.
 */
#include "helper.h"
#include "settingsdefaults.h"
#include "testenv.h"

#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

class TestSettingsDefaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshFile();
    void restart_data();
    void restart();

private:
    // One start-up as main does it: the edition's overrides, then the defaults.
    static void start(const QString& edition, const QString& codeName);

    TestEnv m_env;
};

// The overrides go in before the defaults, and the restart rows pin the outcome: a key the edition
// claims returns to the edition's value, while another key such as ORVIK's exportDate keeps what
// the user stored.
void TestSettingsDefaults::start(const QString& edition, const QString& codeName)
{
    SettingsDefaults::applyEditionSettings(Helper::instance(), edition);
    SettingsDefaults::setDefaultSettings(Helper::instance(), codeName);
}

void TestSettingsDefaults::freshFile()
{
    // The temporary QSettings writes its cleared state back when it is destroyed at the end of
    // this statement, so start() meets an empty file and the key count below is exact.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Varnel", "Varnel").clear();
    start("ORVIK", "ORVIK");
    Helper& h = Helper::instance();
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Varnel", "Varnel");
    // 121 defaults, Cardio/deviceAddress and selectedApp.
    QCOMPARE(settings.allKeys().size(), 123);
    QCOMPARE(h.getSetting("selectedApp").toInt(), 0);
    QCOMPARE(h.getSetting("Network/HostAnnouncerActive").toBool(), false);
    QCOMPARE(h.getSetting("Exporter/exportSeparationChar").toString(), QString("\t"));
    QCOMPARE(h.getSetting("Logging/LoggingFilter").toString(), QString("*.debug=false\n*.info=false"));
    QCOMPARE(h.getSetting("Updater/RemoteBranch").toString(), QString("release_ORVIK"));
    QCOMPARE(h.getSetting("Network/MQTTrate").toInt(), 100);

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The two session settings hold a file URL, while getBasePath() returns the plain local path
    // with a trailing slash.
    const QString session = QUrl::fromLocalFile(documents + "/VarnelORVIK/Storage").toString();
    QCOMPARE(h.getSetting("sessions").toString(), session);
    QCOMPARE(h.getSetting("lastSessionPath").toString(), session);
    QCOMPARE(h.getBasePath(), documents + "/VarnelORVIK/Storage/");

    // The two secrets are stored enciphered (an empty text enciphers to 5 bytes).
    for (const char* key : { "Network/WiFiConfigs", "CloudSync/Password" }) {
        QCOMPARE(h.getSetting(key).toByteArray().size(), 5);
        // Passing true returns the readable text instead of the stored bytes checked above.
        QCOMPARE(h.getSetting(key, true).toString(), QString());
    }
}

void TestSettingsDefaults::restart_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("userValue");
    // The expected value is text because the check uses toString(): a bool reads as "true" or
    // "false", the number 6 as "6".
    QTest::addColumn<QString>("afterRestart");

    // Where a row expects a reset, the user value differs from the expected one, so the row cannot
    // pass unless the second start changes the key. Rows for kept values have both equal.
    QTest::newRow("override restored") << "ORVIK" << "Network/HostAnnouncerActive" << QVariant(true) << "false";
    QTest::newRow("user key survives") << "ORVIK" << "Exporter/exportDate" << QVariant(false) << "false";
    QTest::newRow("SOLKA forces exportDate") << "SOLKA" << "Exporter/exportDate" << QVariant(false) << "true";
    QTest::newRow("TALO forces exportDate") << "TALO" << "Exporter/exportDate" << QVariant(true) << "false";
    QTest::newRow("BRANDEL announcer") << "BRANDEL" << "Network/HostAnnouncerActive" << QVariant(false) << "true";
    QTest::newRow("DARNOW updater") << "DARNOW" << "Updater/UpdaterActive" << QVariant(false) << "true";
    QTest::newRow("MERIDON edition") << "MERIDON" << "selectedApp" << QVariant(0) << "6";
    QTest::newRow("build name QATREL") << "QATREL" << "selectedApp" << QVariant(0) << "4";
    QTest::newRow("literal Qatrel") << "Qatrel" << "selectedApp" << QVariant(0) << "4";
    // Edition names are matched with regard to case: "orvik" triggers no override, so 7 stays,
    // although ORVIK itself gives 0 in freshFile().
    QTest::newRow("other case matches nothing") << "orvik" << "selectedApp" << QVariant(7) << "7";
    QTest::newRow("cardio address always reset") << "ORVIK" << "Cardio/deviceAddress" << QVariant("11:22:33:44:55:66")
                                                 << "00:80:25:4b:4b:cf";
    QTest::newRow("other type kept") << "ORVIK" << "ShowAllDeviceTypes" << QVariant(true) << "true";
}

void TestSettingsDefaults::restart()
{
    QFETCH(QString, edition);
    QFETCH(QString, key);
    QFETCH(QVariant, userValue);
    QFETCH(QString, afterRestart);

    // Each row starts on the file the rows before it left: only the edition and the key count.
    start(edition, "X");
    // Written between the two starts, as a user would change it while the program runs. For
    // MERIDON, selectedApp becomes 0 here and the second start brings it back to 6.
    Helper::instance().setSetting(key, userValue);
    start(edition, "X");
    QCOMPARE(Helper::instance().getSetting(key).toString(), afterRestart);
}

QTEST_GUILESS_MAIN(TestSettingsDefaults)
#include "tst_settingsdefaults.moc"
