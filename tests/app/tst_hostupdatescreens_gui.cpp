#include "corescreens.h"
#include "hostsoftwareupdater.h"
#include "testenv.h"

#include <QtTest>

// The host part of the "Software Updater" dialogue in each of the updater's states: the state's
// text, the button's label, whether it can be pressed and what pressing it asks of the updater.
// A stand-in takes the updater's place, so that every state can be shown without a server. The
// road through a real server is walked by the device screens' test.
namespace {

constexpr int kDarnow = 5;

class FakeUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOutdated MEMBER isOutdated NOTIFY isOutdatedChanged)
    Q_PROPERTY(QString newestBuild MEMBER newestBuild NOTIFY softwareVersionsChanged)
    Q_PROPERTY(int updaterState MEMBER updaterState NOTIFY updaterStateChanged)
    Q_PROPERTY(QString refusal MEMBER refusal NOTIFY refusalChanged)
public:
    bool isOutdated = false;
    QString newestBuild = QStringLiteral("2999.01.01.00.00.00");
    int updaterState = HostSoftwareUpdater::Idle;
    QString refusal;
    QString versions = QStringLiteral("[]");
    QStringList calls;
Q_SIGNALS:
    void softwareVersionsChanged();
    void updaterStateChanged();
    void isOutdatedChanged();
    void refusalChanged();
public Q_SLOTS:
    void checkForUpdate() { calls << QStringLiteral("check"); }
    void startDownloadUpdate() { calls << QStringLiteral("download"); }
    void launchUpdate() { calls << QStringLiteral("launch"); }
    QString getSoftwareVersionsString() const { return versions; }
};

// What the screens warned of: the reports of the firmware part's failed fetch (nothing listens at
// the address the test settings give it) are the downloader's, not the screens'.
QStringList screenProblems(const ScreenRig::WarningGuard& guard)
{
    QStringList problems = guard.problems();
    problems.erase(std::remove_if(problems.begin(), problems.end(),
                                  [](const QString& p) { return p.contains("http://127.0.0.1:9/"); }),
                   problems.end());
    return problems;
}

bool visible(QObject* dialog, const char* name)
{
    QObject* item = ScreenRig::find(dialog, name);
    return item && item->property("visible").toBool();
}

}

class TestHostUpdateScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void hostPartFollowsTheSetting_data();
    void hostPartFollowsTheSetting();
    void eachStateShowsItsTextAndButton_data();
    void eachStateShowsItsTextAndButton();
    void refusedServerIsShown();

private:
    // The program of the bed-monitoring edition, its updater switched on or off by the setting.
    std::unique_ptr<CoreScreens> start(const QVariant& active);
    QObject* open(CoreScreens& core, FakeUpdater* updater);

    TestEnv m_env;
};

void TestHostUpdateScreens::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

std::unique_ptr<CoreScreens> TestHostUpdateScreens::start(const QVariant& active)
{
    CoreScreens::prepareSettings(kDarnow);
    Helper::instance().setSetting("Updater/UpdaterActive", active);
    return std::make_unique<CoreScreens>(kDarnow, false);
}

QObject* TestHostUpdateScreens::open(CoreScreens& core, FakeUpdater* updater)
{
    return ScreenRig::openedDialog(core.window, "FirmwareDialog.qml",
                                   { { "updater", QVariant::fromValue<QObject*>(updater) } });
}

void TestHostUpdateScreens::hostPartFollowsTheSetting_data()
{
    QTest::addColumn<QString>("active");
    QTest::addColumn<bool>("outdated");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("update");
    QTest::newRow("inactive") << "false" << true << false << QString();
    QTest::newRow("active, up to date") << "true" << false << true << "Version is up-to-date";
    QTest::newRow("active, newer build") << "true" << true << true << "Update: 2999.01.01.00.00.00";
}

// Opening checks for an update only with the updater active; an up-to-date program shows neither
// state nor button, a newer build both, and the published builds fill the list.
void TestHostUpdateScreens::hostPartFollowsTheSetting()
{
    QFETCH(QString, active);
    QFETCH(bool, outdated);
    QFETCH(bool, shown);
    QFETCH(QString, update);
    const std::unique_ptr<CoreScreens> core = start(active);
    QVERIFY(core->window);
    ScreenRig::WarningGuard guard;
    FakeUpdater updater;
    updater.isOutdated = outdated;
    updater.updaterState = outdated ? HostSoftwareUpdater::WaitingToDownload : HostSoftwareUpdater::Idle;
    QObject* dialog = open(*core, &updater);
    QVERIFY(dialog);

    QCOMPARE(visible(dialog, "firmwareDialog_host"), shown);
    QCOMPARE(updater.calls, shown ? QStringList{ "check" } : QStringList());
    if (shown) {
        QCOMPARE(ScreenRig::text(dialog, "firmwareDialog_hostUpdate"), update);
        QCOMPARE(visible(dialog, "firmwareDialog_hostStatus"), outdated);
        QCOMPARE(visible(dialog, "firmwareDialog_hostButton"), outdated);
    }
    updater.versions = QStringLiteral("[{\"BuildDate\":\"2999.01.01.00.00.00\",\"ReleaseNotes\":\"Faster\"},"
                                      "{\"BuildDate\":\"2998.01.01.00.00.00\"}]");
    emit updater.softwareVersionsChanged();
    QCOMPARE(ScreenRig::find(dialog, "firmwareDialog_hostVersions")->property("count").toInt(), 2);
    // An index that is no list leaves none.
    updater.versions = QStringLiteral("{\"BuildDate\":1}");
    emit updater.softwareVersionsChanged();
    QCOMPARE(ScreenRig::find(dialog, "firmwareDialog_hostVersions")->property("count").toInt(), 0);
    QVERIFY2(screenProblems(guard).isEmpty(), qPrintable(screenProblems(guard).join('\n')));
}

void TestHostUpdateScreens::eachStateShowsItsTextAndButton_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("enabled");
    // What the dialogue asks of the updater when its button's action runs in that state.
    QTest::addColumn<QString>("call");
    using U = HostSoftwareUpdater;
    QTest::newRow("Idle") << int(U::Idle) << "Idle" << "Please Wait..." << false << "";
    QTest::newRow("CheckingForUpdate") << int(U::CheckingForUpdate) << "Checking for updates..." << "Please Wait..."
                                       << false << "";
    QTest::newRow("WaitingToDownload") << int(U::WaitingToDownload) << "Ready to download" << "Download" << true
                                       << "download";
    QTest::newRow("Downloading") << int(U::Downloading) << "Downloading update..." << "Please Wait..." << false << "";
    QTest::newRow("Extracting") << int(U::Extracting) << "Extracting update..." << "Please Wait..." << false << "";
    QTest::newRow("WaitingStartUpdate") << int(U::WaitingStartUpdate) << "Ready to install" << "Start Update" << true
                                        << "launch";
    QTest::newRow("StartingUpdater") << int(U::StartingUpdater) << "Starting updater..." << "Please Wait..." << false
                                     << "";
    QTest::newRow("WaitingToConnect") << int(U::WaitingToConnect) << "Waiting for updater..." << "Please Wait..."
                                      << false << "";
    QTest::newRow("UpdaterConnected") << int(U::UpdaterConnected) << "Updating and restarting..." << "Please Wait..."
                                      << false << "launch";
}

// The state arrives while the dialogue is open, as the updater reports it.
void TestHostUpdateScreens::eachStateShowsItsTextAndButton()
{
    QFETCH(int, state);
    QFETCH(QString, status);
    QFETCH(QString, label);
    QFETCH(bool, enabled);
    QFETCH(QString, call);
    const std::unique_ptr<CoreScreens> core = start(true);
    QVERIFY(core->window);
    ScreenRig::WarningGuard guard;
    FakeUpdater updater;
    updater.isOutdated = true;
    QObject* dialog = open(*core, &updater);
    QVERIFY(dialog);
    updater.calls.clear();
    updater.updaterState = state;
    emit updater.updaterStateChanged();

    QCOMPARE(ScreenRig::text(dialog, "firmwareDialog_hostStatus"), "Status: " + status);
    QObject* button = ScreenRig::find(dialog, "firmwareDialog_hostButton");
    QVERIFY(button);
    QCOMPARE(button->property("text").toString(), label);
    QCOMPARE(button->property("enabled").toBool(), enabled);
    QCOMPARE(ScreenRig::click(button), enabled);
    // A disabled button is not pressed; its action is still the state's.
    if (!enabled)
        QMetaObject::invokeMethod(dialog, "hostButtonClicked");
    QCOMPARE(updater.calls, call.isEmpty() ? QStringList() : QStringList{ call });
    QVERIFY2(screenProblems(guard).isEmpty(), qPrintable(screenProblems(guard).join('\n')));
}

// An update server the updater will not ask is named on the screen, and the text goes once the
// server is accepted again.
void TestHostUpdateScreens::refusedServerIsShown()
{
    const std::unique_ptr<CoreScreens> core = start(true);
    QVERIFY(core->window);
    ScreenRig::WarningGuard guard;
    FakeUpdater updater;
    QObject* dialog = open(*core, &updater);
    QVERIFY(dialog);
    QVERIFY(!visible(dialog, "firmwareDialog_hostRefusal"));
    const QString text = HostSoftwareUpdater::tr("Updates are only fetched over HTTPS; the update server %1 is refused.")
                                 .arg("http://updates.example/");
    updater.refusal = text;
    emit updater.refusalChanged();
    QVERIFY(visible(dialog, "firmwareDialog_hostRefusal"));
    QCOMPARE(ScreenRig::text(dialog, "firmwareDialog_hostRefusal"), text);
    // Nothing was asked of the server, so the dialogue does not call the version up to date.
    QVERIFY(!visible(dialog, "firmwareDialog_hostUpdate"));
    updater.refusal.clear();
    emit updater.refusalChanged();
    QVERIFY(!visible(dialog, "firmwareDialog_hostRefusal"));
    QVERIFY(visible(dialog, "firmwareDialog_hostUpdate"));
    QVERIFY2(screenProblems(guard).isEmpty(), qPrintable(screenProblems(guard).join('\n')));
}

QTEST_MAIN(TestHostUpdateScreens)
#include "tst_hostupdatescreens_gui.moc"
