// The host-software updater against python3's http.server on loopback and our stand-in of the
// external updater program: the check, the download, the unpacking, the start of the updater and
// the hand-over through shared memory, with the failures each step can meet. Runs that end in the
// program's quit (which ends every later event loop of a process) run as child jobs.
#include "childjob.h"
#include "guithreadwatch.h"
#include "helper.h"
#include "hostsoftwareindex.h"
#include "hostsoftwareupdater.h"
#include "httptestserver.h"
#include "settingsdefaults.h"
#include "testenv.h"
#include "updaterlink.h"
#include "zipfixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kStandIn = QStringLiteral(VARNEL_BINARY_DIR "/tools/VarnelHostSoftwareUpdater");
const QString kNewer = QStringLiteral("2999.01.01.00.00.00");
const QString kOlder = QStringLiteral("2000.01.01.00.00.00");

QString branchFolder()
{
    return Helper::instance().getSetting("Updater/RemoteBranch").toString() + "/Varnel"
            + Helper::instance().getAppCodeName() + "/RaspberryPi3/";
}

QByteArray indexOf(const QList<QPair<QString, QString>>& builds)
{
    QJsonArray entries;
    for (const auto& build : builds)
        entries.append(QJsonObject{ { "BuildDate", build.first }, { "FileName", build.second },
                                    { "ReleaseNotes", "Notes of " + build.first } });
    return QJsonDocument(entries).toJson();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An update zip as a build brings it: the stand-in in bin/ with its executable bit.
QByteArray updateZip(const QString& folder, bool withProgram = true)
{
    const QString path = folder + "/update.zip";
    QList<QPair<QString, QByteArray>> entries{ { "lib/readme.txt", "the new build" } };
    if (withProgram)
        entries.append({ "bin/VarnelHostSoftwareUpdater", fileBytes(kStandIn) });
    if (!writeZip(path, entries, { "bin/VarnelHostSoftwareUpdater" }))
        return QByteArray();
    return fileBytes(path);
}

// The updater as the core makes it: a front with its worker, "UpdaterThread" started.
struct Updater
{
    explicit Updater(int connectTimeoutMs = HostSoftwareUpdater::ConnectTimeoutMs)
        : front(nullptr, &ownHelper(), connectTimeoutMs)
    {
        front.startInThread(&thread, QStringLiteral("UpdaterThread"));
        QObject::connect(&front, &HostSoftwareUpdater::updaterStateChanged, &front,
                         [this] { states << front.updaterState(); });
    }
    // True once the states since the mark (a count of states) end with the path, in its order.
    bool reached(int mark, const QList<int>& path) const
    {
        const QList<int> since = states.mid(mark);
        return since.size() >= path.size() && since.mid(since.size() - path.size()) == path;
    }
    // The test's own helper, in the program's settings scope.
    Helper& ownHelper()
    {
        helper.setSettingsScope("Varnel", "Varnel");
        return helper;
    }
    ~Updater()
    {
        thread.quit();
        thread.wait(30000);
    }
    void start() { thread.start(); }

    Helper helper;
    QThread thread;
    HostSoftwareUpdater front;
    // The states the front went through, in order: the worker's requests are answered in its
    // thread, so a test waits for the states a request leads to.
    QList<int> states;
};

void useServer(const HttpTestServer& server, bool autoUpdate)
{
    Helper& helper = Helper::instance();
    helper.setSetting("Updater/HostSoftwareUrl", server.url());
    helper.setSetting("Updater/AutoUpdateToLatestVersion", autoUpdate);
    helper.setSetting("Updater/UpdaterActive", true);
}

// Child jobs. The parent has written the settings; the environment names the mode and report.
int runUntilQuit(bool autoUpdate)
{
    qputenv("VARNEL_UPDATER_HOST_PID", QByteArray::number(qint64(::getpid())));
    Updater updater(60000);
    if (!autoUpdate) {
        // The user's clicks: download when offered, install when ready.
        QObject::connect(&updater.front, &HostSoftwareUpdater::updaterStateChanged, &updater.front, [&] {
            if (updater.front.updaterState() == HostSoftwareUpdater::WaitingToDownload)
                QTimer::singleShot(0, &updater.front, &HostSoftwareUpdater::startDownloadUpdate);
            else if (updater.front.updaterState() == HostSoftwareUpdater::WaitingStartUpdate)
                QTimer::singleShot(0, &updater.front, &HostSoftwareUpdater::launchUpdate);
        });
    }
    QTimer::singleShot(60000, [] { QCoreApplication::exit(3); });
    updater.start();
    return QCoreApplication::exec();
}

const QMap<QString, ChildJob::Job> kJobs{ { "autoUpdate", [] { return runUntilQuit(true); } },
                                         { "clickedUpdate", [] { return runUntilQuit(false); } } };

} // namespace

class TestHostSoftwareUpdater : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void handOverRunsToQuit_data();
    void handOverRunsToQuit();
    void indexEdgeCases_data();
    void indexEdgeCases();
    void secondCheckKeepsTheFlag_data();
    void secondCheckKeepsTheFlag();
    void busyWhileDownloading();
    void checkLeavesGuiThreadFree();
    void failedDownloadsCanBeRetried();
    void badUpdatesReturnToDownload_data();
    void badUpdatesReturnToDownload();
    void updaterThatNeverConnects();
    void onlyHttpsOffTheLoopback_data();
    void onlyHttpsOffTheLoopback();
    void withoutSessionNothingHappens();
    void updaterOffAsksNothing();
    void updaterToHostBytes_data();
    void updaterToHostBytes();
    void bigIndexDocument();

private:
    // Serves the index of the builds and, under the newer build's name, the zip.
    void serve(HttpTestServer& server, const QByteArray& index, const QByteArray& zip = QByteArray());
    void waitForState(HostSoftwareUpdater& updater, int state, int timeoutMs = 30000);

    TestEnv m_env;
    QString m_tmp;
};

void TestHostSoftwareUpdater::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\ndefault.debug=false"));
    QVERIFY(m_env.isValid());
    // Shared-memory keys derive from files in the temporary folder: this test's own.
    m_tmp = m_env.home() + "/tmp";
    QVERIFY(QDir().mkpath(m_tmp));
    qputenv("TMPDIR", m_tmp.toUtf8());
    QVERIFY2(QFileInfo(kStandIn).isExecutable(), qPrintable(kStandIn));
}

void TestHostSoftwareUpdater::init()
{
    // The updater's settings as the ORVIK edition's defaults give them.
    Helper& helper = Helper::instance();
    helper.setSetting("selectedApp", 0);
    QSettings(QSettings::IniFormat, QSettings::UserScope, helper.organisationName(), helper.applicationName())
            .remove("Updater");
    SettingsDefaults::setDefaultSettings(helper, helper.getAppCodeName());
    qputenv("VARNEL_UPDATER_MODE", "normal");
    qputenv("VARNEL_UPDATER_REPORT", (m_tmp + "/report.json").toUtf8());
    QFile::remove(m_tmp + "/report.json");
}

void TestHostSoftwareUpdater::cleanup()
{
    QDir(Helper::instance().getTempPath()).removeRecursively();
    QDir(Helper::instance().getHostSoftwarePath()).removeRecursively();
}

void TestHostSoftwareUpdater::serve(HttpTestServer& server, const QByteArray& index, const QByteArray& zip)
{
    QVERIFY(server.isRunning());
    QVERIFY(server.put(branchFolder() + "index.json", index));
    if (!zip.isNull())
        QVERIFY(server.put(branchFolder() + "Varnel_new.zip", zip));
}

void TestHostSoftwareUpdater::waitForState(HostSoftwareUpdater& updater, int state, int timeoutMs)
{
    QTRY_COMPARE_WITH_TIMEOUT(updater.updaterState(), state, timeoutMs);
}

void TestHostSoftwareUpdater::handOverRunsToQuit_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("auto update") << "autoUpdate" << QByteArray("normal");
    QTest::newRow("the user's clicks") << "clickedUpdate" << QByteArray("normal");
    QTest::newRow("connected and may quit at once") << "autoUpdate" << QByteArray("quit-at-once");
}

void TestHostSoftwareUpdater::handOverRunsToQuit()
{
    QFETCH(QString, job);
    QFETCH(QByteArray, mode);
    HttpTestServer server;
    serve(server, indexOf({ { kOlder, "Varnel_old.zip" }, { kNewer, "Varnel_new.zip" } }), updateZip(m_tmp));
    useServer(server, job == "autoUpdate");
    qputenv("VARNEL_UPDATER_MODE", mode);
    const QString stale = Helper::instance().getTempPath() + "/bin/from-an-earlier-update";
    QVERIFY(QDir().mkpath(QFileInfo(stale).path()));
    QVERIFY(QFile(stale).open(QIODevice::WriteOnly));
    QCOMPARE(ChildJob::run(job), 0);
    QVERIFY(!QFile::exists(stale));
    QCOMPARE(server.requestLines(),
             (QStringList{ "GET /" + branchFolder() + "index.json HTTP/1.1",
                           "GET /" + branchFolder() + "Varnel_new.zip HTTP/1.1" }));
    if (mode == "quit-at-once")
        return; // the stand-in may not have read the paths before the host went
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_tmp + "/report.json"), 30000);
    const QJsonObject report = QJsonDocument::fromJson(fileBytes(m_tmp + "/report.json")).object();
    QCOMPARE(report.value("0").toString(), Helper::instance().getTempPath());
    QCOMPARE(report.value("1").toString(), QCoreApplication::applicationDirPath());
    QCOMPARE(report.value("4").toBool(), true);
    QCOMPARE(report.value("5").toString(), QCoreApplication::applicationFilePath());
    // unzip kept the program's executable bit.
    QVERIFY(QFileInfo(Helper::instance().getTempPath() + "/bin/VarnelHostSoftwareUpdater").isExecutable());
}

void TestHostSoftwareUpdater::indexEdgeCases_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<bool>("outdated");
    QTest::addColumn<QString>("newest");
    QTest::addColumn<int>("state");
    const QString own = Helper::instance().buildDateHostSoftware();
    QTest::newRow("equal build date") << indexOf({ { own, "same.zip" } }) << false << QString() << int(HostSoftwareUpdater::Idle);
    QTest::newRow("older only") << indexOf({ { kOlder, "old.zip" } }) << false << QString() << int(HostSoftwareUpdater::Idle);
    QTest::newRow("newer, then older") << indexOf({ { kNewer, "new.zip" }, { kOlder, "old.zip" } }) << false << kNewer
                                       << int(HostSoftwareUpdater::Idle);
    QTest::newRow("older, then newer") << indexOf({ { kOlder, "old.zip" }, { kNewer, "new.zip" } }) << true << kNewer
                                       << int(HostSoftwareUpdater::WaitingToDownload);
}

void TestHostSoftwareUpdater::indexEdgeCases()
{
    QFETCH(QByteArray, index);
    QFETCH(bool, outdated);
    QFETCH(QString, newest);
    QFETCH(int, state);
    HttpTestServer server;
    serve(server, index);
    useServer(server, false);
    Updater updater;
    QSignalSpy versions(&updater.front, &HostSoftwareUpdater::softwareVersionsChanged);
    updater.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.requestLines().size(), 1, 30000);
    waitForState(updater.front, state);
    QCOMPARE(updater.front.isOutdated(), outdated);
    QCOMPARE(updater.front.newestBuild(), newest);
    QCOMPARE(versions.isEmpty(), newest.isEmpty());
    QCOMPARE(updater.front.getSoftwareVersions(), QJsonDocument::fromJson(index).array());
    QCOMPARE(updater.front.remoteBase(), server.url() + "release_ORVIK/VarnelORVIK/RaspberryPi3");
}

void TestHostSoftwareUpdater::secondCheckKeepsTheFlag_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<bool>("versionsKept");
    QTest::newRow("an empty array") << QByteArray("[]") << false;
    QTest::newRow("not JSON") << QByteArray("<html>") << true;
    QTest::newRow("an object") << QByteArray("{\"BuildDate\":\"2999.01.01.00.00.00\",\"FileName\":\"x.zip\"}") << true;
}

void TestHostSoftwareUpdater::secondCheckKeepsTheFlag()
{
    QFETCH(QByteArray, index);
    QFETCH(bool, versionsKept);
    HttpTestServer server;
    const QByteArray first = indexOf({ { kOlder, "old.zip" }, { kNewer, "new.zip" } });
    serve(server, first);
    useServer(server, false);
    Updater updater;
    updater.start();
    waitForState(updater.front, HostSoftwareUpdater::WaitingToDownload);
    QVERIFY(updater.front.isOutdated());
    QVERIFY(server.put(branchFolder() + "index.json", index));
    const int mark = updater.states.size();
    updater.front.checkForUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(updater.reached(mark, { HostSoftwareUpdater::CheckingForUpdate, HostSoftwareUpdater::Idle }),
                             30000);
    QCOMPARE(server.requestLines().size(), 2);
    QVERIFY(updater.front.isOutdated());
    QCOMPARE(updater.front.newestBuild(), kNewer);
    QCOMPARE(updater.front.getSoftwareVersions(),
             versionsKept ? QJsonDocument::fromJson(first).array() : QJsonArray());
}

void TestHostSoftwareUpdater::busyWhileDownloading()
{
    HttpTestServer server;
    QByteArray bigZip(32 * 1024 * 1024, 'z');
    serve(server, indexOf({ { kNewer, "Varnel_new.zip" } }), bigZip);
    useServer(server, false);
    Updater updater;
    updater.start();
    waitForState(updater.front, HostSoftwareUpdater::WaitingToDownload);
    const int mark = updater.states.size();
    // The check reaches the worker right after the download's start, while the zip is on its way.
    updater.front.startDownloadUpdate();
    updater.front.checkForUpdate();
    // Not a zip at all: back to the download, and the check that was refused asked nothing.
    QTRY_VERIFY_WITH_TIMEOUT(updater.reached(mark, { HostSoftwareUpdater::WaitingToDownload }), 60000);
    QCOMPARE(updater.states.mid(mark),
             (QList<int> { HostSoftwareUpdater::Downloading, HostSoftwareUpdater::Extracting,
                           HostSoftwareUpdater::WaitingToDownload }));
    QCOMPARE(server.requestLines().filter("index.json").size(), 1);
}

void TestHostSoftwareUpdater::checkLeavesGuiThreadFree()
{
    // The index takes seconds to come, and is no list of builds: the check ends idle.
    HttpTestServer server(HttpTestServer::Faulty);
    QVERIFY(server.isRunning());
    useServer(server, false);
    Helper::instance().setSetting("Updater/HostSoftwareUrl", server.url() + "slow/");
    GuiThreadWatch watch;
    Updater updater;
    QList<int> states;
    connect(&updater.front, &HostSoftwareUpdater::updaterStateChanged, this,
            [&] { states << updater.front.updaterState(); });
    updater.start();
    QVERIFY(watch.waitUntil([&] { return states.size() >= 2; }));
    QCOMPARE(states, (QList<int> { HostSoftwareUpdater::CheckingForUpdate, HostSoftwareUpdater::Idle }));
    QVERIFY(!updater.front.isOutdated());
    QVERIFY2(watch.ticks() > 10, QByteArray::number(watch.ticks()));
    QVERIFY2(watch.longestGapMs() < 2000, QByteArray::number(watch.longestGapMs()));
    QVERIFY(watch.neverNested());
}

void TestHostSoftwareUpdater::failedDownloadsCanBeRetried()
{
    HttpTestServer server;
    QVERIFY(server.isRunning());
    useServer(server, false);
    Updater updater;
    updater.start();
    // No index on the server: 404, back to Idle, and the next check runs.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestLines().size(), 1, 30000);
    waitForState(updater.front, HostSoftwareUpdater::Idle);
    serve(server, indexOf({ { kNewer, "Varnel_new.zip" } }));
    updater.front.checkForUpdate();
    waitForState(updater.front, HostSoftwareUpdater::WaitingToDownload);
    // No zip: 404, back to WaitingToDownload; a second try runs.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int mark = updater.states.size();
        updater.front.startDownloadUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(
                updater.reached(mark, { HostSoftwareUpdater::Downloading, HostSoftwareUpdater::WaitingToDownload }),
                30000);
    }
    QCOMPARE(server.requestLines().filter("Varnel_new.zip").size(), 2);
}

void TestHostSoftwareUpdater::badUpdatesReturnToDownload_data()
{
    QTest::addColumn<QByteArray>("zip");
    QByteArray corrupt = updateZip(m_tmp);
    corrupt.truncate(corrupt.size() / 2);
    QTest::newRow("a corrupt zip") << corrupt;
    QTest::newRow("no updater program in it") << updateZip(m_tmp, false);
}

void TestHostSoftwareUpdater::badUpdatesReturnToDownload()
{
    QFETCH(QByteArray, zip);
    HttpTestServer server;
    serve(server, indexOf({ { kNewer, "Varnel_new.zip" } }), zip);
    useServer(server, false);
    Updater updater;
    QList<int> states;
    connect(&updater.front, &HostSoftwareUpdater::updaterStateChanged, this,
            [&] { states.append(updater.front.updaterState()); });
    updater.start();
    waitForState(updater.front, HostSoftwareUpdater::WaitingToDownload);
    updater.front.startDownloadUpdate();
    const QList<int> unpackedInVain { HostSoftwareUpdater::Extracting, HostSoftwareUpdater::WaitingToDownload };
    QTRY_COMPARE_WITH_TIMEOUT(states.mid(states.size() - 2), unpackedInVain, 30000);
    QVERIFY(!states.contains(HostSoftwareUpdater::WaitingStartUpdate));
}

void TestHostSoftwareUpdater::updaterThatNeverConnects()
{
    qputenv("VARNEL_UPDATER_MODE", "never-connect");
    qputenv("VARNEL_UPDATER_HOST_PID", QByteArray::number(qint64(::getpid())));
    HttpTestServer server;
    serve(server, indexOf({ { kNewer, "Varnel_new.zip" } }), updateZip(m_tmp));
    useServer(server, false);
    Updater updater(2500);
    updater.start();
    waitForState(updater.front, HostSoftwareUpdater::WaitingToDownload);
    updater.front.startDownloadUpdate();
    waitForState(updater.front, HostSoftwareUpdater::WaitingStartUpdate);
    const int mark = updater.states.size();
    updater.front.launchUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(updater.reached(mark, { HostSoftwareUpdater::StartingUpdater,
                                                     HostSoftwareUpdater::WaitingToConnect,
                                                     HostSoftwareUpdater::WaitingStartUpdate }),
                             30000);
    // The program is gone with this test: the stand-in waits for it.
    qputenv("VARNEL_UPDATER_HOST_PID", "0");
}

void TestHostSoftwareUpdater::onlyHttpsOffTheLoopback_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain HTTP by name") << "http://updates.example/" << true;
    QTest::newRow("plain HTTP by address") << "http://192.0.2.7:8080/" << true;
    QTest::newRow("plain HTTP, loopback-like name") << "http://127.0.0.1.example/" << true;
    QTest::newRow("local file") << "file:///tmp/" << true;
    QTest::newRow("HTTPS") << "https://updates.example/" << false;
}

// The test server stands in as the proxy for every address: what the updater asks for reaches
// it, so a refused address must leave it without a request. An update is started unchecked, so
// only an authenticated server may offer one.
void TestHostSoftwareUpdater::onlyHttpsOffTheLoopback()
{
    QFETCH(QString, base);
    QFETCH(bool, refused);
    HttpTestServer server;
    QVERIFY(server.isRunning());
    Helper::instance().setSetting("Updater/HostSoftwareUrl", base);
    Helper::instance().setSetting("Updater/AutoUpdateToLatestVersion", true);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", server.port()));
    const auto noProxy = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });
    Updater updater;
    QSignalSpy refusal(&updater.front, &HostSoftwareUpdater::refusalChanged);
    updater.start();
    if (refused) {
        QTRY_VERIFY_WITH_TIMEOUT(updater.reached(0, { HostSoftwareUpdater::CheckingForUpdate, HostSoftwareUpdater::Idle }),
                                 30000);
        QCOMPARE(refusal.size(), 1);
        QVERIFY2(updater.front.refusal().startsWith("Updates are only fetched over HTTPS; the update server "),
                 qPrintable(updater.front.refusal()));
        // A check asked for by the user is refused as well.
        const int mark = updater.states.size();
        updater.front.checkForUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(
                updater.reached(mark, { HostSoftwareUpdater::CheckingForUpdate, HostSoftwareUpdater::Idle }), 30000);
        QCOMPARE(server.requestLines(), QStringList());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestLines().isEmpty(), 30000);
        QVERIFY2(server.requestLines().first().startsWith("CONNECT updates.example:443 "),
                 qPrintable(server.requestLines().join('\n')));
        QCOMPARE(updater.front.refusal(), QString());
    }
}

void TestHostSoftwareUpdater::withoutSessionNothingHappens()
{
    HttpTestServer server;
    serve(server, indexOf({ { kNewer, "Varnel_new.zip" } }), updateZip(m_tmp));
    useServer(server, true);
    // A file in the working folder, which removing "" would take away.
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    QVERIFY(QFile(work.filePath("keep")).open(QIODevice::WriteOnly));
    Helper::instance().setSetting("selectedSession", 5); // no such session
    QVERIFY(Helper::instance().getBasePath().isEmpty());
    {
        // Init's check and the user's check are both refused.
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no storage session selected"));
        Updater updater;
        // Counted here, not in the thread that emits it (a spy would count there).
        int started = 0;
        connect(&updater.thread, &QThread::started, this, [&started] { ++started; }, Qt::QueuedConnection);
        updater.start();
        // Init() runs in the thread as it starts, before the requests below reach it.
        QTRY_COMPARE_WITH_TIMEOUT(started, 1, 30000);
        QCoreApplication::processEvents();
        const int mark = updater.states.size();
        updater.front.checkForUpdate();
        updater.front.startDownloadUpdate();
        // The check goes back to idle at once; the download that follows it is not asked for.
        QTRY_VERIFY_WITH_TIMEOUT(updater.reached(mark, { HostSoftwareUpdater::Idle }), 30000);
        QCOMPARE(updater.states.mid(mark), QList<int> { HostSoftwareUpdater::Idle });
    }
    Helper::instance().setSetting("selectedSession", 0);
    QVERIFY(QDir::setCurrent(before));
    QVERIFY(QFile::exists(work.filePath("keep")));
    QVERIFY(server.requestLines().isEmpty());
}

void TestHostSoftwareUpdater::updaterOffAsksNothing()
{
    HttpTestServer server;
    serve(server, indexOf({ { kNewer, "Varnel_new.zip" } }));
    useServer(server, false);
    Helper::instance().setSetting("Updater/UpdaterActive", false);
    // As the core does: the thread is made and named, started only when the updater is active.
    Updater updater;
    if (Helper::instance().getSetting("Updater/UpdaterActive").toBool())
        updater.start();
    QCoreApplication::processEvents();
    QVERIFY(!updater.thread.isRunning());
    QCOMPARE(updater.thread.objectName(), QStringLiteral("UpdaterThread"));
    QVERIFY(server.requestLines().isEmpty());
    updater.front.checkForUpdate(); // before Init: nothing
    QCOMPARE(updater.front.updaterState(), int(HostSoftwareUpdater::Idle));
}

void TestHostSoftwareUpdater::updaterToHostBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("mayQuit");
    const QByteArray whole = UpdaterLink::encode({ { 2, true }, { 3, true } });
    QTest::newRow("both keys") << whole << true << true;
    QTest::newRow("connected only, zeros after") << UpdaterLink::encode({ { 2, true } }) + QByteArray(64, '\0') << true
                                                 << false;
    QTest::newRow("truncated map") << whole.left(whole.size() - 3) << false << false;
    QByteArray noise(4096, '\0');
    QRandomGenerator random(67);
    for (char& c : noise)
        c = char(random.bounded(256));
    QTest::newRow("random bytes") << noise << false << false;
    QTest::newRow("a huge count") << QByteArray::fromHex("7fffffff0001") << false << false;
}

void TestHostSoftwareUpdater::updaterToHostBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, connected);
    QFETCH(bool, mayQuit);
    const UpdaterLink::Map map = UpdaterLink::decode(bytes);
    QCOMPARE(map.value(UpdaterLink::Connected).toBool(), connected);
    QCOMPARE(map.value(UpdaterLink::MayQuit).toBool(), mayQuit);
    // The form of Qt 5.12: a bool is its type id 1, a null flag and one byte.
    QCOMPARE(UpdaterLink::encode({ { 2, true } }).toHex(), QByteArray("000000010002000000010001"));
}

void TestHostSoftwareUpdater::bigIndexDocument()
{
    QByteArray document = "[";
    while (document.size() < 10 * 1024 * 1024)
        document += "{\"BuildDate\":\"2001.01.01.00.00.00\",\"FileName\":\"a.zip\",\"ReleaseNotes\":\"x\"},";
    document += "{\"BuildDate\":\"2999.01.01.00.00.00\",\"FileName\":\"last.zip\"}]";
    QJsonArray entries;
    QVERIFY(HostSoftwareIndex::parse(document, &entries));
    const QVector<HostSoftwareIndex::Entry> compared = HostSoftwareIndex::compare(entries, "2026.01.01.00.00.00");
    QCOMPARE(compared.size(), entries.size());
    QVERIFY(compared.last().newer);
    QCOMPARE(compared.last().fileName, QStringLiteral("last.zip"));
}

VN_TEST_MAIN_WITH_JOBS(TestHostSoftwareUpdater, kJobs)
#include "tst_hostsoftwareupdater.moc"
