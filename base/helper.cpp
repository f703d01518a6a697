/*
 * Reads and writes the program's settings and derives the selected session's storage folders from
 * them, alongside checksum, name, id, network and device lookups. A write through setSetting
 * stores the value, drops the cached storage root if a session key changed, then tells the one
 * observer. Folder getters go through folder() and getBasePath(), which reads the settings through
 * Helper::instance(), so that object's scope decides the storage root whichever instance is asked.
 * The cache, observer and device map are process-wide, each behind its own mutex, while the object
 * counters are atomics.
 */
#include "helper.h"

#include "crc16.h"
#include "logcategories.h"
#include "notificationhub.h"
#include "valuecipher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QUrl>

#include <atomic>

#include <cctype>

namespace {
QMutex g_debugTextMutex;

struct DeviceInfoMap
{
    QMutex mutex;
    QHash<quint64, QPair<QString, QString>> entries;
};

// A function-local static is built on first use, under the language's own locking, so calls made
// during static initialisation or from several threads find a finished map.
DeviceInfoMap& deviceInfoMap()
{
    static DeviceInfoMap map;
    return map;
}

struct SettingObserverSlot
{
    QMutex mutex;
    Helper::SettingObserver observer;
};

SettingObserverSlot& settingObserverSlot()
{
    static SettingObserverSlot slot;
    return slot;
}

// The selected session's storage root, kept between calls: reading it parses the settings twice.
struct BasePathCache
{
    QMutex mutex;
    // Kept apart from the path because an empty path is a valid cached answer: without a session
    // the settings are not parsed again on each call.
    bool valid = false;
    QString path;
    // The root was found missing and the screens were told; cleared once it is there again.
    bool missingReported = false;
};

BasePathCache& basePathCache()
{
    static BasePathCache cache;
    return cache;
}

// Only marks the path stale; the next getBasePath() reads it anew. missingReported is left as it
// is.
void forgetBasePath()
{
    BasePathCache& cache = basePathCache();
    QMutexLocker lock(&cache.mutex);
    cache.valid = false;
}

void notifySettingObserver(const QString& name, const QVariant& value)
{
    SettingObserverSlot& slot = settingObserverSlot();
    Helper::SettingObserver observer;
    {
        // The observer is copied under the lock and called outside it, so it may itself write a
        // setting or replace the observer without deadlocking on this non-recursive mutex. A call
        // already copied can still run after a replacement.
        QMutexLocker lock(&slot.mutex);
        observer = slot.observer;
    }
    if (observer)
        observer(name, value);
}
}

Helper::Helper(QObject* parent)
    : QObject(parent)
{
}

Helper& Helper::instance()
{
    static Helper helper;
    return helper;
}

void Helper::setSettingsScope(const QString& organisation, const QString& application)
{
    m_organisationName = organisation;
    m_applicationName = application;
    // readBasePath() reads only through instance(), so a scope change on another helper cannot
    // alter the storage root.
    if (this == &instance())
        forgetBasePath();
}

QString Helper::settingsFileName() const
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, m_organisationName, m_applicationName).fileName();
}

QVariant Helper::getSetting(const QString& name, bool encrypted, quint64 key) const
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, m_organisationName, m_applicationName);
    if (!encrypted)
        return settings.value(name);
    // Key 0 selects the default key, so 0 cannot serve as a key of its own. A value must be read
    // with the same flag and key it was written with.
    ValueCipher cipher(key ? key : ValueCipher::kDefaultKey);
    return QVariant(cipher.decrypt(settings.value(name).toByteArray()));
}

void Helper::setSetting(const QString& name, const QVariant& value, bool encrypted, quint64 key)
{
    {
        // The block ends the QSettings object, whose destructor writes out pending changes, before
        // the cache is dropped and the observer runs.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, m_organisationName,
                           m_applicationName);
        if (encrypted) {
            ValueCipher cipher(key ? key : ValueCipher::kDefaultKey);
            // The value passes through toByteArray(), so its original type is not kept: a number
            // is enciphered as its text.
            settings.setValue(name, cipher.encrypt(value.toByteArray()));
        } else {
            settings.setValue(name, value);
        }
    }
    // These two keys determine the storage root. Writing them other than through this method would
    // leave the cached root in force.
    if (name == QLatin1String("sessions") || name == QLatin1String("selectedSession"))
        forgetBasePath();
    notifySettingObserver(name, value);
}

void Helper::setSettingObserver(SettingObserver observer)
{
    SettingObserverSlot& slot = settingObserverSlot();
    QMutexLocker lock(&slot.mutex);
    slot.observer = std::move(observer);
}

// Writes only when the key is absent. A key stored with an empty value counts as present and is
// kept. The observer is told only if the default is really written.
void Helper::setDefaultSetting(const QString& name, const QVariant& value, bool encrypted, quint64 key)
{
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, m_organisationName,
                           m_applicationName);
        if (settings.allKeys().contains(name, Qt::CaseSensitive))
            return;
    }
    setSetting(name, value, encrypted, key);
}

QStringList Helper::getSessionSetting() const
{
    QStringList sessions = getSetting(QStringLiteral("sessions")).toStringList();
    // A list holding one empty string means no sessions; without this check it would count as a
    // session with an empty path.
    if (sessions.size() == 1 && sessions.first().isEmpty())
        return {};
    return sessions;
}

QString Helper::getBasePath() const
{
    BasePathCache& cache = basePathCache();
    {
        QMutexLocker lock(&cache.mutex);
        if (cache.valid)
            return cache.path;
    }
    // Read without holding the lock, so settings parsing does not block other threads. Two threads
    // may both read here, and the later one stores its result last.
    const QString path = readBasePath();
    QMutexLocker lock(&cache.mutex);
    cache.path = path;
    cache.valid = true;
    return path;
}

QString Helper::readBasePath()
{
    const Helper& settings = Helper::instance();
    const QStringList sessions = settings.getSessionSetting();
    // A missing or non-numeric setting converts to 0 and so selects the first session.
    const int index = settings.getSetting(QStringLiteral("selectedSession")).toInt();
    if (index < 0 || index >= sessions.size() || sessions.at(index).isEmpty())
        return QString();
    // Accepts a file URL or an absolute path: "/data/rec" becomes "/data/rec/". An entry that
    // resolves to a non-file URL, such as a web address, has no local file and gives "".
    const QString local = QUrl::fromUserInput(sessions.at(index)).toLocalFile();
    if (local.isEmpty())
        return QString();
    return local.endsWith('/') ? local : local + QLatin1Char('/');
}

QString Helper::getSessionName() const
{
    const QString base = getBasePath();
    // QDir takes an empty path as the working folder, whose name must not pass for a session name.
    if (base.isEmpty())
        return QString();
    return QDir(base).dirName();
}

QString Helper::getLogPath() const
{
    return folder("ApplicationLog/");
}

bool Helper::AssureDirectoryExists(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QString base = getBasePath();
    const QString root = QDir::cleanPath(base);
    const QString cleaned = QDir::cleanPath(QDir(path).absolutePath());
    // The added slash makes the match end at a folder boundary: with root "/data/rec",
    // "/data/rec/Data" is below it but "/data/rec2" is not. Paths outside the root, or any path
    // while there is no session, skip the presence check and are simply created.
    const bool belowRoot = !base.isEmpty() && root != QLatin1String("/")
            && (cleaned == root || cleaned.startsWith(root + QLatin1Char('/')));
    if (belowRoot) {
        const bool rootThere = QFileInfo(root).isDir();
        noteRootPresence(root, rootThere);
        // A drive that is not mounted: its mount point is no place for recordings.
        if (!rootThere)
            return false;
    }
    return QDir().mkpath(path);
}

// Creates the root even when it is missing, which AssureDirectoryExists() refuses to do. Returns
// false without a session.
bool Helper::createStorageRoot() const
{
    const QString root = getBasePath();
    return !root.isEmpty() && QDir().mkpath(root);
}

void Helper::noteRootPresence(const QString& root, bool present)
{
    BasePathCache& cache = basePathCache();
    {
        // The flag is tested and set in one locked step, so only one thread reports a loss. The
        // lock is released before the signal, since a directly connected slot may ask for the base
        // path and need the same mutex. Presence seen as no, no, yes, no reports on the first and
        // fourth call.
        QMutexLocker lock(&cache.mutex);
        const bool reported = cache.missingReported;
        cache.missingReported = !present;
        if (present || reported)
            return;
    }
    qCCritical(vnData).noquote() << "Storage folder " + root + " does not exist (a drive not mounted?): nothing "
                                    "is stored until it is there again.";
    emit NotificationHub::instance()->error(
            tr("The storage folder %1 does not exist (is its drive connected?). Nothing is saved until it "
               "is there again.").arg(root));
}

QString Helper::folder(const char* name) const
{
    // Without a session there is no storage root: never hand out paths below the filesystem root
    // or the working folder.
    const QString base = getBasePath();
    return base.isEmpty() ? QString() : base + QLatin1String(name);
}

QString Helper::getDataPath() const { return folder("Data/"); }
QString Helper::getDevicesPath() const { return folder("Devices/"); }
QString Helper::getKitsPath() const { return folder("Kits/"); }
QString Helper::getHeartRateBeltsPath() const { return folder("HeartRateBelts/"); }
QString Helper::getInterfacesPath() const { return folder("Interfaces/"); }
QString Helper::getCalibrationPath() const { return folder("Calibration/"); }
QString Helper::getExportsPath() const { return folder("Exports/"); }
QString Helper::getFirmwarePath() const { return folder("Firmware/"); }
QString Helper::getHostSoftwarePath() const { return folder("HostSoftware/"); }
QString Helper::getTestLogPath() const { return folder("TestLog/"); }
QString Helper::getTestSettingsPath() const { return folder("TestSettings/"); }
QString Helper::getJsObjectPath() const { return folder("JsObject/"); }
QString Helper::getJsonStoragePath() const { return folder("JsonStorage/"); }
// Unlike the other folders this one has no trailing slash, so a file name appended to it needs a
// separator.
QString Helper::getTempPath() const { return folder("Temp"); }
QString Helper::getCloudSyncOutDir() const { return folder("CloudSync/Outgoing/"); }
QString Helper::getCloudSyncInDir() const { return folder("CloudSync/Incoming/"); }

quint8 Helper::getSelectedApp() const
{
    // A missing setting gives edition 0. The mask keeps the low byte, so -1 becomes 255, which has
    // no short code of its own.
    return quint8(getSetting(QStringLiteral("selectedApp")).toInt() & 0xFF);
}

QString Helper::getAppShortCode() const
{
    return getEditionShortCode(getSelectedApp());
}

QString Helper::getEditionShortCode(uchar edition)
{
    switch (edition) {
    case 0: // ORVIK
    case 5: // DARNOW
        return QStringLiteral("K1MB");
    case 1: return QStringLiteral("L1MB"); // SOLKA
    case 2: return QStringLiteral("G3MB"); // BRANDEL
    case 3: return QStringLiteral("W1MB"); // TALO
    default: return QStringLiteral("NONE");
    }
}

QString Helper::latestCalibrationFile(quint64 serial, QDateTime* lastModified) const
{
    const QString calibrationFolder = getCalibrationPath();
    if (calibrationFolder.isEmpty())
        return QString();
    const QString serialText = toHex(serial);
    // QDir::Time lists the newest file first, so the first name that passes the check below is the
    // answer. The pattern alone also matches longer serials that end in the same digits.
    const QFileInfoList files = QDir(calibrationFolder).entryInfoList(
        { QStringLiteral("*") + serialText + QStringLiteral(".pwcdm") }, QDir::Files, QDir::Time);
    for (const QFileInfo& file : files) {
        // The serial must be a whole name part: sensor 1a never takes "21a.pwcdm" or "x_21a.pwcdm".
        const QString name = file.completeBaseName();
        // Index of the character just before the serial. For "1a", the name "1a" gives -1 and is
        // accepted, "x_1a" gives 1 with "_" and is accepted, and "21a" gives 0 with "2" and is
        // skipped.
        const int before = name.size() - serialText.size() - 1;
        if (before >= 0 && isxdigit(name.at(before).toLatin1()))
            continue;
        if (lastModified)
            *lastModified = file.lastModified();
        return file.absoluteFilePath();
    }
    return QString();
}

// The range is not checked against a buffer size, which is unknown here: the caller must own
// offset + length readable bytes.
quint16 Helper::crc16(const char* data, quint16 offset, quint16 length)
{
    if (!data || length == 0)
        return 0;
    return Crc16::arc(data + offset, length);
}

quint16 Helper::crc16(const QByteArray& data)
{
    return Crc16::arc(data);
}

QString Helper::sanitizeName(const QString& name)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s"));
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString result = name;
    // Blanks must be replaced before the removal, which would otherwise delete them: "Run #2 a"
    // becomes "Run_2_a". A name without permitted characters ends up empty.
    result.replace(whiteSpace, QStringLiteral("_"));
    result.remove(unsafe);
    return result;
}

// Cuts or pads on the right, counting UTF-16 units rather than bytes: at width 4, "abcdef" gives
// "abcd" and "ab" gets two blanks.
QString Helper::toFixedWidth(const QString& text, quint16 width)
{
    return text.left(width).leftJustified(width, QLatin1Char(' '));
}

quint64 Helper::randomId64()
{
    quint64 id = 0;
    // Draws again on 0, so the result is never 0.
    while (id == 0)
        id = QRandomGenerator::global()->generate64();
    return id;
}

// Text that is not hexadecimal or exceeds 64 bits gives 0, the same as a real "0"; only ok tells
// them apart.
quint64 Helper::hexToQuint64(const QString& text, bool* ok)
{
    bool parsed = false;
    const quint64 value = text.toULongLong(&parsed, 16);
    if (ok)
        *ok = parsed;
    return parsed ? value : 0;
}

void Helper::writeDebugText(const QString& fileName, const QString& text)
{
    // Device error replies are logged where they happen; no separate file is kept.
    QMutexLocker lock(&g_debugTextMutex);
    Q_UNUSED(fileName)
    Q_UNUSED(text)
}

QStringList Helper::getIpAddresses() const
{
    QStringList result;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && address != QHostAddress::LocalHost)
            result << address.toString();
    }
    return result;
}

QStringList Helper::getMACAddresses() const
{
    QStringList result;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsLoopBack))
            result << iface.hardwareAddress();
    }
    return result;
}

QStringList Helper::getInterfacesAndAddresses() const
{
    QStringList result;
    // Matching against this list leaves out IPv6 and 127.0.0.1. An interface gives one line per
    // remaining address, so it can appear several times or not at all.
    const QStringList ips = getIpAddresses();
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            for (const QString& ip : ips) {
                if (entry.ip().toString() == ip)
                    result << iface.hardwareAddress() + QLatin1Char('\t') + ip;
            }
        }
    }
    return result;
}

void Helper::setDeviceInfo(quint64 serial, const QString& label, const QString& firmware)
{
    DeviceInfoMap& map = deviceInfoMap();
    QMutexLocker lock(&map.mutex);
    map.entries.insert(serial, qMakePair(label, firmware));
}

void Helper::removeDeviceInfo(quint64 serial)
{
    DeviceInfoMap& map = deviceInfoMap();
    QMutexLocker lock(&map.mutex);
    map.entries.remove(serial);
}

// Copies the texts while the lock is held, so they stay valid if the entry is replaced or removed
// afterwards. For an unknown serial the outputs are left untouched.
bool Helper::deviceInfo(quint64 serial, QString* label, QString* firmware)
{
    DeviceInfoMap& map = deviceInfoMap();
    QMutexLocker lock(&map.mutex);
    const auto it = map.entries.constFind(serial);
    if (it == map.entries.constEnd())
        return false;
    if (label)
        *label = it->first;
    if (firmware)
        *firmware = it->second;
    return true;
}

namespace {
std::atomic<quint64> objectCounters[Helper::ObjectCounterCount] = {};
}

void Helper::count(ObjectCounter counter)
{
    // No range check here: callers must pass a real counter, never ObjectCounterCount, which is
    // the array's size.
    ++objectCounters[counter];
}

quint64 Helper::objectCount(ObjectCounter counter) const
{
    return counter >= 0 && counter < ObjectCounterCount ? objectCounters[counter].load() : 0;
}

void Helper::resetObjectCounters()
{
    // Each counter is cleared on its own, so counts arriving from other threads meanwhile may
    // survive in some of them.
    for (std::atomic<quint64>& counter : objectCounters)
        counter = 0;
}

void Helper::delay(uint seconds)
{
    // A monotonic deadline: a change of the wall clock (or midnight) neither ends nor stretches it.
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    while (!deadline.hasExpired()) {
        // Slots run inside this call, so the caller's state may change and delay() may be entered
        // again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        // Sleeps at most 5 ms between rounds to avoid a busy loop, and less near the end: with 3
        // ms left it sleeps 3.
        QThread::msleep(quint64(qBound<qint64>(0, deadline.remainingTime(), 5)));
    }
}
