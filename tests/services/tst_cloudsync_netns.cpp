// The cloud synchronisation against lighttpd with mod_webdav on port 80 of the program's own network
// namespace: whole runs over kits, sensor records and measurements, what a second run leaves alone,
// downloads that replace local data only when whole, refusals of the store, and the ping; a proxy
// in front of the store holds answers back past the transfer limit and refuses logins mid-run.
// ctest-timeout: 900
#include "cloudsyncmeta.h"
#include "cloudsyncmodels.h"
#include "cloudsyncobject.h"
#include "cloudsyncworker.h"
#include "devicemanager.h"
#include "fakeprograms.h"
#include "folderentries.h"
#include "helper.h"
#include "kitmodel.h"
#include "logcapture.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementuse.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "orvikkit.h"
#include "statusmeasurement.h"
#include "storeproxy.h"
#include "testenv.h"
#include "webdavclient.h"
#include "webdavtestserver.h"
#include "zipfixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// An upper bound for waits, not a delay: they return as soon as their condition holds.
constexpr int kWaitMs = 60000;
// The transfer limit of the tests that hold the store's answers back.
constexpr int kShortTransferMs = 2000;
// The folder at the top of the store that holds Kits, Devices and Data.
const QString kSession = QStringLiteral("Storage");

// A file that cannot be opened gives "<missing>", so it never compares equal to an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the folders above the file and returns true only if every byte was taken. The file is
// closed on return, so the server or the worker can read it right away.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every file below folder with its content, by relative path.
QMap<QString, QByteArray> tree(const QString& folder)
{
    // A map sorted by path, so two trees compare equal whatever order the directory iterator
    // delivers.
    QMap<QString, QByteArray> files;
    // Hidden files count too, so a leftover with a leading dot shows up in a comparison. Empty
    // folders do not appear.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), fileBytes(path));
    }
    return files;
}

// The time is kept beside the bytes because a restored file would otherwise carry the time of its
// restoration and count as just changed.
struct StoredFile
{
    QByteArray bytes;
    QDateTime modified;
};

// Every file below folder with its content and its last write, by relative path; CloudSync/ (the
// staging folders, emptied by every run) left out.
QMap<QString, StoredFile> snapshot(const QString& folder)
{
    QMap<QString, StoredFile> files;
    const QMap<QString, QByteArray> bytes = tree(folder);
    for (auto it = bytes.cbegin(); it != bytes.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("CloudSync/")))
            files.insert(it.key(), StoredFile { it.value(), QFileInfo(folder + '/' + it.key()).lastModified() });
    }
    return files;
}

// The folder as the snapshot has it, last writes included.
bool restore(const QString& folder, const QMap<QString, StoredFile>& files)
{
    const QDir dir(folder);
    // Everything at the top level goes first, apart from CloudSync. A file that a run added would
    // survive if the saved ones were merely written over it.
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QFileInfo info(dir.filePath(name));
        if (name != QLatin1String("CloudSync") && !(info.isDir() ? QDir(info.filePath()).removeRecursively() : QFile::remove(info.filePath())))
            return false;
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QDir().mkpath(QFileInfo(dir.filePath(it.key())).absolutePath());
        QFile file(dir.filePath(it.key()));
        // Written out before the time is set: a write still buffered would set it to now at close.
        if (!file.open(QIODevice::WriteOnly) || file.write(it->bytes) != it->bytes.size() || !file.flush()
            || !file.setFileTime(it->modified, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

// Drops the times, which differ between two runs, so that snapshots can be compared by content
// alone.
QMap<QString, QByteArray> contents(const QMap<QString, StoredFile>& files)
{
    QMap<QString, QByteArray> bytes;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        bytes.insert(it.key(), it->bytes);
    return bytes;
}

// The models of the program and a worker on them, in this thread.
struct SyncRig
{
    // Kits and devices need each other. The kits are made first without a device manager, the
    // devices get the kits, and setDeviceManager() closes the circle.
    explicit SyncRig(Helper& helper)
        : kits(nullptr, &measurements)
        , devices(&measurements, nullptr, &kits)
        , models(&measurements, &devices, &kits)
        , worker(&models, helper, &notifications)
    {
        kits.setDeviceManager(&devices);
    }

    // Members are built in this order and destroyed in reverse. The measurements come first
    // because the others are given their address. The worker comes last, so it is gone before the
    // models and the hub it works on.
    MeasurementController measurements;
    KitModel kits;
    DeviceManager devices;
    NotificationHub notifications;
    CloudSyncModels models;
    CloudSyncWorker worker;
};

}

// Most tests take the same path: start a store, add local objects, bring the worker online, let
// one run pass, change one side and run again. They then compare files on disk, the store's folder
// or its access log. init() gives each test a new environment, and cleanup() frees port 80 for the
// next one.
class TestCloudSync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void stateTexts_data();
    void stateTexts();
    void bareNames_data();
    void bareNames();
    void metadata_data();
    void metadata();
    void ping();
    void firstAndSecondRun();
    void editedKitIsUploadedAfterRestart();
    void storeCopyComesBackOrWins();
    void stateBeforeTime();
    void climbingZipEntryFailsItem();
    void zipWithAnotherObjectsEntriesFailsItem_data();
    void zipWithAnotherObjectsEntriesFailsItem();
    void measurementInUseIsReplacedOnlyOnTheNextRun();
    void lockedFileFailsItem();
    void storeCopyOfUnknownStateIsKept();
    void measurementInUseOutlivesTheReload();
    void readOnlyStore();
    void wrongPassword();
    void remoteNamesThatAreNoFileNames();
    void unfinishedListingUploadsNothing_data();
    void unfinishedListingUploadsNothing();
    void loginRefusedMidRun();
    void oversizedMetadataLeavesNothing();
    void oversizedZipFailsAtItsBound_data();
    void oversizedZipFailsAtItsBound();
    void zipBoundsFitTheFreeSpace_data();
    void zipBoundsFitTheFreeSpace();
    void listingWithoutSizes_data();
    void listingWithoutSizes();
    void refusedZipTellsItsReason_data();
    void refusedZipTellsItsReason();
    void recordOnlyStoreCopyKeepsLocalData();
    void itemInStepOnceItsCopyIsListed_data();
    void itemInStepOnceItsCopyIsListed();
    void timedOutListingsLoseNothing();

private:
    // Makes the store's copy of the item one second newer, so that the next run downloads it.
    void makeStoreCopyNewer(const QString& category, quint64 id);
    void configure(const WebdavTestServer& server, const QString& password = QString());
    // The store on port 80 with these options, the settings that reach it and a rig of models.
    bool startStore(WebdavTestServer::Options options = WebdavTestServer::Options());
    // The store behind a proxy on port 80 that plays the faults its decide function names.
    bool startProxiedStore(StoreProxy::Decide decide);
    // Starts the worker and waits until it counts the store as online.
    bool bringOnline(SyncRig* rig);
    // One run to its end; false when it did not end. With twice, a second autoSync comes while
    // the run is active, which must not start another.
    bool runOnce(SyncRig* rig, int* categoryChanges = nullptr, bool twice = false);
    // A kit of the ORVIK edition, the one the settings select.
    Kit* addKit(SyncRig* rig, quint64 id, const QString& name);
    Measurement* addMeasurement(SyncRig* rig, quint64 id, const QByteArray& chunk, quint8 status = 0);
    // Ends in a slash, so file names can be appended directly.
    QString dataPath() const { return m_env->storageRoot() + QStringLiteral("Data/"); }

    // cleanup() resets these from the last to the first: the rig talks to the proxy or server and
    // works on files of the environment.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<WebdavTestServer> m_server;
    std::unique_ptr<StoreProxy> m_proxy;
    std::unique_ptr<SyncRig> m_rig;
};

void TestCloudSync::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
}

// Runs before each row of a data table too, so no row sees files or settings of another.
void TestCloudSync::init()
{
    m_env = std::make_unique<TestEnv>();
    // Selects the edition that the kits made by addKit() belong to.
    Helper::instance().setSetting(QStringLiteral("selectedApp"), 0);
}

// The order matters: the worker goes before the servers it talks to, and the environment with its
// folders goes last.
void TestCloudSync::cleanup()
{
    m_rig.reset();
    m_proxy.reset();
    m_server.reset();
    // Carries out the deleteLater() calls still pending from the rig. No event loop runs at this
    // point, and the objects should go while the environment still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_env.reset();
}

// An empty password stands for the server's own; wrongPassword() passes another one. The address
// carries no port, which is why the store or its proxy has to listen on port 80.
void TestCloudSync::configure(const WebdavTestServer& server, const QString& password)
{
    Helper& helper = Helper::instance();
    helper.setSetting(QStringLiteral("CloudSync/Enabled"), true);
    helper.setSetting(QStringLiteral("CloudSync/UseHTTPS"), false);
    helper.setSetting(QStringLiteral("CloudSync/AddressFTP"), QStringLiteral("127.0.0.1"));
    helper.setSetting(QStringLiteral("CloudSync/User"), server.user());
    helper.setSetting(QStringLiteral("CloudSync/Password"), password.isEmpty() ? server.password() : password, true);
}

// Returns false when the server does not come up, so callers wrap it in QVERIFY. The settings are
// written before the rig is built, so the worker finds them from its start.
bool TestCloudSync::startStore(WebdavTestServer::Options options)
{
    // Overrides whatever port the caller's options hold.
    options.port = 80;
    m_server = std::make_unique<WebdavTestServer>(options);
    if (!m_server->isRunning())
        return false;
    configure(*m_server);
    m_rig = std::make_unique<SyncRig>(m_env->helper());
    return true;
}

// The store keeps the port its default options give it and the proxy takes port 80, so the worker
// reaches the store through the proxy without knowing it. User and password are still the store's.
bool TestCloudSync::startProxiedStore(StoreProxy::Decide decide)
{
    m_server = std::make_unique<WebdavTestServer>();
    if (!m_server->isRunning())
        return false;
    m_proxy = std::make_unique<StoreProxy>(80, m_server->port());
    if (!m_proxy->isListening())
        return false;
    m_proxy->setDecide(std::move(decide));
    configure(*m_server);
    m_rig = std::make_unique<SyncRig>(m_env->helper());
    return true;
}

// Polls the state instead of waiting for the signal, which would be missed if it had come already.
// The worker lives in this thread, so qWait() has to run the event loop for it to make progress.
bool TestCloudSync::bringOnline(SyncRig* rig)
{
    rig->worker.init();
    rig->worker.setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    while (!rig->worker.isOnline() && clock.elapsed() < kWaitMs)
        QTest::qWait(20);
    return rig->worker.isOnline();
}

bool TestCloudSync::runOnce(SyncRig* rig, int* categoryChanges, bool twice)
{
    // Both spies are set up before the run starts, so that no early signal is lost.
    QSignalSpy complete(&rig->worker, &CloudSyncWorker::syncComplete);
    QSignalSpy categories(&rig->worker, &CloudSyncWorker::categoryChanged);
    rig->worker.autoSync();
    // The state leaves idle within autoSync() when a run starts. Still idle means that none did,
    // and waiting for its end would take the full minute.
    if (rig->worker.state() == CloudSyncWorker::CLOUD_IDLE)
        return false;
    if (twice) {
        // Gives the run a moment to get under way, so the second call meets an active run.
        QTest::qWait(50);
        rig->worker.autoSync();
    }
    if (!complete.wait(kWaitMs))
        return false;
    if (categoryChanges)
        *categoryChanges = categories.size();
    // The reloads the run asked for, and the items it let go.
    QTest::qWait(200);
    // Checked after the settling time: a second run set off by the extra autoSync() would show as
    // another completion or as a state that is not idle.
    return complete.size() == 1 && rig->worker.state() == CloudSyncWorker::CLOUD_IDLE;
}

// Attribute 1 holds the name. The kit is saved at once, so its file is on disk before a run looks
// for it.
Kit* TestCloudSync::addKit(SyncRig* rig, quint64 id, const QString& name)
{
    auto* kit = new OrvikKit(id);
    kit->setKitAttribute(1, name);
    rig->kits.addKit(kit);
    kit->saveToDiskImmediate();
    return kit;
}

// A measurement is a record file and a folder, both named by the id in hexadecimal: 0xd1 gives
// d1.pwm and d1/tracks/chunk0.bin. The test writes the chunk itself, so its bytes are known. The
// label "walk" comes back in the failure messages that later tests look for.
Measurement* TestCloudSync::addMeasurement(SyncRig* rig, quint64 id, const QByteArray& chunk, quint8 status)
{
    auto* measurement = new StatusMeasurement(id, status);
    measurement->setLabel(QStringLiteral("walk"));
    measurement->saveToDiskImmediate();
    writeFile(dataPath() + QString::number(id, 16) + QStringLiteral("/tracks/chunk0.bin"), chunk);
    rig->measurements.addMeasurementOnHostToList(measurement);
    return measurement;
}

// The state numbers have gaps: 2 lies inside the range and 12 just beyond it, and both must give
// empty texts.
void TestCloudSync::stateTexts_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("idle") << 0 << "CLOUD_IDLE" << "Cloud idle";
    QTest::newRow("no state 2") << 2 << "" << "";
    QTest::newRow("download") << 8 << "CLOUD_DOWNLOAD_META" << "Sync: Download remote index, items left: 3";
    QTest::newRow("syncing") << 10 << "CLOUD_SYNCING" << "Sync: In progress, items left: 3";
    QTest::newRow("credentials") << 11 << "CLOUD_CREDENTIALS_WRONG" << "Error: Failed to log in, wrong credentials?";
    QTest::newRow("beyond") << 12 << "" << "";
}

// Three items are left in every row, but only the texts of states at work show the number; idle
// and the login error leave it out.
void TestCloudSync::stateTexts()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(CloudSyncWorker::stateName(state), name);
    QCOMPARE(CloudSyncWorker::stateText(state, 3), text);
}

// A bare name must not lead out of its folder on any platform, so backslashes and colons are
// refused although Linux allows them in file names.
void TestCloudSync::bareNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bare");
    QTest::newRow("id") << "1a2b.json" << true;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("slash") << "a/b.json" << false;
    QTest::newRow("backslash") << "..\\b.json" << false;
    QTest::newRow("drive") << "c:b.json" << false;
    QTest::newRow("control") << "a\nb.json" << false;
    QTest::newRow("empty") << "" << false;
}

void TestCloudSync::bareNames()
{
    QFETCH(QString, name);
    QFETCH(bool, bare);
    QCOMPARE(FolderEntries::isBareName(name), bare);
}

// All fields are strings in the metadata, numbers included. A JSON number in their place is not
// converted: the object still counts as parsed, but the field stays 0.
void TestCloudSync::metadata_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<quint64>("id");
    QTest::addColumn<quint64>("seconds");
    QTest::addColumn<int>("state");
    QTest::newRow("written by the program")
            << QByteArray("{\n    \"Id\": \"1f\",\n    \"Label\": \"k\",\n    \"LocalChangeTime\": \"1700000000\",\n"
                          "    \"State\": \"2\"\n}\n")
            << true << quint64(0x1f) << quint64(1700000000) << 2;
    QTest::newRow("numbers instead of strings") << QByteArray("{\"Id\": 31, \"LocalChangeTime\": 5, \"State\": 2}") << true
                                                << quint64(0) << quint64(0) << 0;
    // The state is kept in one byte: 258 is 256 + 2, so 2 remains. The id takes all 64 bits.
    QTest::newRow("state above a byte") << QByteArray("{\"Id\": \"ffffffffffffffff\", \"State\": \"258\"}") << true
                                        << quint64(0xffffffffffffffffULL) << quint64(0) << 2;
    // Beyond 64 bits the conversion fails and gives 0, not the largest value.
    QTest::newRow("huge number") << QByteArray("{\"LocalChangeTime\": \"99999999999999999999999\"}") << true << quint64(0)
                                 << quint64(0) << 0;
    // Text that is broken or holds no object is told apart from an object with missing fields by
    // the parsed flag.
    QTest::newRow("broken") << QByteArray("{\"Id\": \"1f\"") << false << quint64(0) << quint64(0) << 0;
    QTest::newRow("array") << QByteArray("[\"1f\"]") << false << quint64(0) << quint64(0) << 0;
}

void TestCloudSync::metadata()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, parsed);
    QFETCH(quint64, id);
    QFETCH(quint64, seconds);
    QFETCH(int, state);
    const CloudSyncMeta meta = CloudSyncMeta::parse(json);
    QCOMPARE(meta.parsed, parsed);
    QCOMPARE(meta.id, id);
    QCOMPARE(meta.changeSeconds, seconds);
    QCOMPARE(int(meta.state), state);

    const QString path = m_env->home() + QStringLiteral("/meta.json");
    QVERIFY(writeFile(path, json));
    QCOMPARE(CloudSyncMeta::read(path).id, id);
    // A file above the bound is not read.
    QVERIFY(writeFile(path, json + QByteArray(CloudSyncMeta::MaxBytes, ' ')));
    // The padding is blanks, which JSON allows, so for the rows that parse it is the size alone
    // that makes the difference.
    QVERIFY(!CloudSyncMeta::read(path).parsed);
}

// Replaces the system's ping by a script that notes its arguments, so the test controls whether
// the address answers and sees how it was asked.
void TestCloudSync::ping()
{
    // One packet, and at most two seconds of waiting for its answer.
    QCOMPARE(CloudSyncWorker::pingArguments(QStringLiteral("127.0.0.1")).join(QLatin1Char(' ')),
             QStringLiteral("-c 1 -W 2 127.0.0.1"));
    FakePrograms fakes;
    // The script appends its arguments to this file on every call.
    const QString record = m_env->home() + QStringLiteral("/ping-arguments");
    QVERIFY(fakes.add(QStringLiteral("ping"), "echo \"$@\" >> " + record.toLocal8Bit()
                                                      + "\necho '64 bytes from 127.0.0.1: icmp_seq=1 TTL=64 time=0.1 ms'"));
    Helper::instance().setSetting(QStringLiteral("CloudSync/AddressFTP"), QStringLiteral("127.0.0.1"));
    Helper::instance().setSetting(QStringLiteral("CloudSync/Enabled"), true);
    // The worker gets no models: telling whether the store is reachable does not need them.
    CloudSyncWorker worker(nullptr, m_env->helper());
    QSignalSpy online(&worker, &CloudSyncWorker::onlineChanged);
    worker.init();
    worker.setEnabled(true);
    QVERIFY(online.wait(kWaitMs));
    QVERIFY(worker.isOnline());
    // The first line is enough, as the worker may have asked more than once by now.
    QCOMPARE(fileBytes(record).split('\n').first(), QByteArray("-c 1 -W 2 127.0.0.1"));

    // Nothing on standard output: offline again.
    QVERIFY(fakes.add(QStringLiteral("ping"), "exit 1"));
    // Asks at once instead of waiting for the worker's own next check.
    worker.checkConnectivity();
    QVERIFY(online.wait(kWaitMs));
    QVERIFY(!worker.isOnline());
}

// Uploads two kits, a sensor record and a measurement, then runs again with nothing changed. The
// first run also gets a second autoSync() while it is active.
void TestCloudSync::firstAndSecondRun()
{
    WebdavTestServer::Options options;
    options.accessLog = true;
    QVERIFY(startStore(options));
    addKit(m_rig.get(), 0xa1, QStringLiteral("left"));
    addKit(m_rig.get(), 0xa2, QStringLiteral("right"));
    auto* device = new MovisorDevice(0x5151, QString());
    QVERIFY(m_rig->devices.addDevice(device));
    device->saveToDiskImmediate();
    addMeasurement(m_rig.get(), 0xbeef, "chunk bytes");
    QVERIFY(bringOnline(m_rig.get()));

    int categories = 0;
    QVERIFY(runOnce(m_rig.get(), &categories, true));
    // The run starts with Kits as its current category and changes to Devices and then to Data,
    // which makes two signals. The next one starts from Data and also has to change back to Kits,
    // hence three.
    QCOMPARE(categories, 2);
    const QString store = m_server->storeFolder() + QLatin1Char('/') + kSession;
    QCOMPARE(QDir(store + "/Kits").entryList({ "*.zip" }, QDir::Files), QStringList({ "a1.zip", "a2.zip" }));
    QCOMPARE(QDir(store + "/Devices").entryList({ "*.zip" }, QDir::Files), QStringList({ "5151.zip" }));
    QCOMPARE(QDir(store + "/Data").entryList({ "*.zip" }, QDir::Files), QStringList({ "beef.zip" }));
    for (const QString& json : { "/Kits/a1.json", "/Kits/a2.json", "/Devices/5151.json", "/Data/beef.json" }) {
        const QJsonObject object = QJsonDocument::fromJson(fileBytes(store + json)).object();
        // Exactly four fields, each a string, since the reader takes a JSON number as 0.
        QCOMPARE(object.size(), 4);
        for (const QString& key : { "Id", "LocalChangeTime", "Label", "State" })
            QVERIFY2(object.value(key).isString(), qPrintable(json + key));
        // The id inside must match the file name, both in hexadecimal without a prefix.
        QCOMPARE(object.value("Id").toString(), QFileInfo(json).baseName());
    }

    // In step: the second run, again from Kits, moves no zip.
    const int requests = m_server->accessLog().size();
    QVERIFY(runOnce(m_rig.get(), &categories));
    QCOMPARE(categories, 3);
    const QStringList second = m_server->accessLog().mid(requests);
    // An empty log would let the loop below pass without checking anything.
    QVERIFY(!second.isEmpty());
    // Listings and downloads of metadata are allowed here. An upload of any kind is not, nor is
    // the download of a zip.
    for (const QString& line : second)
        QVERIFY2(!line.startsWith(QLatin1String("PUT")) && !(line.startsWith(QLatin1String("GET")) && line.contains(".zip")),
                 qPrintable(line));
}

// Takes one kit through an edit, a restart and the loss of its local file. The access log then
// shows how often it goes up.
void TestCloudSync::editedKitIsUploadedAfterRestart()
{
    WebdavTestServer::Options options;
    options.accessLog = true;
    QVERIFY(startStore(options));
    Kit* kit = addKit(m_rig.get(), 0xc1, QStringLiteral("before"));
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    const QString storeZip = m_server->storeFolder() + "/" + kSession + "/Kits/c1.zip";
    const QByteArray first = fileBytes(storeZip);

    // Edited and saved a second later, then read again as after a restart.
    QTest::qWait(1100);
    // Looked up again, because the reload after a run makes the kit objects anew and the pointer
    // from addKit() may be gone.
    kit = m_rig->kits.getKitById(0xc1);
    QVERIFY(kit);
    kit->setKitAttribute(1, QStringLiteral("after"));
    QVERIFY(kit->saveToDiskImmediate());
    const QByteArray edited = fileBytes(m_env->storageRoot() + "Kits/c1.pwok");
    // Reads the kits from disk again. This finishes later, so the next line waits for the kit to
    // reappear.
    m_rig->kits.reloadStorables();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->kits.getKitById(0xc1), kWaitMs);

    QVERIFY(runOnce(m_rig.get()));
    QVERIFY(fileBytes(storeZip) != first);
    // An upload must leave the local file as it was.
    QCOMPARE(fileBytes(m_env->storageRoot() + "Kits/c1.pwok"), edited);

    // Gone here, it comes back from the store; unpacked now, it counts as newer and goes up once.
    QVERIFY(QFile::remove(m_env->storageRoot() + "Kits/c1.pwok"));
    m_rig->kits.reloadStorables();
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->kits.getKitById(0xc1), kWaitMs);
    // Change times count in whole seconds. The file unpacked by the next run has to fall into a
    // later second than the store's copy, or it would not count as newer.
    QTest::qWait(1100);
    QVERIFY(runOnce(m_rig.get()));
    QCOMPARE(fileBytes(m_env->storageRoot() + "Kits/c1.pwok"), edited);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->kits.getKitById(0xc1), kWaitMs);
    // Counts successful uploads of this kit's zip from the given log position on. 201 is the
    // answer for a new file and 204 for a replaced one.
    const auto kitPuts = [this](int from) {
        return m_server->accessLog().mid(from).filter(QRegularExpression("^PUT .*/Kits/c1\\.zip 20[14]$")).size();
    };
    int requests = m_server->accessLog().size();
    // The unpacked kit counts as newer here and is uploaded once. The run after that must find
    // both sides equal, or the kit would go back and forth for good.
    QVERIFY(runOnce(m_rig.get()));
    QCOMPARE(kitPuts(requests), 1);
    requests = m_server->accessLog().size();
    QVERIFY(runOnce(m_rig.get()));
    QCOMPARE(kitPuts(requests), 0);
}

// Two ways for the store's copy to reach this machine: the local data are missing, or the store's
// metadata tell a later change.
void TestCloudSync::storeCopyComesBackOrWins()
{
    QVERIFY(startStore());
    addMeasurement(m_rig.get(), 0xd1, "first chunk");
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    const QMap<QString, QByteArray> original = tree(dataPath());
    QVERIFY(original.contains("d1.pwm"));
    QVERIFY(original.contains("d1/tracks/chunk0.bin"));

    // Deleted locally: the store's copy comes back byte for byte.
    Measurement* measurement = m_rig->measurements.getMeasurement(0xd1);
    QVERIFY(measurement);
    QVERIFY(QDir(dataPath()).removeRecursively());
    m_rig->measurements.reloadStorables();
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->measurements.isLoading(), kWaitMs);
    // With nothing listed the run has to find the measurement through the store.
    QVERIFY(m_rig->measurements.getMeasurements().isEmpty());
    QVERIFY(runOnce(m_rig.get()));
    // Compares the whole data folder, so a file left over from unpacking would show as well.
    QCOMPARE(tree(dataPath()), original);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->measurements.getMeasurement(0xd1), kWaitMs);

    // A store copy one second newer with the same state byte replaces the local one whole.
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->measurements.isLoading(), kWaitMs);
    // This file is not in the store's zip. It tells whether the folder is replaced as a whole or
    // the zip merely unpacked over it.
    QVERIFY(writeFile(dataPath() + "d1/tracks/local-only.bin", "local"));
    const QString storeMeta = m_server->storeFolder() + "/" + kSession + "/Data/d1.json";
    QJsonObject meta = QJsonDocument::fromJson(fileBytes(storeMeta)).object();
    // The time is a decimal string of seconds; one more is enough to win when the states are
    // equal.
    meta.insert("LocalChangeTime", QString::number(meta.value("LocalChangeTime").toString().toULongLong() + 1));
    QVERIFY(writeFile(storeMeta, QJsonDocument(meta).toJson()));
    QVERIFY(runOnce(m_rig.get()));
    QVERIFY(!QFile::exists(dataPath() + "d1/tracks/local-only.bin"));
    QCOMPARE(tree(dataPath()), original);
}

// The state byte is compared first and the time decides only between equal states. The kit has
// state 1 in the store against 0 here and is fetched although the store's copy is 1000 s older.
// The measurement has 2 here against 1 there and goes up although the store's copy is 1000 s
// newer.
void TestCloudSync::stateBeforeTime()
{
    WebdavTestServer::Options options;
    options.accessLog = true;
    QVERIFY(startStore(options));
    addKit(m_rig.get(), 0xe1, QStringLiteral("kit"));
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    // The store's copy was saved long before, but has the higher state byte: it wins.
    const QString storeMeta = m_server->storeFolder() + "/" + kSession + "/Kits/e1.json";
    QJsonObject meta = QJsonDocument::fromJson(fileBytes(storeMeta)).object();
    meta.insert("LocalChangeTime", QString::number(meta.value("LocalChangeTime").toString().toULongLong() - 1000));
    meta.insert("State", QStringLiteral("1"));
    QVERIFY(writeFile(storeMeta, QJsonDocument(meta).toJson()));
    const int requests = m_server->accessLog().size();
    QVERIFY(runOnce(m_rig.get()));
    const QStringList second = m_server->accessLog().mid(requests);
    QVERIFY(second.filter(QRegularExpression("^GET .*/Kits/e1.zip 200$")).size() == 1);
    // No upload at all, so the store's metadata stay as the test wrote them too.
    QVERIFY(second.filter(QRegularExpression("^PUT ")).isEmpty());

    // A measurement further along here goes up, though the store's copy was saved later.
    addMeasurement(m_rig.get(), 0xe2, "chunk", Measurement::MEASUREMENT_FINISHED);
    QVERIFY(runOnce(m_rig.get()));
    const QString dataMeta = m_server->storeFolder() + "/" + kSession + "/Data/e2.json";
    meta = QJsonDocument::fromJson(fileBytes(dataMeta)).object();
    // Confirms that the finished status arrives as state 2 before the test lowers it to 1.
    QCOMPARE(meta.value("State").toString(), QStringLiteral("2"));
    meta.insert("LocalChangeTime", QString::number(meta.value("LocalChangeTime").toString().toULongLong() + 1000));
    meta.insert("State", QStringLiteral("1"));
    QVERIFY(writeFile(dataMeta, QJsonDocument(meta).toJson()));
    const int before = m_server->accessLog().size();
    QVERIFY(runOnce(m_rig.get()));
    const QStringList third = m_server->accessLog().mid(before);
    QCOMPARE(third.filter(QRegularExpression("^PUT .*/Data/e2.zip 20[14]$")).size(), 1);
    QVERIFY(third.filter(QRegularExpression("^GET .*/Data/e2.zip")).isEmpty());
    // The upload writes the metadata again, so the state the test had lowered is back at 2.
    QCOMPARE(QJsonDocument::fromJson(fileBytes(dataMeta)).object().value("State").toString(), QStringLiteral("2"));
}

// The zip holds one entry that climbs out of the folder and one that would be fine. Both must be
// refused: the zip is taken whole or not at all.
void TestCloudSync::climbingZipEntryFailsItem()
{
    QVERIFY(startStore());
    addMeasurement(m_rig.get(), 0xf1, "kept chunk");
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));

    const QString store = m_server->storeFolder() + "/" + kSession + "/Data/";
    QVERIFY(writeZip(store + "f1.zip", { { "../x", "escaped" }, { "f1.pwm", "replaced" } }));
    QJsonObject meta = QJsonDocument::fromJson(fileBytes(store + "f1.json")).object();
    meta.insert("LocalChangeTime", QString::number(meta.value("LocalChangeTime").toString().toULongLong() + 1));
    QVERIFY(writeFile(store + "f1.json", QJsonDocument(meta).toJson()));
    QVERIFY(runOnce(m_rig.get()));
    // Looks for the escaped entry both beside the data folder and inside it.
    QVERIFY(!QFile::exists(m_env->storageRoot() + "x"));
    QVERIFY(!QFile::exists(m_env->storageRoot() + "Data/x"));
    QCOMPARE(fileBytes(dataPath() + "f1/tracks/chunk0.bin"), QByteArray("kept chunk"));
    QVERIFY(fileBytes(dataPath() + "f1.pwm") != QByteArray("replaced"));
}

// Rewrites the metadata in the store's folder directly, past the server, and leaves the zip alone.
// A failing QVERIFY in here returns from this helper only; the test is marked failed, but the
// caller goes on.
void TestCloudSync::makeStoreCopyNewer(const QString& category, quint64 id)
{
    const QString storeMeta = m_server->storeFolder() + "/" + kSession + "/" + category + "/"
            + QString::number(id, 16) + ".json";
    QJsonObject meta = QJsonDocument::fromJson(fileBytes(storeMeta)).object();
    QVERIFY(!meta.isEmpty());
    meta.insert("LocalChangeTime", QString::number(meta.value("LocalChangeTime").toString().toULongLong() + 1));
    QVERIFY(writeFile(storeMeta, QJsonDocument(meta).toJson()));
}

// The zip belongs to measurement a0a. Any entry of b0b spoils it, even beside complete entries of
// its own.
void TestCloudSync::zipWithAnotherObjectsEntriesFailsItem_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("the other's record and data") << QStringList { "b0b.pwm", "b0b/tracks/chunk0.bin" };
    QTest::newRow("its own and the other's record") << QStringList { "a0a.pwm", "a0a/tracks/chunk0.bin", "b0b.pwm" };
    QTest::newRow("the other's data alone") << QStringList { "b0b/tracks/chunk0.bin" };
}

// A zip named after one measurement must not be able to change another. Neither a0a nor b0b may
// differ afterwards, and the item has to be reported as failed.
void TestCloudSync::zipWithAnotherObjectsEntriesFailsItem()
{
    QFETCH(QStringList, entries);
    QVERIFY(startStore());
    addMeasurement(m_rig.get(), 0xa0a, "chunk of a");
    addMeasurement(m_rig.get(), 0xb0b, "chunk of b");
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    const QMap<QString, QByteArray> before = tree(dataPath());
    QVERIFY(before.contains("b0b.pwm") && before.contains("a0a.pwm"));

    // The store's zip of measurement a0a holds entries of b0b.
    QList<QPair<QString, QByteArray>> zipEntries;
    // Each entry gets the same content, so one that was unpacked would change the tree.
    for (const QString& entry : qAsConst(entries))
        zipEntries.append({ entry, "forged" });
    QVERIFY(writeZip(m_server->storeFolder() + "/" + kSession + "/Data/a0a.zip", zipEntries));
    makeStoreCopyNewer("Data", 0xa0a);
    // Made after the first run, so the messages counted below come from the run under test.
    LogCapture log;
    QVERIFY(runOnce(m_rig.get()));
    QCOMPARE(tree(dataPath()), before);
    QCOMPARE(log.count("Cloud sync of walk a0a failed"), 1);
}

// While something works on a measurement, its files must not be exchanged underneath it. The
// download is put off, not dropped: once the use ends, the next run brings it in.
void TestCloudSync::measurementInUseIsReplacedOnlyOnTheNextRun()
{
    QVERIFY(startStore());
    addMeasurement(m_rig.get(), 0xa1a, "chunk");
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->measurements.isLoading(), kWaitMs);
    // The store does not have this file, so its presence tells whether the local folder has been
    // replaced.
    QVERIFY(writeFile(dataPath() + "a1a/tracks/local-only.bin", "written by the work on it"));
    makeStoreCopyNewer("Data", 0xa1a);

    // A processing run or an export works on the measurement while the store's copy comes in.
    auto use = std::make_unique<MeasurementUse>(m_rig->measurements.getMeasurement(0xa1a));
    QVERIFY(use->measurement());
    LogCapture log;
    QVERIFY(runOnce(m_rig.get()));
    QCOMPARE(fileBytes(dataPath() + "a1a/tracks/local-only.bin"), QByteArray("written by the work on it"));
    QCOMPARE(log.count("in use; it is tried again on the next run"), 1);

    // Ends the use. Nothing else changes before the next run, so the release alone lets the
    // replacement through.
    use.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->measurements.isLoading(), kWaitMs);
    QVERIFY(runOnce(m_rig.get()));
    QVERIFY(!QFile::exists(dataPath() + "a1a/tracks/local-only.bin"));
    QCOMPARE(fileBytes(dataPath() + "a1a/tracks/chunk0.bin"), QByteArray("chunk"));
}

// One item whose upload the server refuses must fail by itself, and the other kit still goes up.
void TestCloudSync::lockedFileFailsItem()
{
    QVERIFY(startStore());
    addKit(m_rig.get(), 0x71, QStringLiteral("locked"));
    addKit(m_rig.get(), 0x72, QStringLiteral("free"));
    QVERIFY(bringOnline(m_rig.get()));
    // The zip of the first kit is locked on the server before the first run.
    QVERIFY(m_server->put(kSession + "/Kits/71.zip", "old"));
    // Built by the worker's own client, so the request carries the login and address the run uses.
    QNetworkRequest request = m_rig->worker.client()->requestFor("/" + kSession + "/Kits/71.zip");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    // Asks for an exclusive write lock. WebDAV then refuses a PUT to the file that does not
    // present the lock's token.
    QNetworkReply* lock = m_rig->worker.client()->sendDavRequest(
            "LOCK", request,
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
            "</D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>");
    QTRY_VERIFY_WITH_TIMEOUT(lock->isFinished(), kWaitMs);
    // Without the lock in place the upload would succeed and the rest would prove nothing.
    QCOMPARE(lock->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    delete lock;

    QVERIFY(runOnce(m_rig.get()));
    QCOMPARE(m_server->read(kSession + "/Kits/71.zip"), QByteArray("old"));
    // No metadata may appear for a zip that did not go up, since they would announce a copy the
    // store does not hold.
    QVERIFY(!QFile::exists(m_server->storeFolder() + "/" + kSession + "/Kits/71.json"));
    QVERIFY(QFile::exists(m_server->storeFolder() + "/" + kSession + "/Kits/72.json"));
}

// Not knowing what the store holds is different from the store holding nothing. The run may fill
// gaps but must not write over a copy whose metadata it could not read.
void TestCloudSync::storeCopyOfUnknownStateIsKept()
{
    // The store refuses one metadata file and the listing of a category.
    WebdavTestServer::Options options;
    options.deniedPaths = QStringList { kSession + "/Kits/b5.json", kSession + "/Devices/" };
    QVERIFY(startStore(options));
    QVERIFY(m_server->put(kSession + "/Kits/b5.json", "{\"Id\": \"b5\", \"LocalChangeTime\": \"1\", \"State\": \"0\"}"));
    QVERIFY(m_server->put(kSession + "/Kits/b5.zip", "store copy"));
    // The folder exists, so what fails is its listing and not its absence.
    QVERIFY(QDir().mkpath(m_server->storeFolder() + "/" + kSession + "/Devices"));
    addKit(m_rig.get(), 0xb5, QStringLiteral("newer here"));
    addKit(m_rig.get(), 0xb6, QStringLiteral("only here"));
    auto* device = new MovisorDevice(0x5252, QString());
    QVERIFY(m_rig->devices.addDevice(device));
    device->saveToDiskImmediate();
    QVERIFY(bringOnline(m_rig.get()));

    QSignalSpy categories(&m_rig->worker, &CloudSyncWorker::categoryChanged);
    QSignalSpy items(&m_rig->worker, &CloudSyncWorker::itemFinished);
    // The run is expected to end in the normal way in spite of both refusals.
    QVERIFY(runOnce(m_rig.get()));
    const QString store = m_server->storeFolder() + "/" + kSession;
    // A store copy whose state is unknown is not overwritten, and the user is told so; a kit the
    // store lacks goes up.
    QCOMPARE(fileBytes(store + "/Kits/b5.zip"), QByteArray("store copy"));
    QStringList failed;
    for (const QList<QVariant>& item : qAsConst(items)) {
        // The signal carries the outcome, the item's name and the reason. The name ends in the id,
        // so the last word of "newer here (b5)" is "(b5)".
        if (item.at(0).toInt() == CloudSyncObject::FAILED)
            failed << item.at(1).toString().section(' ', -1) + ": " + item.at(2).toString();
    }
    QCOMPARE(failed, QStringList { "(b5): skipped: the store's metadata of it could not be fetched" });
    QVERIFY(QFile::exists(store + "/Kits/b6.zip"));
    // A category that cannot be listed ends the run there.
    QCOMPARE(categories.size(), 1);
    // The device stays here because its category could not be listed, and the folder for Data is
    // never made because the run ended before it.
    QVERIFY(QDir(store + "/Devices").isEmpty());
    QVERIFY(!QDir(store + "/Data").exists());
}

// The reload after a run replaces the measurement objects. One that is in use must stay alive
// until its use ends, beside the new object with the same id.
void TestCloudSync::measurementInUseOutlivesTheReload()
{
    QVERIFY(startStore());
    // Turns null when the object is destroyed, so its lifetime can be followed without touching
    // it.
    QPointer<Measurement> old = addMeasurement(m_rig.get(), 0xa7, "chunk");
    QVERIFY(bringOnline(m_rig.get()));
    // Work on the measurement (a processor run, an export) holds it across the run's reload.
    auto use = std::make_unique<MeasurementUse>(old.data());
    QVERIFY(runOnce(m_rig.get()));
    // The list has been read anew when the same id leads to a different object.
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->measurements.isLoading() && m_rig->measurements.getMeasurement(0xa7)
                                     && m_rig->measurements.getMeasurement(0xa7) != old.data(),
                             kWaitMs);
    // Time for a wrong deletion to happen before the pointer is checked.
    QTest::qWait(200);
    QVERIFY(old);
    QCOMPARE(old->getId(), quint64(0xa7));
    use.reset();
    // With the last use gone the old object is deleted, while the new one stays listed.
    QTRY_VERIFY_WITH_TIMEOUT(!old, kWaitMs);
    QVERIFY(m_rig->measurements.getMeasurement(0xa7));
}

// Two stores that cannot be written: in one the category folder cannot be created, in the other it
// exists but takes no files. The first ends the run, the second fails its items and lets the run
// go on.
void TestCloudSync::readOnlyStore()
{
    // A category folder that cannot be made: the run ends after the second try.
    {
        WebdavTestServer::Options options;
        options.accessLog = true;
        options.readOnlyFolders = QStringList { kSession + "/Kits" };
        QVERIFY(startStore(options));
        QVERIFY(QDir().mkpath(m_server->storeFolder() + "/" + kSession));
        addKit(m_rig.get(), 0x81, QStringLiteral("kit"));
        QVERIFY(bringOnline(m_rig.get()));
        QVERIFY(runOnce(m_rig.get()));
        const QStringList mkcols = m_server->accessLog().filter(QRegularExpression("^MKCOL .*/Kits 403$"));
        // Two refused attempts to create the folder: one retry and no endless loop.
        QCOMPARE(mkcols.size(), 2);
        // The rig goes before the server, and the server has to give up port 80 before the second
        // store can start on it.
        m_rig.reset();
        m_server.reset();
    }
    // An existing folder that takes no files: every upload fails and the run still ends.
    WebdavTestServer::Options options;
    options.readOnlyFolders = QStringList { kSession + "/Kits" };
    QVERIFY(startStore(options));
    QVERIFY(QDir().mkpath(m_server->storeFolder() + "/" + kSession + "/Kits"));
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    QVERIFY(QDir(m_server->storeFolder() + "/" + kSession + "/Kits").isEmpty());
    // The folder of the next category was made, so the run went past Kits.
    QVERIFY(QDir(m_server->storeFolder() + "/" + kSession + "/Devices").exists());
}

// The wrong password replaces the right one before the worker starts. The store still counts as
// online, because that depends on the address being reachable and not on the login.
void TestCloudSync::wrongPassword()
{
    QVERIFY(startStore());
    configure(*m_server, QStringLiteral("wrong"));
    QVERIFY(bringOnline(m_rig.get()));
    // Started directly and not through runOnce(), which waits for a completion that a refused
    // login does not send.
    m_rig->worker.autoSync();
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->worker.getStateString(), QStringLiteral("Error: Failed to log in, wrong credentials?"),
                              kWaitMs);
    // Corrected, the next run completes.
    configure(*m_server);
    m_rig->worker.checkStart();
    QVERIFY(runOnce(m_rig.get()));
    QCOMPARE(m_rig->worker.getStateString(), QStringLiteral("Cloud idle"));
}

// Puts files into the store whose names are legal on Linux but are not bare names. They must not
// be fetched, while the proper one beside them is.
void TestCloudSync::remoteNamesThatAreNoFileNames()
{
    QVERIFY(startStore());
    const QString kits = m_server->storeFolder() + "/" + kSession + "/Kits/";
    QVERIFY(writeFile(kits + "b1.json", "{\"Id\": \"b1\", \"LocalChangeTime\": \"1\", \"State\": \"0\"}"));
    QVERIFY(writeFile(kits + "..\\b2.json", "{\"Id\": \"b2\"}"));
    QVERIFY(writeFile(kits + "b3:x.json", "{\"Id\": \"b3\"}"));
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    const QString incoming = Helper::instance().getCloudSyncInDir();
    const QStringList fetched = tree(incoming).keys();
    // b1 has to arrive, or the absence of the others would only show that nothing was fetched at
    // all.
    QVERIFY2(fetched.contains("Kits/b1.json"), qPrintable(fetched.join(',')));
    for (const QString& name : fetched)
        QVERIFY2(!name.contains("b2") && !name.contains("b3"), qPrintable(name));
}

void TestCloudSync::unfinishedListingUploadsNothing_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("answer held back past the limit") << int(StoreProxy::Stall);
    QTest::newRow("answer stalls in its body") << int(StoreProxy::StallInBody);
    QTest::newRow("login portal page") << int(StoreProxy::HtmlPage);
}

// A listing that breaks off or is no listing must not pass for an empty folder. The run would then
// take the store's newer copy for missing and upload the local one over it.
void TestCloudSync::unfinishedListingUploadsNothing()
{
    QFETCH(int, answer);
    bool faulty = false;
    // The fault hits the listing of Data alone, and only once the flag is set, so the first run
    // goes through undisturbed. The lambda reads the flag by reference.
    QVERIFY(startProxiedStore([&faulty, answer](const QByteArray& method, const QString& path) {
        return faulty && method == "PROPFIND" && path.endsWith("/" + kSession + "/Data/") ? StoreProxy::Answer(answer)
                                                                                          : StoreProxy::Forward;
    }));
    addMeasurement(m_rig.get(), 0xd5, "chunk here");
    QVERIFY(bringOnline(m_rig.get()));
    // Two seconds, so an answer held back ends the request soon and the run stays well within the
    // time runOnce() waits.
    m_rig->worker.client()->setTransferTimeout(kShortTransferMs);
    QVERIFY(runOnce(m_rig.get()));

    // The store's copy becomes newer; then its folder cannot be listed.
    const QString storeMeta = m_server->storeFolder() + "/" + kSession + "/Data/d5.json";
    QJsonObject meta = QJsonDocument::fromJson(fileBytes(storeMeta)).object();
    meta.insert("LocalChangeTime", QString::number(meta.value("LocalChangeTime").toString().toULongLong() + 1));
    QVERIFY(writeFile(storeMeta, QJsonDocument(meta).toJson()));
    // Both sides are recorded with the newer store copy already in place. The faulty run must
    // leave every file of either side unchanged.
    const QMap<QString, QByteArray> store = tree(m_server->storeFolder());
    const QMap<QString, QByteArray> local = tree(dataPath());
    faulty = true;
    QVERIFY(runOnce(m_rig.get()));
    // Shows that the fault was really met; an undisturbed run would not test anything here.
    QVERIFY(m_proxy->faultsPlayed() > 0);
    QCOMPARE(tree(m_server->storeFolder()), store);
    QCOMPARE(tree(dataPath()), local);

    // Listed again, the store's copy wins.
    faulty = false;
    QVERIFY(runOnce(m_rig.get()));
    // The metadata still hold the raised time as the test wrote it, so no upload has replaced
    // them.
    QCOMPARE(fileBytes(storeMeta), QJsonDocument(meta).toJson());
}

void TestCloudSync::loginRefusedMidRun()
{
    // From the second zip upload on, the store refuses the login it took so far.
    QStringList zipPuts;
    bool refusing = true;
    QVERIFY(startProxiedStore([&zipPuts, &refusing](const QByteArray& method, const QString& path) {
        // Counts zip uploads alone. Listings and metadata keep passing, so the refusal falls in
        // the middle of a category.
        if (method != "PUT" || !path.endsWith(".zip"))
            return StoreProxy::Forward;
        zipPuts << QFileInfo(path).fileName();
        // With three kits the first upload succeeds and the second is refused.
        return refusing && zipPuts.size() >= 2 ? StoreProxy::Unauthorized : StoreProxy::Forward;
    }));
    for (quint64 id : { 0x91, 0x92, 0x93 })
        addKit(m_rig.get(), id, QStringLiteral("kit"));
    QVERIFY(bringOnline(m_rig.get()));
    // Set up before the start, because here the absence of the signal is what gets checked.
    QSignalSpy complete(&m_rig->worker, &CloudSyncWorker::syncComplete);
    m_rig->worker.autoSync();
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->worker.getStateString(), QStringLiteral("Error: Failed to log in, wrong credentials?"),
                              kWaitMs);
    // The run stopped there: no completion, no upload after the refused one.
    QVERIFY(!complete.wait(2000));
    // The third kit must not even be tried once the login has been refused.
    QVERIFY2(!zipPuts.contains("93.zip"), qPrintable(zipPuts.join(',')));
    QCOMPARE(m_rig->worker.state(), int(CloudSyncWorker::CLOUD_CREDENTIALS_WRONG));

    // Accepted again, the next run completes and brings up the rest.
    refusing = false;
    m_rig->worker.checkStart();
    QVERIFY(runOnce(m_rig.get()));
    // All three are there, including the one refused before and the one never tried.
    QCOMPARE(QDir(m_server->storeFolder() + "/" + kSession + "/Kits").entryList({ "*.zip" }, QDir::Files),
             QStringList({ "91.zip", "92.zip", "93.zip" }));
}

// The first two answers exceed what the listing promised, with a stated length or without one. The
// third is small on the wire but would grow when inflated, so its encoding is the reason to refuse
// it.
void TestCloudSync::oversizedZipFailsAtItsBound_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("reason");
    const QString bound = QStringLiteral("the zip passed its bound of");
    QTest::newRow("far larger than listed") << int(StoreProxy::HugeBody) << bound;
    QTest::newRow("no length, never ends") << int(StoreProxy::EndlessBody) << bound;
    QTest::newRow("gzip bomb") << int(StoreProxy::GzipBomb)
                               << QStringLiteral("the zip download was refused: the answer came encoded (gzip)");
}

void TestCloudSync::oversizedZipFailsAtItsBound()
{
    // The store's zip of a newer copy comes far larger than its listing said: its transfer stops
    // at the bound, nothing of it stays and the local measurement is untouched. Encoded, it is
    // refused before it is inflated.
    QFETCH(int, answer);
    QFETCH(QString, reason);
    // Off during the first run, so the store and the local data start out equal.
    bool playing = false;
    QVERIFY(startProxiedStore([&playing, answer](const QByteArray& method, const QString& path) {
        return playing && method == "GET" && path.endsWith("/Data/d5.zip") ? StoreProxy::Answer(answer)
                                                                          : StoreProxy::Forward;
    }));
    addMeasurement(m_rig.get(), 0xd5, "local samples");
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    const QMap<QString, QByteArray> local = tree(dataPath());
    // Makes sure the tree holds the samples, or the later comparison could pass on an empty
    // folder.
    QVERIFY(local.contains("d5/tracks/chunk0.bin"));
    makeStoreCopyNewer("Data", 0xd5);
    playing = true;
    LogCapture log;
    QVERIFY(runOnce(m_rig.get()));
    QVERIFY(m_proxy->faultsPlayed() > 0);
    QCOMPARE(tree(dataPath()), local);
    // Its metadata came; nothing of its zip stays.
    for (const QString& name : tree(Helper::instance().getCloudSyncInDir()).keys())
        QVERIFY2(!name.contains("d5") || name == "Data/d5.json", qPrintable(name));
    // The item fails once, with the reason of this row.
    QCOMPARE(log.count(reason), 1);
}

// A listed size gets 1 MiB on top: 100 MiB gives a bound of 101 MiB. That also holds for 0, whose
// bound is 1 MiB; 64 MiB free are too few for it and 66 are enough, because the unpacking is
// counted as well.
void TestCloudSync::zipBoundsFitTheFreeSpace_data()
{
    QTest::addColumn<qint64>("size"); // -1: the store did not tell it
    QTest::addColumn<qint64>("available"); // -1: not known
    QTest::addColumn<qint64>("bound"); // -1: refused; 0: the largest that fits
    const qint64 mib = qint64(1) << 20;
    const qint64 gib = qint64(1) << 30;
    QTest::newRow("listed, room enough") << 100 * mib << 10 * gib << 101 * mib;
    QTest::newRow("listed, its unpacking does not fit") << 100 * mib << 256 * mib << qint64(-1);
    QTest::newRow("listed empty, the margin does not fit") << qint64(0) << 64 * mib << qint64(-1);
    QTest::newRow("listed empty, room enough") << qint64(0) << 66 * mib << mib;
    // Without a listed size the cap applies, provided the free space can hold it.
    QTest::newRow("unknown, room for the cap") << qint64(-1) << 1024 * gib << CloudSyncObject::ZipCapBytes;
    // No fixed number is expected here. The test looks for the largest bound that still fits into
    // 256 MiB.
    QTest::newRow("unknown, 256 MiB free") << qint64(-1) << 256 * mib << qint64(0);
    QTest::newRow("unknown, the unpacking floor fills it") << qint64(-1) << 64 * mib << qint64(-1);
    QTest::newRow("unknown, free space unknown") << qint64(-1) << qint64(-1) << CloudSyncObject::ZipCapBytes;
}

void TestCloudSync::zipBoundsFitTheFreeSpace()
{
    // The free-space check counts the bound the download gets and its unpacking, and a zip of
    // unknown size gets what the free space allows, never the cap beyond it.
    QFETCH(qint64, size);
    QFETCH(qint64, available);
    QFETCH(qint64, bound);
    // A pure calculation: no store and no rig are needed, and the free space is passed in.
    const qint64 got = CloudSyncObject::zipBoundFor(size, available);
    if (bound != 0) {
        QCOMPARE(got, bound);
    } else {
        // One byte more would no longer fit, and the check below shows that the bound itself does.
        // Together they make it the largest possible.
        QVERIFY(got > 0);
        QVERIFY(CloudSyncObject::spaceNeeded(got + 1) > available);
    }
    // Skipped for a refusal, which has no bound, and for unknown free space, which has nothing to
    // compare with.
    if (got > 0 && available >= 0)
        QVERIFY(CloudSyncObject::spaceNeeded(got) <= available);
}

// When the listing leaves the size out, the worker can still ask for it with a HEAD request. The
// second row takes that answer away too.
void TestCloudSync::listingWithoutSizes_data()
{
    QTest::addColumn<bool>("sizeWhenAsked");
    QTest::newRow("the store tells the size when asked") << true;
    QTest::newRow("the store never tells the size") << false;
}

void TestCloudSync::listingWithoutSizes()
{
    // A store may leave the size out of its listing: that size is unknown, not 0, and the store's
    // newer copy of a measurement of 2 MiB still comes in.
    QFETCH(bool, sizeWhenAsked);
    bool stripping = false;
    QVERIFY(startProxiedStore([&stripping, sizeWhenAsked](const QByteArray& method, const QString&) {
        // Listings always lose their sizes once the flag is set; HEAD answers lose them only in
        // the row where the store never tells.
        if (stripping && (method == "PROPFIND" || (method == "HEAD" && !sizeWhenAsked)))
            return StoreProxy::WithoutSizes;
        return StoreProxy::Forward;
    }));
    QByteArray chunk(2 << 20, Qt::Uninitialized);
    // Random bytes hardly compress, so the zip stays near 2 MiB. That is above the 1 MiB bound a
    // listed size of 0 would get, so taking "unknown" for 0 would fail the download. The fixed
    // seed gives the same bytes on every run.
    QRandomGenerator noise(7);
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char(noise.bounded(256));
    addMeasurement(m_rig.get(), 0xd6, chunk);
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    const QMap<QString, QByteArray> local = tree(dataPath());
    // Must disappear, which proves that the store's copy came in and the local one was not simply
    // kept.
    QVERIFY(writeFile(dataPath() + "d6/tracks/local-only.bin", "goes with the store copy"));
    makeStoreCopyNewer("Data", 0xd6);
    stripping = true;
    LogCapture log;
    QSignalSpy items(&m_rig->worker, &CloudSyncWorker::itemFinished);
    QVERIFY(runOnce(m_rig.get()));
    QVERIFY(m_proxy->faultsPlayed() > 0);
    QCOMPARE(log.count("failed:"), 0);
    bool downloaded = false;
    // The outcome DOWNLOADING in the signal means that the item was settled by a download.
    for (const QList<QVariant>& item : qAsConst(items))
        downloaded = downloaded || (item.at(0).toInt() == CloudSyncObject::DOWNLOADING && item.at(1).toString().endsWith("(d6)"));
    QVERIFY(downloaded);
    QCOMPARE(tree(dataPath()), local);
}

// One row for each way a received zip can be refused. The texts go to the log and to the user, so
// they are compared word by word.
void TestCloudSync::refusedZipTellsItsReason_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a zip") << "damaged" << "the received zip cannot be opened";
    QTest::newRow("unpacks beyond its bound") << "bomb" << "the received zip unpacks beyond its bound of 64 MiB";
    QTest::newRow("entry below a file") << "unwritable" << "the received zip cannot be unpacked: an entry cannot be written";
    QTest::newRow("entry out of the folder") << "climbing" << "the received zip holds entries that are not the object's own";
}

void TestCloudSync::refusedZipTellsItsReason()
{
    // Each refusal of a store copy says its own reason, and the local measurement stays as it was.
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QVERIFY(startStore());
    addMeasurement(m_rig.get(), 0xe6, "kept chunk");
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    const QMap<QString, QByteArray> local = tree(dataPath());
    const QString zip = m_server->storeFolder() + "/" + kSession + "/Data/e6.zip";
    // The damaged file starts with the signature of a zip entry, so its first bytes alone do not
    // give it away.
    if (kind == "damaged")
        QVERIFY(writeFile(zip, "PK\x03\x04 no zip at all"));
    else if (kind == "bomb")
        QVERIFY(writeZip(zip, { { "e6.pwm", local.value("e6.pwm") }, { "e6/tracks/chunk0.bin", QByteArray(65 << 20, '\0') } }));
    else if (kind == "unwritable")
        QVERIFY(writeZip(zip, { { "e6/x", "a file" }, { "e6/x/y", "below the file" } }));
    else
        QVERIFY(writeZip(zip, { { "../e6.pwm", "escaped" } }));
    makeStoreCopyNewer("Data", 0xe6);
    LogCapture log;
    // The spy sees what the user is told, LogCapture what is logged. Both must give the same
    // reason.
    QSignalSpy items(&m_rig->worker, &CloudSyncWorker::itemFinished);
    QVERIFY(runOnce(m_rig.get()));
    QCOMPARE(log.count("failed: " + reason), 1);
    // The failures are strung together, so a second one would break the comparison.
    QString told;
    for (const QList<QVariant>& item : qAsConst(items)) {
        if (item.at(0).toInt() == CloudSyncObject::FAILED)
            told += item.at(1).toString() + ": " + item.at(2).toString();
    }
    QCOMPARE(told, "walk (e6): " + reason);
    QCOMPARE(tree(dataPath()), local);
}

// Entries missing from the store's zip normally vanish here, as storeCopyComesBackOrWins() shows.
// A zip with the record and no data at all is the exception.
void TestCloudSync::recordOnlyStoreCopyKeepsLocalData()
{
    // Another host synced the measurement before its sensors were read: the store's newer copy
    // holds the record alone. The data that exist only here stay.
    QVERIFY(startStore());
    addMeasurement(m_rig.get(), 0xd4, "samples only here");
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    const QMap<QString, QByteArray> local = tree(dataPath());
    QVERIFY(local.contains("d4/tracks/chunk0.bin"));
    const QString zip = m_env->storageRoot() + "record-only.zip";
    // The record is the one from here, so the expected tree is the same as before the run.
    QVERIFY(writeZip(zip, { { "d4.pwm", local.value("d4.pwm") } }));
    QVERIFY(m_server->put(kSession + "/Data/d4.zip", fileBytes(zip)));
    makeStoreCopyNewer("Data", 0xd4);
    QVERIFY(runOnce(m_rig.get()));
    QCOMPARE(tree(dataPath()), local);
}

void TestCloudSync::itemInStepOnceItsCopyIsListed_data()
{
    QTest::addColumn<bool>("listedHere");
    QTest::newRow("listed here") << true;
    QTest::newRow("known only from the store") << false;
}

// Plays the other host on this machine: it renames the measurement, packs the result as the
// store's copy and takes the rename back. The run then has to bring the new name in.
void TestCloudSync::itemInStepOnceItsCopyIsListed()
{
    // The other host renamed the measurement: its copy in the store is newer. When the run says the
    // item is in step, the list shows that copy, and what was read before cannot write over it.
    QFETCH(bool, listedHere);
    QVERIFY(startStore());
    const quint64 id = 0xd6;
    addMeasurement(m_rig.get(), id, "chunk");
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));
    // The first run's reload has to be over, or the object looked up next could be replaced during
    // the preparation.
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->measurements.isLoading() && m_rig->measurements.getMeasurement(id), kWaitMs);
    Measurement* listed = m_rig->measurements.getMeasurement(id);
    listed->setLabel(QStringLiteral("renamed there"));
    QVERIFY(listed->saveToDiskImmediate());
    const QString record = dataPath() + "d6.pwm";
    const QString zip = m_env->storageRoot() + "other-host.zip";
    QVERIFY(writeZip(zip, { { "d6.pwm", fileBytes(record) }, { "d6/tracks/chunk0.bin", "chunk" } }));
    QVERIFY(m_server->put(kSession + "/Data/d6.zip", fileBytes(zip)));
    const QString storeMeta = m_server->storeFolder() + "/" + kSession + "/Data/d6.json";
    QJsonObject meta = QJsonDocument::fromJson(fileBytes(storeMeta)).object();
    // A minute ahead of now, so the store's copy stays newer than the record saved again two lines
    // further on.
    meta.insert("LocalChangeTime", QString::number(QDateTime::currentSecsSinceEpoch() + 60));
    QVERIFY(writeFile(storeMeta, QJsonDocument(meta).toJson()));
    // Back to the old name on disk and in the list, so "renamed there" can only come from the
    // store.
    listed->setLabel(QStringLiteral("walk"));
    QVERIFY(listed->saveToDiskImmediate());
    // For the second row the measurement disappears from disk and list, and the run knows of it
    // from the store alone.
    if (!listedHere) {
        QVERIFY(QFile::remove(record) && QDir(dataPath() + "d6").removeRecursively());
        m_rig->measurements.reloadStorables();
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig->measurements.isLoading(), kWaitMs);
        QVERIFY(m_rig->measurements.getMeasurements().isEmpty());
    }
    // Read before the run, as a processing or a rename dialogue holds it.
    Measurement before(nullptr, id);
    // Loaded in the first row only; in the second its record has just been removed.
    QVERIFY(!listedHere || before.loadFromDisk());

    QStringList seen;
    // The slot runs inside the signal, in this thread, so it records the label and the stale mark
    // the list shows at that very moment. Looking after the run would miss a list that catches up
    // late.
    connect(&m_rig->worker, &CloudSyncWorker::itemFinished, this, [&](int outcome, const QString& name) {
        if (!name.contains("d6"))
            return;
        // A list still being read counts as not listing the item, which makes the comparison fail.
        const Measurement* shown = m_rig->measurements.isLoading() ? nullptr : m_rig->measurements.getMeasurement(id);
        seen << QStringLiteral("%1 %2 %3").arg(outcome).arg(shown ? shown->getLabel() : "<not listed>")
                        .arg(shown && shown->isStale() ? "stale" : "current");
    });
    QVERIFY(runOnce(m_rig.get()));
    // One entry: the item finished once, as a download, with the new name and an object that is
    // current.
    QCOMPARE(seen, QStringList { QStringLiteral("%1 renamed there current").arg(int(CloudSyncObject::DOWNLOADING)) });

    // A rename through the object read before does not reach the disk; one through the object
    // listed now does.
    if (listedHere) {
        before.setLabel(QStringLiteral("renamed here late"));
        // This object was read before the store's copy came in, so its save must be refused. It
        // would put the old content back.
        QVERIFY(!before.saveToDiskImmediate());
        // A fresh object read from disk, so the check does not depend on what the list holds in
        // memory.
        Measurement stored(nullptr, id);
        QVERIFY(stored.loadFromDisk());
        QCOMPARE(stored.getLabel(), QStringLiteral("renamed there"));
    }
    // Looked up after the run, since the object listed before has been overtaken by the download.
    Measurement* after = m_rig->measurements.getMeasurement(id);
    QVERIFY(after);
    after->setLabel(QStringLiteral("renamed after"));
    QVERIFY(after->saveToDiskImmediate());
    Measurement stored(nullptr, id);
    QVERIFY(stored.loadFromDisk());
    QCOMPARE(stored.getLabel(), QStringLiteral("renamed after"));
}

// The metadata are valid JSON followed by 2 MiB of blanks, so their size is the only reason to
// refuse them.
void TestCloudSync::oversizedMetadataLeavesNothing()
{
    QVERIFY(startStore());
    const QByteArray json = "{\"Id\": \"b7\", \"LocalChangeTime\": \"1\", \"State\": \"0\"}";
    QVERIFY(m_server->put(kSession + "/Kits/b7.json", json + QByteArray(2 << 20, ' ')));
    QVERIFY(m_server->put(kSession + "/Kits/b7.zip", "store copy"));
    addKit(m_rig.get(), 0xb7, QStringLiteral("newer here"));
    QVERIFY(bringOnline(m_rig.get()));
    // Taken after the kit was added here, so the comparison at the end shows that the run uploaded
    // nothing over the store's copy.
    const QMap<QString, QByteArray> store = tree(m_server->storeFolder());
    QVERIFY(runOnce(m_rig.get()));
    // Refused while it came: nothing of it in the incoming folder, and the store's copy, whose
    // state is unknown, is not overwritten.
    const QStringList incoming = tree(Helper::instance().getCloudSyncInDir()).keys();
    for (const QString& name : incoming)
        QVERIFY2(!name.contains("b7"), qPrintable(name));
    QCOMPARE(tree(m_server->storeFolder()), store);
}

// First a run without faults gives the reference, then fifty runs against a store that often times
// out start from the same files. Both must end with the same content on both sides: faults may
// delay work but not change its outcome.
void TestCloudSync::timedOutListingsLoseNothing()
{
    // One listing in five (in a fixed pseudo-random order) times out, half of them part-way
    // through the answer.
    bool faulty = false;
    QRandomGenerator order(5);
    QVERIFY(startProxiedStore([&faulty, &order](const QByteArray& method, const QString&) {
        // The random number is drawn for listings alone, and only while faults are on, so the
        // undisturbed runs do not use up the sequence.
        if (!faulty || method != "PROPFIND" || order.bounded(5) != 0)
            return StoreProxy::Forward;
        return order.bounded(2) ? StoreProxy::Stall : StoreProxy::StallInBody;
    }));
    addKit(m_rig.get(), 0x31, QStringLiteral("before"));
    addMeasurement(m_rig.get(), 0xd7, "seven");
    addMeasurement(m_rig.get(), 0xd8, "eight");
    QVERIFY(bringOnline(m_rig.get()));
    QVERIFY(runOnce(m_rig.get()));

    // Work for both sides: an edited kit and a new measurement here, a newer copy in the store.
    QTest::qWait(1100);
    // The run's reload made the kit anew.
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->kits.getKitById(0x31), kWaitMs);
    Kit* kit = m_rig->kits.getKitById(0x31);
    kit->setKitAttribute(1, QStringLiteral("after"));
    QVERIFY(kit->saveToDiskImmediate());
    // Known here only, so it has to be uploaded.
    addMeasurement(m_rig.get(), 0xd9, "nine");
    // Not in the store's copy of d8, so it has to disappear when that copy comes in.
    QVERIFY(writeFile(dataPath() + "d8/tracks/local-only.bin", "local"));
    const QString storeMeta = m_server->storeFolder() + "/" + kSession + "/Data/d8.json";
    QJsonObject meta = QJsonDocument::fromJson(fileBytes(storeMeta)).object();
    meta.insert("LocalChangeTime", QString::number(meta.value("LocalChangeTime").toString().toULongLong() + 1));
    QVERIFY(writeFile(storeMeta, QJsonDocument(meta).toJson()));
    const QString root = m_env->storageRoot();
    // The common starting point of both parts, with the last writes, which decide what counts as
    // newer.
    const QMap<QString, StoredFile> startLocal = snapshot(root);
    const QMap<QString, StoredFile> startStore = snapshot(m_server->storeFolder());

    // The reference: one run without faults, from a restart with this start.
    const auto restart = [&] {
        // The old rig and its pending deletions have to be gone before the files are put back, or
        // a late save could change them.
        m_rig.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!restore(root, startLocal) || !restore(m_server->storeFolder(), startStore))
            return false;
        m_rig = std::make_unique<SyncRig>(m_env->helper());
        // A new rig knows nothing of the files on disk until it reads them, as after a start of
        // the program.
        m_rig->kits.reloadStorables();
        m_rig->devices.reloadStorables();
        m_rig->measurements.reloadStorables();
        return bringOnline(m_rig.get());
    };
    // Three measurements, d7, d8 and d9, and the kit. A run started before they are all read would
    // work on an incomplete list.
    const auto loaded = [this] {
        return !m_rig->measurements.isLoading() && m_rig->measurements.getMeasurements().size() == 3
               && m_rig->kits.getKitById(0x31);
    };
    QVERIFY(restart());
    QTRY_VERIFY_WITH_TIMEOUT(loaded(), kWaitMs);
    QVERIFY(runOnce(m_rig.get()));
    // Only contents are kept, since the later runs write the same files at other times.
    const QMap<QString, QByteArray> referenceLocal = contents(snapshot(root));
    const QMap<QString, QByteArray> referenceStore = contents(snapshot(m_server->storeFolder()));
    // These checks make sure that the reference itself is right: d8 was replaced by the store's
    // copy, and the kit and d9 are in the store.
    QVERIFY(!referenceLocal.contains("Data/d8/tracks/local-only.bin"));
    QCOMPARE(referenceStore.value(kSession + "/Kits/31.zip").isEmpty(), false);
    QVERIFY(referenceStore.contains(kSession + "/Data/d9.zip"));

    // The same start, fifty runs against the faulty store.
    QVERIFY(restart());
    QTRY_VERIFY_WITH_TIMEOUT(loaded(), kWaitMs);
    // One second, half the usual short limit, because many listings in fifty runs wait for it.
    m_rig->worker.client()->setTransferTimeout(kShortTransferMs / 2);
    faulty = true;
    // Each run has to come to its end even when listings fail; the run's number is printed if one
    // does not.
    for (int run = 0; run < 50; ++run)
        QVERIFY2(runOnce(m_rig.get()), qPrintable(QString::number(run)));
    // With too few faults the comparison below would say little about them.
    QVERIFY(m_proxy->faultsPlayed() >= 10);
    QCOMPARE(contents(snapshot(m_server->storeFolder())), referenceStore);
    QCOMPARE(contents(snapshot(root)), referenceLocal);
}

QTEST_MAIN(TestCloudSync)
#include "tst_cloudsync_netns.moc"
