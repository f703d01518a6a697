/*
 * Downloads the newest firmware image, finds the sensors that can take it and flashes them through
 * their bootloaders' serial ports. A polling timer drives three states: Checking lists updatable
 * sensors, Updating (entered by start()) flashes bootloader ports as they appear, and
 * WaitingForReturn waits for the sensors and their firmware texts until finishRun() reports the
 * result. The per-port maps share one key, the port name, or a "(lost n)" name once a transfer
 * lost its link. An automatic run knows its sensors by serial, while a manual run has to go by the
 * number of ports.
 */
#include "firmwareupdater.h"

#include "bootloaderserial.h"
#include "devicemanager.h"
#include "firmwareindex.h"
#include "handedhook.h"
#include "helper.h"
#include "interfacemanager.h"
#include "logcategories.h"
#include "messages/querycommands.h"
#include "messages/settingcommands.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "portenumerator.h"
#include "usbcommunication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {
// These three are the defaults set by the constructor; setIntervals() replaces them.
constexpr int kPollingMs = 1000;
constexpr int kProgressMs = 50;
constexpr int kRebootMs = 3000;
constexpr quint16 kRebootIntoBootloader = 1;
// A bootloader port is asked for its sensor's serial at least this often, and for at least this
// long (a loaded host may miss the answer's window a few times), before it is left alone.
constexpr int kMaxSerialQueries = 5;
constexpr qint64 kSerialQueryMs = 10000;
// A sensor whose port went away during its transfer is awaited this long in its bootloader on a new
// port, and flashed at most this often in one run.
constexpr qint64 kReturnMs = 10000;
constexpr int kMaxTries = 3;
const QString kNoCode = QStringLiteral("NONE");
// One downloader for the whole program, shared by all FirmwareUpdater objects.
HandedHook<FirmwareUpdater::DownloadFunction> g_download;
}

FirmwareUpdater::FirmwareUpdater(MessageScheduler* scheduler, MeasurementController* measurementController,
                                 QObject* parent)
    : AppController(scheduler, measurementController, parent)
    , m_portEnumerator(new SystemPortEnumerator)
{
    const Helper& helper = Helper::instance();
    m_code = helper.getAppShortCode();
    // Nothing is put between the URL and the branch, so a slash needed there has to come from the
    // settings.
    m_remoteFolder = helper.getSetting(QStringLiteral("Updater/FirmwareUrl")).toString()
            + helper.getSetting(QStringLiteral("Updater/RemoteBranch")).toString() + QLatin1Char('/') + m_code
            + QLatin1Char('/');
    m_remoteIndex = QUrl(m_remoteFolder + FirmwareIndex::indexName());

    m_pollingTimer.setInterval(kPollingMs);
    m_progressTimer.setInterval(kProgressMs);
    m_rebootTimer.setInterval(kRebootMs);
    connect(&m_pollingTimer, &QTimer::timeout, this, &FirmwareUpdater::pollingTasks);
    connect(&m_progressTimer, &QTimer::timeout, this, &FirmwareUpdater::reportProgressToGUI);
    connect(&m_rebootTimer, &QTimer::timeout, this, &FirmwareUpdater::rebootNextDeviceToBootloader);
}

// The transfers are created without a parent, so the map owns them and they are deleted here.
FirmwareUpdater::~FirmwareUpdater()
{
    qDeleteAll(m_transfers);
}

// A null enumerator brings back the system's own, so m_portEnumerator can be used without a null
// check.
void FirmwareUpdater::setPortEnumerator(QSharedPointer<PortEnumerator> enumerator)
{
    m_portEnumerator = enumerator ? enumerator : QSharedPointer<PortEnumerator>(new SystemPortEnumerator);
}

QStringList FirmwareUpdater::bootloaderPorts() const
{
    const InterfaceManager* links = m_deviceManager ? m_deviceManager->getInterfaceManager() : nullptr;
    QStringList found;
    for (const SerialPortEntry& port : m_portEnumerator->ports()) {
        if (!PortEnumerator::isBootloader(port))
            continue;
        // A port the application already has a link on is left out, so that a transfer does not
        // compete with that link for it.
        if (links && links->hasInterface(port.name))
            continue;
        found << port.name;
    }
    return found;
}

void FirmwareUpdater::setDownloadFunction(DownloadFunction download)
{
    g_download.set(std::move(download));
}

void FirmwareUpdater::setIntervals(int pollingMs, int progressMs, int rebootMs)
{
    m_pollingTimer.setInterval(pollingMs);
    m_progressTimer.setInterval(progressMs);
    m_rebootTimer.setInterval(rebootMs);
}

// Rebuilds the path from the stamp instead of storing it; this gives the downloaded file's name
// because stampOfImageName() accepts just the names imageFileName() builds. Empty until an image
// has been fetched.
QString FirmwareUpdater::newestImagePath() const
{
    const QString folder = Helper::instance().getFirmwarePath();
    if (m_newestStamp == 0 || folder.isEmpty())
        return QString();
    return folder + FirmwareIndex::imageFileName(m_newestStamp, m_code);
}

// Takes a fraction and shows up to six significant digits: 0.5 gives "50%.", one third gives
// "33.3333%.".
QString FirmwareUpdater::progressText(double mean)
{
    return tr("Update in progress: ") + QString::number(mean * 100.0, 'g', 6) + QStringLiteral("%.");
}

// Sets the state back to Checking whether polling is switched on or off, so it has to be called
// before start(), not during a run. Transfers already running are not stopped by it.
void FirmwareUpdater::setEnabled(bool enable)
{
    m_state = Checking;
    if (enable)
        m_pollingTimer.start();
    else
        m_pollingTimer.stop();
}

void FirmwareUpdater::setAutomatic(bool automatic)
{
    m_automatic = automatic;
}

// Passes the outcome to then(). Without a downloader, then(false) runs before this method returns,
// so callers must have their own state set before calling.
void FirmwareUpdater::downloadFile(const QUrl& url, const QUrl& saveAs, qint64 maxBytes, std::function<void(bool)> then)
{
    const DownloadFunction download = g_download.get();
    if (!download) {
        qCWarning(vnUpdate).noquote() << "No downloader handed in; cannot fetch" << url.toString();
        emit networkErrorHappened();
        then(false);
        return;
    }
    download(url, saveAs, maxBytes, this, [this, url, then](bool fetched) {
        if (!fetched) {
            qCWarning(vnUpdate).noquote() << "Download failed:" << url.toString();
            emit networkErrorHappened();
        }
        then(fetched);
    });
}

// Starts a chain: the index is fetched, indexFetched() asks for the image it names, and
// imageFetched() checks that image. Each way out of the chain goes through endFetch(), but the
// early returns here emit no firmwareFetched().
bool FirmwareUpdater::downloadLatestFirmware()
{
    // The download runs while the screens go on: one of them may ask again meanwhile.
    if (m_downloading) {
        qCDebug(vnUpdate) << "Firmware download already running.";
        return false;
    }
    // Until the new image is in place, no sensor counts as updatable and newestImagePath() is
    // empty, so an automatic run cannot start with a half-written file.
    m_newestStamp = 0;
    const Helper& helper = Helper::instance();
    const QString folder = helper.getFirmwarePath();
    if (folder.isEmpty() || !helper.AssureDirectoryExists(folder)) {
        qCWarning(vnUpdate).noquote() << "Could not create directory: " << folder;
        return false;
    }
    // Set before the call, because a download that fails at once has already run endFetch() when
    // downloadFile() returns.
    m_downloading = true;
    downloadFile(m_remoteIndex, QUrl::fromLocalFile(folder + FirmwareIndex::indexName()), FirmwareIndex::MaxBytes,
                 [this, folder](bool fetched) {
                     if (fetched)
                         indexFetched(folder);
                     else
                         endFetch(false);
                 });
    // False when it failed at once (no downloader handed in, a target that cannot be written).
    return m_downloading;
}

// The name used for both the URL and the local path is the one readLocalIndex() has checked, not
// the raw line from the server.
void FirmwareUpdater::indexFetched(const QString& folder)
{
    quint64 stamp = 0;
    const QString name = readLocalIndex(&stamp);
    if (name.isEmpty()) {
        endFetch(false);
        return;
    }
    const QString image = folder + name;
    downloadFile(QUrl(m_remoteFolder + name), QUrl::fromLocalFile(image), FirmwareIndex::MaxImageBytes,
                 [this, image, stamp](bool fetched) {
                     if (fetched)
                         imageFetched(image, stamp);
                     else
                         endFetch(false);
                 });
}

void FirmwareUpdater::imageFetched(const QString& image, quint64 stamp)
{
    // An empty file counts as a failed download; it is removed and m_newestStamp stays 0.
    if (QFileInfo(image).size() <= 0) {
        qCWarning(vnUpdate).noquote() << "Firmware image from the server is empty:" << QFileInfo(image).fileName();
        QFile::remove(image);
        endFetch(false);
        return;
    }
    // Only an image in place makes sensors updatable.
    m_newestStamp = stamp;
    qCInfo(vnUpdate).noquote() << "Newest firmware:" << QFileInfo(image).fileName();
    endFetch(true);
}

void FirmwareUpdater::endFetch(bool fetched)
{
    // Cleared before the signal, so that a slot may start the next download straight away.
    m_downloading = false;
    emit firmwareFetched(fetched);
}

QString FirmwareUpdater::readLocalIndex(quint64* stamp) const
{
    const QString path = Helper::instance().getFirmwarePath() + FirmwareIndex::indexName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(vnUpdate).noquote() << "Cannot read firmware index" << path << ":" << file.errorString();
        return QString();
    }
    QString reason;
    // Reads one byte more than allowed, 65537 at most, so that imageOf() can tell an index that is
    // too long from one that just fits.
    const QString name = FirmwareIndex::imageOf(file.read(FirmwareIndex::MaxBytes + 1), m_code, stamp, &reason);
    if (name.isEmpty())
        qCWarning(vnUpdate).noquote() << "Firmware index refused:" << reason;
    return name;
}

QString FirmwareUpdater::getUpdateRevision() const
{
    return QString::number(m_newestStamp) + m_code;
}

// Rebuilds the list from the sensors online now and tells the hub the count, also when it is 0. It
// runs in the Checking state, so the list stays as it is while a run goes on.
void FirmwareUpdater::checkUpdatableDevices()
{
    const int before = m_updatableDevices.size();
    m_updatableDevices.clear();
    NotificationHub* hub = NotificationHub::instance();
    if (m_code == kNoCode) {
        hub->sendUpdatableDevices(0, kNoCode);
        return;
    }
    if (m_newestStamp == 0) {
        hub->sendUpdatableDevices(0, QStringLiteral("0"));
        return;
    }
    const QList<quint64> online = m_deviceManager ? m_deviceManager->getOnlineSerials() : QList<quint64>();
    for (const quint64 serial : online) {
        const MovisorDevice* device = m_deviceManager->getDeviceBySerial(serial);
        if (!device)
            continue;
        const QString firmware = device->getFirmware();
        const quint64 stamp = FirmwareStamp::of(firmware);
        // Any stamp other than the server's counts, a newer one too, so a sensor can also be taken
        // back to an older image. Firmware text that does not end in this edition's code belongs
        // to another edition and is passed over.
        if (stamp == m_newestStamp || firmware.right(m_code.size()) != m_code)
            continue;
        m_updatableDevices.append(serial);
        qCInfo(vnUpdate).noquote() << "Device" << Helper::toHex(serial) << "can be updated from" << stamp << "to"
                                   << m_newestStamp;
    }
    hub->sendUpdatableDevices(m_updatableDevices.size(), getUpdateRevision());
    // Emitted when the list goes from empty to filled: 0 to 2 sensors signals, 2 to 3 does not, so
    // the poll does not repeat the signal each second.
    if (before == 0 && !m_updatableDevices.isEmpty())
        emit fwUpdateAvailable();
}

// Takes a file URL or a plain path. A refused file leaves the one chosen before in place.
bool FirmwareUpdater::setManualUpdateFile(QString file)
{
    const QUrl url(file);
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // completeSuffix() is everything after the first dot, so "image.bin" passes while
    // "image.v2.bin" has the suffix "v2.bin" and is refused.
    if (path.isEmpty() || !info.isFile() || info.completeSuffix() != QLatin1String("bin")) {
        qCWarning(vnUpdate).noquote() << "File not valid. Aborting firmware update... " << folder;
        return false;
    }
    m_manualFile = file;
    Helper::instance().setSetting(QStringLiteral("LastManualFirmwarePath"), folder);
    qCInfo(vnUpdate).noquote() << "Set manual firmware update file to:" << folder;
    return true;
}

void FirmwareUpdater::refuse(const QString& text)
{
    qCWarning(vnUpdate).noquote() << "Firmware update not started:" << text;
    announceProgress(text, NotificationHub::FailedProgress);
}

// Checks everything first and changes the run's state only after the last check, so a refusal
// leaves the previous run's data alone. It does not start the polling timer: that must already run
// through setEnabled(true), or no port gets flashed.
bool FirmwareUpdater::start()
{
    // A transfer still at work must not be released below, and its port could not be opened a
    // second time.
    for (USBcommunication* transfer : qAsConst(m_transfers)) {
        if (!transfer->isFinished()) {
            refuse(tr("A firmware update is still running."));
            return false;
        }
    }
    QList<quint64> devices;
    int expected = 0;
    QString file;
    if (m_automatic) {
        file = newestImagePath();
        if (file.isEmpty() || !QFileInfo(file).isFile()) {
            refuse(tr("The new firmware has not been downloaded. Check the connection to the firmware server."));
            return false;
        }
        devices = m_updatableDevices;
        expected = devices.size();
    } else {
        if (m_manualFile.isEmpty()) {
            refuse(tr("No firmware file chosen."));
            return false;
        }
        file = m_manualFile;
        devices = m_deviceManager ? m_deviceManager->getOnlineSerials() : QList<quint64>();
        // Sensors already in their bootloader are not online and are counted by their ports: two
        // online and one such port make 3.
        expected = devices.size() + bootloaderPorts().size();
    }
    if (expected == 0) {
        refuse(tr("No sensor to update was found."));
        return false;
    }
    releaseTransfers();
    m_portProgress.clear();
    m_transferSucceeded.clear();
    m_portSerial.clear();
    m_serialQueries.clear();
    m_awaitingReturn.clear();
    m_lostPortNames.clear();
    m_portTry.clear();
    m_sparePorts.clear();
    m_transfersStarted = 0;
    // Two copies with different lives: m_devicesToUpdate shrinks as sensors return or are given
    // up, while m_rebootList stays whole because m_rebootPosition indexes it and flashedSerials()
    // uses it in a manual run.
    m_devicesToUpdate = devices;
    m_rebootList = devices;
    m_expectedDevices = expected;
    m_runFile = file;
    const QString fileName = QFileInfo(QUrl(file).isLocalFile() ? QUrl(file).toLocalFile() : file).fileName();
    // A manual file whose name is no image name of this edition gives 0; the run goes ahead, but
    // its result is reported as not verified.
    m_runStamp = m_automatic ? m_newestStamp : FirmwareIndex::stampOfImageName(fileName, m_code);
    m_returnedFirmware.clear();
    m_firmwareAsked.clear();
    m_state = Updating;
    m_rebootPosition = 0;
    qCInfo(vnUpdate).noquote() << "Firmware update of" << expected << "devices with" << file;
    // Empty when a manual run has just bootloader ports to serve; the next poll finds those
    // without a reboot.
    if (!m_rebootList.isEmpty())
        m_rebootTimer.start();
    return true;
}

// Sends one reboot per timer tick, so with the default interval three sensors are rebooted 3, 6
// and 9 seconds after the start. The timer stops with the last one.
void FirmwareUpdater::rebootNextDeviceToBootloader()
{
    if (m_rebootPosition >= m_rebootList.size()) {
        m_rebootTimer.stop();
        return;
    }
    const quint64 serial = m_rebootList.at(m_rebootPosition++);
    qCInfo(vnUpdate).noquote() << "Rebooting" << Helper::toHex(serial) << "into its bootloader";
    scheduleMessage(new Reboot(serial, kRebootIntoBootloader));
    if (m_rebootPosition >= m_rebootList.size())
        m_rebootTimer.stop();
}

void FirmwareUpdater::pollingTasks()
{
    switch (m_state) {
    case Checking:
        qCDebug(vnUpdate) << "FW updater checks for automatically updatable devices";
        checkUpdatableDevices();
        break;
    case Updating:
        qCDebug(vnUpdate) << "FW updater starts updates for devices in bootloader";
        // Ports are served before the end is checked: a sensor back on a new port leaves
        // m_awaitingReturn here, before its waiting time is tested.
        listAndFlashDevicesInBootloader();
        checkTransfersEnded();
        break;
    case WaitingForReturn:
        qCDebug(vnUpdate) << "FW updater checks if all devices rebooted after firmware update";
        checkReturned();
        break;
    }
}

void FirmwareUpdater::listAndFlashDevicesInBootloader()
{
    for (const QString& port : bootloaderPorts()) {
        // An entry stays after its transfer has ended, so a port is not flashed again at each
        // poll. Removing or renaming the entry is what opens the port to another try.
        if (m_portProgress.contains(port))
            continue;
        // Has to come before startUpdate(), which removes the entry again when the port is to be
        // asked once more.
        m_portProgress.insert(port, 0.0);
        startUpdate(port);
    }
}

// Begins a transfer on a bootloader port. An automatic run first asks for the serial, which blocks
// for a short time, and flashes just the sensors still in m_devicesToUpdate; a manual run flashes
// whatever port it is given.
void FirmwareUpdater::startUpdate(QString portName)
{
    if (m_runFile.isEmpty())
        return;
    if (m_automatic) {
        quint64 serial = 0;
        if (!BootloaderSerial::query(portName, &serial)) {
            // A bootloader just come up may not answer yet: the next poll asks again, a few times.
            SerialQueries& queries = m_serialQueries[portName];
            if (!queries.since.isValid())
                queries.since.start();
            // Both limits must be reached before the port is left alone. With one port polled each
            // second the fifth failure comes after about 4 seconds, so asking goes on until 10
            // seconds have passed. Removing the progress entry makes the next poll ask again.
            if (++queries.count < kMaxSerialQueries || queries.since.elapsed() < kSerialQueryMs)
                m_portProgress.remove(portName);
            else
                qCWarning(vnUpdate).noquote() << "Bootloader on" << portName << "gave no serial after"
                                              << queries.count << "questions; port left alone.";
            return;
        }
        // giveUp() takes a sensor off this list, so one that has used up its tries ends here too.
        // The progress entry stays, and the port is not asked again.
        if (!m_devicesToUpdate.contains(serial)) {
            qCInfo(vnUpdate).noquote() << "Sensor" << Helper::toHex(serial) << "on" << portName
                                       << "is not to be updated; port left alone.";
            return;
        }
        m_portSerial.insert(portName, serial);
    }
    // Must be looked up before m_transfersStarted goes up, since a manual run compares that count
    // with the expected number.
    const QString failedPort = returnedFrom(m_portSerial.value(portName));
    // More ports than expected and no failure to match: the port is remembered, because the
    // transfer it replaces may not have noticed its lost link yet. servedAgainOn() finds it then.
    if (failedPort.isEmpty() && !m_automatic && m_transfersStarted >= m_expectedDevices)
        m_sparePorts << portName;
    qCInfo(vnUpdate).noquote() << "Start update for port: " << portName << " with File " << m_runFile;
    auto* transfer = new USBcommunication(portName, m_runFile);
    connect(transfer, &USBcommunication::progress, this, &FirmwareUpdater::reportProgress);
    connect(transfer, &USBcommunication::UpgradeDoneSuccessful, this, &FirmwareUpdater::UpdateDone);
    connect(transfer, &USBcommunication::UpgradeDoneFailed, this,
            [this](const QString& port) { transferEnded(port, false); });
    // transferEnded() ignores a port that has no entry here, so without it the transfer's result
    // would be lost.
    m_transfers.insert(portName, transfer);
    ++m_transfersStarted;
    if (!failedPort.isEmpty())
        takeOver(failedPort, portName);
}

// Picks the lost port whose sensor a new bootloader port brings back, or "" if there is none. An
// automatic run compares serials; among several candidates the one waiting longest wins.
QString FirmwareUpdater::returnedFrom(quint64 serial) const
{
    // A manual run knows no serials: a port beyond the expected ones brings back the sensor that
    // failed first.
    if (!m_automatic && m_transfersStarted < m_expectedDevices)
        return QString();
    QString failedPort;
    // Below zero, so that an entry that began waiting in this very millisecond, with 0 elapsed, is
    // still found.
    qint64 longest = -1;
    for (auto it = m_awaitingReturn.cbegin(); it != m_awaitingReturn.cend(); ++it) {
        if (m_automatic && m_portSerial.value(it.key()) != serial)
            continue;
        if (it.value().elapsed() > longest) {
            longest = it.value().elapsed();
            failedPort = it.key();
        }
    }
    return failedPort;
}

// The reverse of returnedFrom(): from a port that has just failed to a port already serving the
// same sensor. A manual run takes its oldest spare port. An automatic run needs the same serial on
// a port whose transfer has not ended, which also rules out earlier lost entries.
QString FirmwareUpdater::servedAgainOn(const QString& failedPort) const
{
    if (!m_automatic)
        return m_sparePorts.value(0);
    const quint64 serial = m_portSerial.value(failedPort);
    for (auto it = m_portSerial.cbegin(); it != m_portSerial.cend(); ++it)
        if (it.key() != failedPort && it.value() == serial && !m_transferSucceeded.contains(it.key()))
            return it.key();
    return QString();
}

// Hands a failed port's sensor over to its new port. The old result and transfer go, so that the
// sensor counts once, not twice, when ended transfers are compared with the expected number.
void FirmwareUpdater::takeOver(const QString& failedPort, const QString& port)
{
    m_sparePorts.removeAll(port);
    qCInfo(vnUpdate).noquote() << "Bootloader of port" << portName(failedPort) << "is back on" << port
                               << "; its sensor is flashed again.";
    m_awaitingReturn.remove(failedPort);
    m_transferSucceeded.remove(failedPort);
    m_portSerial.remove(failedPort);
    // A port without an entry is on its first try, so the new port gets 2 after the first loss and
    // 3 after the second; 3 is the last one allowed.
    m_portTry.insert(port, m_portTry.value(failedPort, 1) + 1);
    m_portTry.remove(failedPort);
    // The sensor's progress starts anew.
    m_portProgress.insert(failedPort, 0.0);
    // This can be reached from the failed transfer's own signal, so the object is deleted later
    // and not while it may still be emitting.
    if (USBcommunication* failed = m_transfers.take(failedPort))
        failed->deleteLater();
}

void FirmwareUpdater::UpdateDone(QString portName)
{
    qCInfo(vnUpdate).noquote() << " Update done on port: " << portName;
    transferEnded(portName, true);
}

// Records how a transfer ended and decides whether its sensor gets another try.
void FirmwareUpdater::transferEnded(const QString& port, bool success)
{
    // The first result counts: a second signal, or one from a transfer already replaced, changes
    // nothing.
    if (!m_transfers.contains(port) || m_transferSucceeded.contains(port))
        return;
    m_transferSucceeded.insert(port, success);
    if (!success) {
        qCWarning(vnUpdate).noquote() << "Firmware update failed on port" << port;
        // A sensor whose link went away mid-transfer comes back in its bootloader on a new port,
        // once it has started anew.
        // Its new port may be served already, before the old one's loss was noticed.
        const QString newPort = servedAgainOn(port);
        // Another try needs a lost link and a try left. After giveUp() the result stays false, so
        // the port still counts as ended and is named in the final report.
        if (!m_transfers.value(port)->isLinkLost() || m_portTry.value(port, 1) >= kMaxTries) {
            giveUp(port);
        } else {
            // The sensor comes back by its serial, whatever its new port's name: on Linux often the
            // lost one's again.
            const QString lost = setAside(port);
            // Either the sensor is already being flashed on another port, or the wait for it
            // starts now; checkTransfersEnded() ends that wait after kReturnMs.
            if (!newPort.isEmpty())
                takeOver(lost, newPort);
            else
                m_awaitingReturn[lost].start();
        }
    }
    // Announced now: a short transfer may end before the progress timer's first report.
    reportProgressToGUI();
}

// Moves a port's entries to a key of their own, "COM5" to "COM5 (lost 1)", so that the poll takes
// the same port name as new when it shows up again. The try number keeps the keys apart: a second
// loss there gives "COM5 (lost 2)".
QString FirmwareUpdater::setAside(const QString& port)
{
    const QString lost = port + QStringLiteral(" (lost %1)").arg(m_portTry.value(port, 1));
    m_lostPortNames.insert(lost, port);
    m_transfers.insert(lost, m_transfers.take(port));
    m_transferSucceeded.insert(lost, m_transferSucceeded.take(port));
    // A manual run has no serial here; take() would add a 0, and finishRun() would then report
    // that instead of the port.
    if (m_portSerial.contains(port))
        m_portSerial.insert(lost, m_portSerial.take(port));
    m_portTry.insert(lost, m_portTry.value(port, 1));
    m_portTry.remove(port);
    m_portProgress.insert(lost, m_portProgress.take(port));
    // A sensor coming back on this name gets its full number of serial questions again.
    m_serialQueries.remove(port);
    return lost;
}

// Turns a "(lost n)" key back into the real port name for messages; any other key comes back
// unchanged.
QString FirmwareUpdater::portName(const QString& entry) const
{
    return m_lostPortNames.value(entry, entry);
}

// Takes the sensor off the list as well, so that checkReturned() does not wait for one that stays
// in its bootloader.
void FirmwareUpdater::giveUp(const QString& port)
{
    m_awaitingReturn.remove(port);
    if (m_portSerial.contains(port))
        m_devicesToUpdate.removeAll(m_portSerial.value(port));
}

void FirmwareUpdater::reportProgress(QString port, double progress)
{
    // The port may have been set aside since; writing here would create its entry again, and the
    // poll would then skip the port.
    if (!m_portProgress.contains(port))
        return;
    m_portProgress[port] = progress;
    // Reports are gathered by the timer, so many small steps on several ports give one message per
    // interval.
    if (!m_progressTimer.isActive())
        m_progressTimer.start();
}

double FirmwareUpdater::meanProgress() const
{
    if (m_expectedDevices <= 0)
        return 0.0;
    double sum = 0.0;
    for (const double progress : m_portProgress)
        sum += progress;
    return qBound(0.0, sum / m_expectedDevices, 1.0);
}

void FirmwareUpdater::reportProgressToGUI()
{
    checkTransfersEnded();
    const double mean = meanProgress();
    announceProgress(progressText(mean), mean);
    // Progress moves only while a transfer runs (also after the dialogue closed); the next report
    // starts the timer again.
    if (m_transferSucceeded.size() >= m_transfers.size())
        m_progressTimer.stop();
}

// Moves the run on once the transfers have ended. It is called from the poll and from progress
// reports, and does nothing outside Updating.
void FirmwareUpdater::checkTransfersEnded()
{
    if (m_state != Updating)
        return;
    // keys() makes a copy, which is needed because giveUp() removes entries during the loop.
    for (const QString& port : m_awaitingReturn.keys()) {
        if (m_awaitingReturn.value(port).elapsed() < kReturnMs)
            continue;
        qCWarning(vnUpdate).noquote() << "Bootloader of port" << portName(port)
                                      << "did not come back; its update failed.";
        giveUp(port);
    }
    // Failed transfers count as ended too. With 2 expected, one done and one lost, the count is
    // reached, but the lost sensor still waiting holds the run here.
    if (!m_awaitingReturn.isEmpty() || m_transferSucceeded.size() < m_expectedDevices)
        return;
    m_state = WaitingForReturn;
    m_progressTimer.stop();
}

// Ends the run once the sensors are back and their firmware is known. It is called by the poll and
// again by each firmware answer.
void FirmwareUpdater::checkReturned()
{
    const QList<quint64> online = m_deviceManager ? m_deviceManager->getOnlineSerials() : QList<quint64>();
    // Called before the tests below, so that sensors already back are asked while others are still
    // away.
    const bool firmwareKnown = returnedFirmwareKnown(online);
    if (m_automatic) {
        // Removed for good: a sensor seen online once counts as returned even if it drops out
        // before the others come back.
        for (const quint64 serial : online)
            m_devicesToUpdate.removeAll(serial);
        if (!m_devicesToUpdate.isEmpty())
            return;
    } else {
        // Sensors whose transfer failed stay in their bootloader.
        const int failed = int(std::count(m_transferSucceeded.cbegin(), m_transferSucceeded.cend(), false));
        // Without serials the number has to do: 3 expected and 1 failed means 2 sensors online.
        if (online.size() != m_expectedDevices - failed)
            return;
    }
    if (firmwareKnown)
        finishRun();
}

// The sensors whose new firmware can be checked. Without a stamp to compare with there are none,
// so nobody is asked and the run does not wait for answers. The manual list holds the sensors
// online at the start, not those already in their bootloader.
QList<quint64> FirmwareUpdater::flashedSerials() const
{
    if (m_runStamp == 0)
        return {};
    if (!m_automatic)
        return m_rebootList;
    QList<quint64> serials;
    for (auto it = m_portSerial.cbegin(); it != m_portSerial.cend(); ++it)
        if (m_transferSucceeded.value(it.key(), false))
            serials << it.value();
    return serials;
}

// Asks each flashed sensor that is back for its firmware and returns true once no answer is
// outstanding. An automatic run also waits for sensors not yet online.
bool FirmwareUpdater::returnedFirmwareKnown(const QList<quint64>& online)
{
    bool known = true;
    for (const quint64 serial : flashedSerials()) {
        if (m_returnedFirmware.contains(serial))
            continue;
        // A manual run does not know which port held which sensor: one that stays away had its
        // transfer fail (and is reported for it).
        if (!online.contains(serial)) {
            known = known && !m_automatic;
            continue;
        }
        known = false;
        if (m_firmwareAsked.contains(serial))
            continue;
        // The record may still hold the text from before the update: the sensor is asked itself.
        m_firmwareAsked.insert(serial);
        auto* query = new GetFirmware(serial);
        // The device record gets the answer as well, so that checkUpdatableDevices() compares the
        // new text and does not offer the update again.
        if (m_deviceManager)
            connect(query, &GetFirmware::gotFirmwareRevision, m_deviceManager, &DeviceManager::updateDeviceFirmware);
        connect(query, &GetFirmware::gotFirmwareRevision, this, &FirmwareUpdater::firmwareAfterReturn);
        // A failed or aborted question is forgotten, so the next poll sends a new one instead of
        // waiting for an answer that will not come.
        const auto askAgain = [this](quint64 device) { m_firmwareAsked.remove(device); };
        connect(query, &Message::messageFailed, this, askAgain);
        connect(query, &Message::messageAborted, this, askAgain);
        scheduleMessage(query);
    }
    return known;
}

void FirmwareUpdater::firmwareAfterReturn(quint64 serial, const QString& firmware)
{
    // Drops an answer that arrives outside the waiting phase or that this run did not ask for,
    // since start() empties m_firmwareAsked.
    if (m_state != WaitingForReturn || !m_firmwareAsked.contains(serial))
        return;
    m_returnedFirmware.insert(serial, firmware);
    checkReturned();
}

// Gathers two kinds of failure, transfers that ended badly and sensors that came back with a
// different stamp, and sends one closing message.
void FirmwareUpdater::finishRun()
{
    // Set first, so that a late firmware answer cannot finish the run a second time.
    m_state = Checking;
    // Taken now because releaseTransfers() empties the map before the message is sent.
    const int transfers = m_transfers.size();
    QStringList failed;
    for (auto it = m_transferSucceeded.cbegin(); it != m_transferSucceeded.cend(); ++it) {
        if (it.value())
            continue;
        failed << (m_portSerial.contains(it.key()) ? Helper::toHex(m_portSerial.value(it.key())) : portName(it.key()));
    }
    for (auto it = m_returnedFirmware.cbegin(); it != m_returnedFirmware.cend(); ++it) {
        const quint64 stamp = FirmwareStamp::of(it.value());
        if (stamp == m_runStamp)
            continue;
        qCWarning(vnUpdate).noquote() << "Sensor" << Helper::toHex(it.key()) << "came back with firmware"
                                      << it.value() << ", not the image's" << m_runStamp;
        failed << Helper::toHex(it.key());
    }
    // Without the image's stamp, or without the sensor of a port flashed, nothing tells which firmware
    // runs now.
    const int flashed = int(std::count(m_transferSucceeded.cbegin(), m_transferSucceeded.cend(), true));
    // More ports flashed than sensors known means that some sensor was not checked: two online and
    // one already in its bootloader give 3 flashed against 2 serials, so the result is not
    // verified.
    const bool verified = m_runStamp != 0 && flashed <= flashedSerials().size();
    releaseTransfers();
    qCInfo(vnUpdate) << "Finished updating all devices";
    if (failed.isEmpty() && !verified)
        qCWarning(vnUpdate).noquote() << "Firmware of the flashed sensors not checked: the image" << m_runFile
                                      << (m_runStamp == 0 ? "has no build stamp in its name."
                                                          : "went to a bootloader of no known sensor.");
    if (failed.isEmpty())
        NotificationHub::instance()->sendProgressFwUpdate(
                verified ? tr("Update done") : tr("Update done, firmware not verified"), 1.0f, float(transfers));
    else
        NotificationHub::instance()->sendProgressFwUpdate(tr("Update failed for: %1").arg(failed.join(", ")),
                                                          float(NotificationHub::FailedProgress), float(transfers));
}

// Empties the map at once but leaves the deletion to the event loop, so a transfer with a signal
// still under way is not destroyed in the middle of it.
void FirmwareUpdater::releaseTransfers()
{
    for (USBcommunication* transfer : qAsConst(m_transfers))
        transfer->deleteLater();
    m_transfers.clear();
}

void FirmwareUpdater::announceProgress(const QString& text, double progress)
{
    NotificationHub::instance()->sendProgressFwUpdate(text, float(progress), float(m_transfers.size()));
}
