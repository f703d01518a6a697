/*
 * Opens the main window of an edition and reads or clicks its QML items by object name, checking
 * what they show and what they pass on. The action tests build the window with the program's own
 * sync and vary the stored settings before it is made. The dialogue tests open one dialogue
 * through open() with a FakeSync in place of the sync, then read its counters and list. Stored
 * settings are shared through Helper::instance(), so tests that change the cloud switch or the
 * address put them back for the next row.
 */
#include "corescreens.h"
#include "testenv.h"

#include <QApplication>
#include <QSettings>
#include <QtTest>

// The cloud synchronisation's screens: the "Synchronization" action of the editions with a cloud
// store, the sync dialogue ("Please wait..." while a run goes on, "Synchronize" otherwise), the
// settings dialogue (stored, then handed on) and the session dialogue (the password stored
// enciphered, then the sync started again). A stand-in takes the sync's place where the calls
// must be seen.
namespace {

// Takes the sync's place by offering the property and slot names that the dialogues use. The
// properties are plain MEMBER ones: a test that assigns a field directly must emit the matching
// signal itself, or the QML bindings keep the old value.
class FakeSync : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString stateString MEMBER stateString NOTIFY stateStringChanged)
    Q_PROPERTY(QString categoryString MEMBER categoryString NOTIFY categoryStringChanged)
    Q_PROPERTY(double progress MEMBER progress NOTIFY progressChanged)
    Q_PROPERTY(bool online MEMBER online NOTIFY onlineChanged)
public:
    QString stateString = QStringLiteral("Cloud idle");
    QString categoryString;
    double progress = 0;
    bool online = true;
    int syncs = 0;
    int starts = 0;
    // The switch handed on, with the stored setting at that moment.
    QStringList enabled;
Q_SIGNALS:
    // Emitted by hand after a direct assignment to the field of the same name.
    void stateStringChanged();
    void categoryStringChanged();
    void progressChanged();
    void onlineChanged();
public Q_SLOTS:
    void autoSync() { ++syncs; }
    void checkStart() { ++starts; }
    void setEnabled(bool on)
    {
        // Reading the setting inside the call is what proves the order. A bool goes through arg()
        // as a number, so switching on after storing gives "1 true"; a call made before storing
        // would pair the new switch with the old setting.
        enabled << QStringLiteral("%1 %2").arg(on).arg(Helper::instance().getSetting("CloudSync/Enabled").toString());
    }
};

}

class TestCloudSyncScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void syncActionPerEdition_data();
    void syncActionPerEdition();
    void greyedActionSaysWhy_data();
    void greyedActionSaysWhy();
    void syncDialogueWaitsForTheRun();
    void settingsAreStoredThenHandedOn_data();
    void settingsAreStoredThenHandedOn();
    void sessionPasswordIsStoredEnciphered();

private:
    QObject* open(CoreScreens& core, const QString& file, FakeSync* sync);

    // Built with the test object, before initTestCase() runs, and shared by the test functions
    // until the end.
    TestEnv m_env;
};

void TestCloudSyncScreens::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs without a valid
    // environment.
    QVERIFY(m_env.isValid());
}

// The dialogue gets a bare pointer to a FakeSync on the test's stack. It is wrapped as QObject*,
// the type in which QML takes an object of a class it does not know.
QObject* TestCloudSyncScreens::open(CoreScreens& core, const QString& file, FakeSync* sync)
{
    return ScreenRig::openedDialog(core.window, file, { { "sync", QVariant::fromValue<QObject*>(sync) } });
}

void TestCloudSyncScreens::syncActionPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("enabledSetting");
    QTest::addColumn<bool>("shown");
    QTest::newRow("ORVIK") << 0 << "true" << true;
    QTest::newRow("SOLKA") << 1 << "true" << true;
    QTest::newRow("BRANDEL") << 2 << "true" << false;
    QTest::newRow("TALO") << 3 << "true" << true;
    QTest::newRow("Qatrel") << 4 << "true" << false;
    QTest::newRow("DARNOW") << 5 << "true" << false;
    QTest::newRow("MERIDON") << 6 << "true" << true;
    // Same edition as the row before, so the difference in visibility comes from the setting
    // alone.
    QTest::newRow("MERIDON, switched off") << 6 << "false" << false;
}

// Shown in the editions with a cloud store unless switched off; usable only while online, which
// the test machine is not.
void TestCloudSyncScreens::syncActionPerEdition()
{
    QFETCH(int, edition);
    QFETCH(QString, enabledSetting);
    QFETCH(bool, shown);
    // Settings are prepared and the switch is stored before the window is built, so that its first
    // state already follows them.
    CoreScreens::prepareSettings(edition);
    Helper::instance().setSetting("CloudSync/Enabled", enabledSetting);
    CoreScreens core(edition, false);
    QVERIFY(core.window);
    QObject* action = ScreenRig::find(core.window, "toolbar_sync");
    QVERIFY(action);
    QCOMPARE(action->property("visible").toBool(), shown);
    QVERIFY(!action->property("enabled").toBool());
    Helper::instance().setSetting("CloudSync/Enabled", "true");
}

void TestCloudSyncScreens::greyedActionSaysWhy_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("switchOff");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no address") << "" << false << "No cloud store address is set (CloudSync/AddressFTP).";
    // The address lies in a block reserved for documentation, so no real host should answer there.
    QTest::newRow("host silent") << "192.0.2.1" << false << "The cloud store's host 192.0.2.1 does not answer.";
    // The host is as silent as in the row before, yet the switch is the reason expected: being
    // switched off takes precedence.
    QTest::newRow("switched off") << "192.0.2.1" << true << "Cloud synchronisation is switched off in the cloud settings.";
}

// Greyed, the action tells why, also once the cloud is switched off in the settings dialogue.
void TestCloudSyncScreens::greyedActionSaysWhy()
{
    QFETCH(QString, address);
    QFETCH(bool, switchOff);
    QFETCH(QString, reason);
    CoreScreens::prepareSettings(6);
    Helper& helper = Helper::instance();
    const QVariant storedAddress = helper.getSetting("CloudSync/AddressFTP");
    helper.setSetting("CloudSync/Enabled", "true");
    helper.setSetting("CloudSync/AddressFTP", address);
    {
        // The inner block ends the window before the settings are put back, so it never sees the
        // restored values.
        CoreScreens core(6, false);
        QVERIFY(core.window);
        ScreenRig::WarningGuard guard;
        QObject* action = ScreenRig::find(core.window, "toolbar_sync");
        QVERIFY(action);
        if (switchOff) {
            QObject* dialog = ScreenRig::openedDialog(core.window, "CloudSettingsDialog.qml");
            QVERIFY(dialog);
            ScreenRig::find(dialog, "cloudSettings_enabled")->setProperty("checked", false);
            QVERIFY(ScreenRig::click(dialog, "cloudSettings_save"));
        }
        // Polled, because the reason may settle only after the window is up or the settings are
        // saved.
        QTRY_COMPARE(action->property("unavailableReason").toString(), reason);
        QVERIFY(action->property("visible").toBool());
        QVERIFY(!action->property("enabled").toBool());
        QVERIFY2(guard.isClean(), qPrintable(guard.text()));
    }
    helper.setSetting("CloudSync/Enabled", "true");
    helper.setSetting("CloudSync/AddressFTP", storedAddress);
}

void TestCloudSyncScreens::syncDialogueWaitsForTheRun()
{
    CoreScreens core(6);
    ScreenRig::WarningGuard guard;
    FakeSync sync;
    QObject* dialog = open(core, "CloudSyncDialog.qml", &sync);
    QVERIFY(dialog);
    QObject* wait = ScreenRig::find(dialog, "cloudSyncDialog_wait");
    QObject* button = ScreenRig::find(dialog, "cloudSyncDialog_synchronize");
    QVERIFY(wait && button);
    QVERIFY(button->property("visible").toBool());
    QObject* category = ScreenRig::find(dialog, "cloudSyncDialog_category");
    QVERIFY(category);
    QVERIFY(!wait->property("visible").toBool());
    QCOMPARE(ScreenRig::text(dialog, "cloudSyncDialog_state"), QString("Cloud idle"));

    // Both fields are set before either signal goes out, so no binding sees the new state with the
    // old category.
    sync.stateString = QStringLiteral("Sync: Data");
    sync.categoryString = QStringLiteral("Data");
    emit sync.stateStringChanged();
    emit sync.categoryStringChanged();
    // Checked without waiting: signals within one thread reach the bindings before emit returns.
    QVERIFY(wait->property("visible").toBool());
    QVERIFY(!button->property("visible").toBool());
    QVERIFY(category->property("visible").toBool());

    // An ended run names no category: the last one it ran is not what the cloud does now.
    sync.stateString = QStringLiteral("Cloud idle");
    // The category field still holds "Data", so the line has to be hidden on account of the state.
    emit sync.stateStringChanged();
    QVERIFY(!category->property("visible").toBool());
    QVERIFY(ScreenRig::click(button));
    QCOMPARE(sync.syncs, 1);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

void TestCloudSyncScreens::settingsAreStoredThenHandedOn_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("https");
    QTest::newRow("on, secure") << true << true;
    QTest::newRow("off, plain") << false << false;
}

void TestCloudSyncScreens::settingsAreStoredThenHandedOn()
{
    QFETCH(bool, enabled);
    QFETCH(bool, https);
    CoreScreens core(0);
    ScreenRig::WarningGuard guard;
    FakeSync sync;
    QObject* dialog = open(core, "CloudSettingsDialog.qml", &sync);
    QVERIFY(dialog);
    ScreenRig::find(dialog, "cloudSettings_enabled")->setProperty("checked", enabled);
    ScreenRig::find(dialog, "cloudSettings_https")->setProperty("checked", https);
    QVERIFY(ScreenRig::click(dialog, "cloudSettings_save"));
    const QString on = enabled ? "true" : "false";
    // Comparing the whole list also proves a single call. The row "off, plain" expects exactly one
    // entry, "0 false".
    QCOMPARE(sync.enabled, QStringList({ QStringLiteral("%1 %2").arg(enabled).arg(on) }));
    QCOMPARE(Helper::instance().getSetting("CloudSync/UseHTTPS").toString(), QString(https ? "true" : "false"));
    Helper::instance().setSetting("CloudSync/Enabled", "true");
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// The user as written (an empty one too), the password never in plain text in the settings file.
void TestCloudSyncScreens::sessionPasswordIsStoredEnciphered()
{
    CoreScreens core(0);
    ScreenRig::WarningGuard guard;
    FakeSync sync;
    for (const QString& user : { QStringLiteral("anna"), QString() }) {
        QObject* dialog = open(core, "CloudSessionDialog.qml", &sync);
        QVERIFY(dialog);
        ScreenRig::find(dialog, "cloudSession_user")->setProperty("text", user);
        ScreenRig::find(dialog, "cloudSession_password")->setProperty("text", "s3cret-Pass");
        QVERIFY(ScreenRig::click(dialog, "cloudSession_save"));
        // Waits until the dialogue has gone, so that the next round does not open a second one
        // over it.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(Helper::instance().getSetting("CloudSync/User").toString(), user);
        // With true the password is read back deciphered; the next line reads the stored form,
        // which must differ.
        QCOMPARE(Helper::instance().getSetting("CloudSync/Password", true).toString(), QString("s3cret-Pass"));
        QVERIFY(Helper::instance().getSetting("CloudSync/Password").toString() != QString("s3cret-Pass"));
    }
    // One start for each save, the one with the empty user included.
    QCOMPARE(sync.starts, 2);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// The moc file is included below because the Q_OBJECT classes are declared in this source file and
// not in a header.
QTEST_MAIN(TestCloudSyncScreens)
#include "tst_cloudsyncscreens_gui.moc"
