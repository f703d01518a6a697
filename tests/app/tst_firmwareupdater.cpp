// The firmware updater's checks against a real HTTP server on loopback (python3's http.server, and
// a faulty one of our own): what it fetches into "Firmware/", which sensors it calls out of date,
// which server answers it refuses, the bootloader's serial answers and the progress it reports.
#include "bootloaderserial.h"
#include "devicemanager.h"
#include "fakeportenumerator.h"
#include "filedownloader.h"
#include "firmwarefetch.h"
#include "firmwareupdater.h"
#include "guithreadwatch.h"
#include "helper.h"
#include "httptestserver.h"
#include "notificationhub.h"
#include "simbootloaderonpty.h"
#include "simulatedsensor.h"
#include "testenv.h"

#include <QDirIterator>
#include <QtTest>

namespace {

// The first folder below the server address. It is both written to the updater's settings and used
// to build the served paths, so both sides must use this same value.
const QString kBranch = QStringLiteral("release_test");
// The name carries a 12-digit stamp and a 4-character code. Read as a number the stamp is
// 190601120000, too large for 32 bits, so the tests compare it as quint64.
const QByteArray kNewest = "MovisorFirmware_190601120000L1MB.bin";
constexpr int kSolka = 1;
constexpr int kNoFirmwareEdition = 4;

// Builds a repeatable image that opens with the 16 characters of stamp and code. After that, the
// byte at position n is n * 13 cut to 8 bits: position 16 holds 208, position 20 holds 4 (260 -
// 256).
QByteArray imageBytes(int size)
{
    QByteArray bytes("190601120000L1MB");
    while (bytes.size() < size)
        bytes.append(char(bytes.size() * 13));
    // Matters only for sizes below 16, where the leading text alone is already too long.
    return bytes.left(size);
}

// A file that cannot be opened yields "<missing>", so a comparison can tell it from one that
// exists but is empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Points the updater's settings at the server (below `root`) and picks the edition; read when an
// updater is made.
void useServer(const HttpTestServer& server, int edition, const QString& root = QString())
{
    Helper::instance().setSetting("selectedApp", edition);
    // The root is appended as it stands, so a non-empty one brings its own closing slash, as
    // "500/" and "slow/" do.
    Helper::instance().setSetting("Updater/FirmwareUrl", server.url() + root);
    Helper::instance().setSetting("Updater/RemoteBranch", kBranch);
}

QString serverFolder(const QString& code)
{
    return kBranch + "/" + code + "/";
}

// Every file below a folder, as paths relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden files are listed too, so a stray dot file left by a download would also show up in
    // the comparisons.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order. The sort is by character code, which puts
    // "MovisorFirmware_..." before "index.txt".
    files.sort();
    return files;
}

}

// QtTest runs init() before and cleanup() after each test function, and once per row for those
// with a _data() partner. The rows therefore share no firmware folder and no server, but they do
// share the settings and m_files.
class TestFirmwareUpdater : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void fetchesIndexAndImage();
    void updatableDevices_data();
    void updatableDevices();
    void refusedServerAnswers_data();
    void refusedServerAnswers();
    void noDownloaderNoFirmware();
    void indexDownloadLeavesGuiThreadFree();
    void manualFile_data();
    void manualFile();
    void serialAnswers_data();
    void serialAnswers();
    void progressAndFailedTransfers();
    void refusedStarts_data();
    void refusedStarts();

private:
    TestEnv m_env;
    // Lives as long as the test object, so files written here by one test or row are still there
    // for the next.
    QTemporaryDir m_files;
    // Outlives the server object, which is local to a test, so cleanup() can still ask about the
    // process. Zero means that the test started no server.
    qint64 m_serverPid = 0;
};

void TestFirmwareUpdater::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
    QVERIFY(m_files.isValid());
}

// Clears what an earlier row fetched, so that a stamp of 0 can be expected again. The download
// function is static and noDownloaderNoFirmware() leaves it null, so it has to be set anew for
// every test.
void TestFirmwareUpdater::init()
{
    QDir(Helper::instance().getFirmwarePath()).removeRecursively();
    m_serverPid = 0;
    // As the core object hands it in.
    FirmwareUpdater::setDownloadFunction(&FileDownloader::fetch);
}

// Runs after the test function has returned, also when a check in it failed, so the local server
// object has already been destroyed by then.
void TestFirmwareUpdater::cleanup()
{
    // Every server a test started is gone with it.
    if (m_serverPid)
        QVERIFY(!HttpTestServer::processExists(m_serverPid));
}

void TestFirmwareUpdater::fetchesIndexAndImage()
{
    // Mixes a comment line, an older image, CRLF line ends and a blank last line. The fetch has to
    // get past all of them to the 190601120000 entry, and the index must still be stored byte for
    // byte.
    const QByteArray index = "# older images first\r\nMovisorFirmware_180101120000L1MB.bin\r\n" + kNewest + "\r\n\r\n";
    const QByteArray image = imageBytes(5000);
    {
        // The inner block ends the updater and the server before the folder is read, so the checks
        // below see only what was left on disk.
        HttpTestServer server;
        m_serverPid = server.processId();
        QVERIFY(server.isRunning());
        QVERIFY(server.put(serverFolder("L1MB") + "index.txt", index));
        QVERIFY(server.put(serverFolder("L1MB") + kNewest, image));
        useServer(server, kSolka);
        FirmwareUpdater updater;
        QVERIFY(fetchLatestFirmware(updater));
        QCOMPARE(updater.newestStamp(), quint64(190601120000));
        QCOMPARE(updater.getUpdateRevision(), QString("190601120000L1MB"));
        QCOMPARE(updater.newestImagePath(), Helper::instance().getFirmwarePath() + kNewest);
    }
    const QString folder = Helper::instance().getFirmwarePath();
    // The older image named in the index must not have been fetched: exactly two files are
    // expected.
    QCOMPARE(filesBelow(folder), QStringList({ QString(kNewest), "index.txt" }));
    QCOMPARE(readFile(folder + "index.txt"), index);
    QCOMPARE(readFile(folder + kNewest), image);
}

void TestFirmwareUpdater::updatableDevices_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("older stamp, the edition's code") << kSolka << true << "180101120000L1MB" << 1 << "190601120000L1MB";
    // The stamp is older, but K1MB is not the code of the fetched image, so the sensor does not
    // count.
    QTest::newRow("older stamp, another code") << kSolka << true << "180101120000K1MB" << 0 << "190601120000L1MB";
    // A sensor ahead of the server counts as well: 200101120000 is later than 190601120000 and the
    // expected count is still 1. With the same code, a differing stamp is enough.
    QTest::newRow("newer stamp") << kSolka << true << "200101120000L1MB" << 1 << "190601120000L1MB";
    QTest::newRow("the newest") << kSolka << true << "190601120000L1MB" << 0 << "190601120000L1MB";
    QTest::newRow("unknown firmware") << kSolka << true << "0" << 0 << "190601120000L1MB";
    // Without firmware for the edition, the announced text is "NONE", which sets it apart from the
    // "0" of an edition whose image has not been fetched.
    QTest::newRow("edition without firmware") << kNoFirmwareEdition << true << "180101120000L1MB" << 0 << "NONE";
    QTest::newRow("nothing fetched: stamp 0") << kSolka << false << "180101120000L1MB" << 0 << "0";
}

void TestFirmwareUpdater::updatableDevices()
{
    QFETCH(int, edition);
    QFETCH(bool, download);
    QFETCH(QString, firmware);
    QFETCH(int, count);
    QFETCH(QString, text);
    HttpTestServer server;
    m_serverPid = server.processId();
    QVERIFY(server.isRunning());
    QVERIFY(server.put(serverFolder("L1MB") + "index.txt", kNewest + "\n"));
    QVERIFY(server.put(serverFolder("L1MB") + kNewest, imageBytes(300)));
    useServer(server, edition);

    DeviceManager devices;
    const quint64 serial = 0xA1B2C3D4E5F6ULL;
    devices.addDeviceBySerial(serial, QString());
    devices.updateDeviceFirmware(serial, firmware);
    devices.setDeviceOnline(serial, true);
    // An offline sensor is never counted.
    devices.addDeviceBySerial(serial + 1, QString());
    // Its firmware is the same as in the first row, where an online sensor is counted, so here
    // only being offline can keep it out.
    devices.updateDeviceFirmware(serial + 1, "180101120000L1MB");

    MessageScheduler scheduler(&devices);
    FirmwareUpdater updater(&scheduler);
    // The result is not checked here, since the rows include an edition that has no firmware; the
    // announced count and text decide instead.
    if (download)
        fetchLatestFirmware(updater);
    // Both spies are attached after the fetch, so a signal sent during the fetch cannot upset the
    // counts of exactly one.
    QSignalSpy announced(NotificationHub::instance(), &NotificationHub::updatableDevices);
    QSignalSpy available(&updater, &FirmwareUpdater::fwUpdateAvailable);
    updater.checkUpdatableDevices();
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.at(0).at(0).toInt(), count);
    QCOMPARE(announced.at(0).at(1).toString(), text);
    QCOMPARE(updater.updatableDevices().size(), count);
    QCOMPARE(available.count(), count ? 1 : 0);
    // Announced once when the count becomes non-zero, not at every check.
    updater.checkUpdatableDevices();
    QCOMPARE(available.count(), count ? 1 : 0);
}

// In most rows the image is really served at the place the index entry points to, so a refusal
// cannot be mistaken for a plain 404. A null index means that no index file is put on the server,
// and an empty imageName that no image is.
void TestFirmwareUpdater::refusedServerAnswers_data()
{
    QTest::addColumn<bool>("faulty");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QString>("imageName");
    QTest::addColumn<QByteArray>("image");
    const QByteArray image = imageBytes(300);
    QByteArray binary = kNewest + "\n";
    // The explicit length of 9 keeps the two zero bytes at the end; without it the text would stop
    // at the first of them. The literal is split after "\x7f" because the E would otherwise be
    // read as another hex digit.
    binary.prepend(QByteArray("\x7f" "ELF\x02\x01\x01\x00\x00", 9));
    QByteArray huge;
    // Each line is 37 bytes, so the loop stops after 283399 lines at 10485763 bytes. Every line is
    // a valid entry on its own, which leaves the size as the only thing wrong.
    while (huge.size() < 10 * 1024 * 1024)
        huge += kNewest + "\n";
    const QString none;
    QTest::newRow("image 404") << false << none << kNewest + "\n" << none << image;
    // QByteArray() is null, so no index is put at all. The next row's QByteArray("") is empty but
    // not null, so there a file of 0 bytes is served.
    QTest::newRow("index 404") << false << none << QByteArray() << QString(kNewest) << image;
    QTest::newRow("empty index") << false << none << QByteArray("") << QString(kNewest) << image;
    QTest::newRow("blank index") << false << none << QByteArray("\r\n  \n") << QString(kNewest) << image;
    QTest::newRow("binary index") << false << none << binary << QString(kNewest) << image;
    QTest::newRow("10 MB index") << false << none << huge << QString(kNewest) << image;
    // The served path release_test/L1MB/../x.bin is cleaned to release_test/x.bin, so the file
    // exists where the entry leads. The next row climbs one step further, to x.bin in the server's
    // root.
    QTest::newRow("up and out") << false << none << QByteArray("../x.bin\n") << "../x.bin" << image;
    QTest::newRow("two up and out") << false << none << QByteArray("../../x.bin\n") << "../../x.bin" << image;
    QTest::newRow("absolute") << false << none << QByteArray("/x.bin\n") << "x.bin" << image;
    QTest::newRow("in a subfolder") << false << none << "sub/" + kNewest << "sub/" + QString(kNewest) << image;
    // Starts with the right prefix and ends in .bin, yet
    // release_test/L1MB/MovisorFirmware_/../../x.bin leads to release_test/x.bin. A check of the
    // beginning and the end of the name alone would let it through.
    QTest::newRow("prefix with a path")
            << false << none << QByteArray("MovisorFirmware_/../../x.bin") << "../x.bin" << image;
    QTest::newRow("another edition's code")
            << false << none << QByteArray("MovisorFirmware_190601120000K1MB.bin")
            << "MovisorFirmware_190601120000K1MB.bin" << image;
    QTest::newRow("11 digits") << false << none << QByteArray("MovisorFirmware_19060112000L1MB.bin")
                               << "MovisorFirmware_19060112000L1MB.bin" << image;
    // The image name is set, so a file is put although its content is null: the server answers
    // with 0 bytes, not with a 404.
    QTest::newRow("empty image") << false << none << kNewest + "\n" << QString(kNewest) << QByteArray();
    QTest::newRow("server error 500") << true << "500/" << QByteArray() << none << QByteArray();
    QTest::newRow("server closes early") << true << none << QByteArray() << none << QByteArray();
}

void TestFirmwareUpdater::refusedServerAnswers()
{
    QFETCH(bool, faulty);
    QFETCH(QString, root);
    QFETCH(QByteArray, index);
    QFETCH(QString, imageName);
    QFETCH(QByteArray, image);
    HttpTestServer server(faulty ? HttpTestServer::Faulty : HttpTestServer::ServeFolder);
    m_serverPid = server.processId();
    QVERIFY(server.isRunning());
    if (!index.isNull())
        QVERIFY(server.put(serverFolder("L1MB") + "index.txt", index));
    // cleanPath() resolves the ".." parts first, so that the file lands where a client following
    // the index entry would look for it.
    if (!imageName.isEmpty())
        QVERIFY(server.put(QDir::cleanPath(serverFolder("L1MB") + imageName), image));
    useServer(server, kSolka, root);
    // Taken once the server's files are in place, so that the later comparison can differ only by
    // what the updater wrote.
    const QStringList before = filesBelow(m_env.home());

    FirmwareUpdater updater;
    QVERIFY(!fetchLatestFirmware(updater));
    QCOMPARE(updater.newestStamp(), quint64(0));
    QSignalSpy announced(NotificationHub::instance(), &NotificationHub::updatableDevices);
    updater.checkUpdatableDevices();
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.at(0).at(0).toInt(), 0);
    QCOMPARE(announced.at(0).at(1).toString(), QString("0"));
    // At most the index came: no image, nothing anywhere else.
    QStringList after = filesBelow(m_env.home());
    after.removeAll("Storage/Firmware/index.txt");
    QCOMPARE(after, before);
}

// Index and image are both in order on the server, so only the missing download function can make
// the fetch fail. It must be reported as one network error and leave no file behind.
void TestFirmwareUpdater::noDownloaderNoFirmware()
{
    HttpTestServer server;
    m_serverPid = server.processId();
    QVERIFY(server.put(serverFolder("L1MB") + "index.txt", kNewest));
    QVERIFY(server.put(serverFolder("L1MB") + kNewest, imageBytes(300)));
    useServer(server, kSolka);
    FirmwareUpdater::setDownloadFunction(nullptr);
    FirmwareUpdater updater;
    QSignalSpy networkErrors(&updater, &FirmwareUpdater::networkErrorHappened);
    QVERIFY(!fetchLatestFirmware(updater));
    QCOMPARE(networkErrors.count(), 1);
    QCOMPARE(updater.newestStamp(), quint64(0));
    QCOMPARE(filesBelow(Helper::instance().getFirmwarePath()), QStringList());
}

void TestFirmwareUpdater::indexDownloadLeavesGuiThreadFree()
{
    // The index takes seconds to come, and names no image: nothing is fetched in the end.
    HttpTestServer server(HttpTestServer::Faulty);
    m_serverPid = server.processId();
    QVERIFY(server.isRunning());
    useServer(server, kSolka, "slow/");
    GuiThreadWatch watch;
    FirmwareUpdater updater;
    QSignalSpy fetched(&updater, &FirmwareUpdater::firmwareFetched);
    // The call only starts the download: it returns true while firmwareFetched has not been sent
    // yet. The outcome arrives later through that signal.
    QVERIFY(updater.downloadLatestFirmware());
    QCOMPARE(fetched.count(), 0);
    // A second ask while the first runs is refused.
    QVERIFY(!updater.downloadLatestFirmware());
    QVERIFY(watch.waitUntil([&] { return !fetched.isEmpty(); }));
    QCOMPARE(fetched.first().at(0).toBool(), false);
    QCOMPARE(updater.newestStamp(), quint64(0));
    // More than 10 ticks and no gap of 2 seconds or longer show that the GUI thread kept running
    // during the slow download. The second argument prints the measured number when a check fails.
    QVERIFY2(watch.ticks() > 10, QByteArray::number(watch.ticks()));
    QVERIFY2(watch.longestGapMs() < 2000, QByteArray::number(watch.longestGapMs()));
    QVERIFY(watch.neverNested());
}

void TestFirmwareUpdater::manualFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asUrl");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("a.bin") << "a.bin" << false << true;
    QTest::newRow("a.bin as file address") << "a.bin" << true << true;
    // This file does exist in the folder, so it is refused for its name: "a.bin" passes, a second
    // dot does not.
    QTest::newRow("firmware.old.bin") << "firmware.old.bin" << false << false;
    QTest::newRow("no .bin") << "firmware.hex" << false << false;
    QTest::newRow("missing file") << "missing.bin" << false << false;
}

void TestFirmwareUpdater::manualFile()
{
    QFETCH(QString, name);
    QFETCH(bool, asUrl);
    QFETCH(bool, accepted);
    const QString folder = m_files.filePath("manual");
    QVERIFY(QDir().mkpath(folder));
    for (const char* existing : { "a.bin", "firmware.old.bin", "firmware.hex" }) {
        QFile file(folder + "/" + existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("image");
    }
    // A known earlier value makes both outcomes visible: an accepted file replaces it with the
    // file's folder, not its full path, and a refused one must leave it alone.
    Helper::instance().setSetting("LastManualFirmwarePath", "/earlier");
    FirmwareUpdater updater;
    const QString path = folder + "/" + name;
    QCOMPARE(updater.setManualUpdateFile(asUrl ? QUrl::fromLocalFile(path).toString() : path), accepted);
    QCOMPARE(Helper::instance().getSetting("LastManualFirmwarePath").toString(),
             accepted ? folder : QString("/earlier"));
}

// The answer is read as one number, first byte highest: 01 02 03 gives 0x010203. Fewer than 8
// bytes are accepted, while 9 no longer fit a 64-bit serial and count as no answer.
void TestFirmwareUpdater::serialAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<bool>("found");
    QTest::addColumn<quint64>("serial");
    QTest::newRow("nothing") << int(SimBootloader::SerialSilent) << QByteArray() << false << quint64(0);
    QTest::newRow("3 bytes") << int(SimBootloader::SerialGivenBytes) << QByteArray("\x01\x02\x03") << true
                             << quint64(0x010203);
    QTest::newRow("the sensor's 8 bytes") << int(SimBootloader::SerialOfSensor) << QByteArray() << true
                                          << quint64(SimulatedSensor::DefaultSerial);
    QTest::newRow("9 bytes") << int(SimBootloader::SerialGivenBytes) << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09")
                             << false << quint64(0);
    QTest::newRow("bytes for 2 s") << int(SimBootloader::SerialEndless) << QByteArray() << false << quint64(0);
}

void TestFirmwareUpdater::serialAnswers()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, given);
    QFETCH(bool, found);
    QFETCH(quint64, serial);
    SimBootloader::Faults faults;
    faults.serialAnswer = SimBootloader::SerialAnswer(answer);
    faults.serialBytes = given;
    SimBootloaderOnPty bootloader(faults);
    QVERIFY(bootloader.isOpen());
    QElapsedTimer clock;
    clock.start();
    quint64 read = 0;
    QCOMPARE(BootloaderSerial::query(bootloader.path(), &read), found);
    // A babbling bootloader holds the caller no longer than a silent one.
    if (answer == SimBootloader::SerialEndless)
        QVERIFY2(clock.elapsed() < 800, qPrintable(QString::number(clock.elapsed())));
    if (found)
        QCOMPARE(read, serial);
}

void TestFirmwareUpdater::progressAndFailedTransfers()
{
    // Two bootloader ports that cannot be opened: their transfers start, then fail.
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    // Nothing creates the folder "no" in m_files, so opening either port is bound to fail.
    const QString first = m_files.filePath("no/ttyBoot0");
    const QString second = m_files.filePath("no/ttyBoot1");
    ports->add(first, PortEnumerator::SensorVendorId, PortEnumerator::BootloaderProductId);
    ports->add(second, PortEnumerator::SensorVendorId, PortEnumerator::BootloaderProductId);
    const QString file = m_files.filePath("image.bin");
    {
        // The block closes the file, and so writes out its buffer, before the updater is given the
        // path.
        QFile image(file);
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(imageBytes(1000));
    }
    DeviceManager devices;
    MessageScheduler scheduler(&devices);
    FirmwareUpdater updater(&scheduler);
    updater.setPortEnumerator(ports);
    QVERIFY(updater.setManualUpdateFile(file));
    updater.setAutomatic(false);
    QVERIFY(updater.start());
    QCOMPARE(updater.state(), int(FirmwareUpdater::Updating));
    // No sensor was added to the DeviceManager, so both expected devices come from the bootloader
    // ports.
    QCOMPARE(updater.expectedDevices(), 2);
    updater.listAndFlashDevicesInBootloader();

    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressFwUpdate);
    updater.reportProgress(first, 1.0);
    updater.reportProgress(second, 0.5);
    // A port outside the run must not enter the mean: (1.0 + 0.5) / 2 is 0.75, whereas three
    // values would give 2.5 / 3, about 0.83.
    updater.reportProgress("/dev/not-in-this-run", 1.0);
    updater.reportProgressToGUI();
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(0).toString(), QString("Update in progress: 75%."));
    QCOMPARE(progress.at(0).at(1).toDouble(), 0.75);
    QCOMPARE(progress.at(0).at(2).toDouble(), 2.0);
    // The percentage is printed with up to six significant digits, hence 33.3333 here but plain 75
    // above.
    QCOMPARE(FirmwareUpdater::progressText(1.0 / 3.0), QString("Update in progress: 33.3333%."));
    // A full mean does not end the run while transfers are still going; what is shown stays in 0..1.
    updater.reportProgress(first, 2.0);
    updater.reportProgress(second, 1.0);
    updater.reportProgressToGUI();
    QCOMPARE(progress.last().at(1).toDouble(), 1.0);
    QCOMPARE(updater.state(), int(FirmwareUpdater::Updating));

    // Both transfers fail: the run does not wait for those sensors and names them.
    QTRY_COMPARE(updater.state(), int(FirmwareUpdater::WaitingForReturn));
    progress.clear();
    // Called by hand, so the step from WaitingForReturn back to Checking happens at a known point.
    // The spy was cleared just before, so the one message counted is the closing one.
    updater.pollingTasks();
    QCOMPARE(updater.state(), int(FirmwareUpdater::Checking));
    QCOMPARE(progress.count(), 1);
    const QString text = progress.at(0).at(0).toString();
    QVERIFY2(text.contains(first) && text.contains(second), qPrintable(text));
    // A progress of -1 lies outside 0..1 and marks a message about a failure; refusedStarts()
    // expects the same value.
    QCOMPARE(progress.at(0).at(1).toDouble(), -1.0);
}

void TestFirmwareUpdater::refusedStarts_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("withFile");
    QTest::newRow("automatic, no image fetched") << true << false;
    QTest::newRow("manual, no file chosen") << false << false;
    // Here the file is valid, so the start is refused only because there is nothing to flash.
    QTest::newRow("manual, no sensor and no port") << false << true;
}

void TestFirmwareUpdater::refusedStarts()
{
    QFETCH(bool, automatic);
    QFETCH(bool, withFile);
    DeviceManager devices;
    MessageScheduler scheduler(&devices);
    FirmwareUpdater updater(&scheduler);
    // An empty enumerator keeps ports that happen to be present on the test machine out of the
    // result.
    updater.setPortEnumerator(QSharedPointer<FakePortEnumerator>::create());
    if (withFile) {
        const QString file = m_files.filePath("image.bin");
        QFile image(file);
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(imageBytes(200));
        // The QFile object is still in scope, so it is closed by hand to have the bytes on disk
        // before the updater looks at the file.
        image.close();
        QVERIFY(updater.setManualUpdateFile(file));
    }
    updater.setAutomatic(automatic);
    // Attached before start(), because the reason for the refusal is expected by the time that
    // call returns.
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressFwUpdate);
    QVERIFY(!updater.start());
    QCOMPARE(updater.state(), int(FirmwareUpdater::Checking));
    QCOMPARE(progress.count(), 1);
    QVERIFY(!progress.at(0).at(0).toString().isEmpty());
    QCOMPARE(progress.at(0).at(1).toDouble(), -1.0);
}

QTEST_GUILESS_MAIN(TestFirmwareUpdater)
#include "tst_firmwareupdater.moc"
