/*
 * Provides one shared object for storage folders, session deletion, saved JSON objects, device
 * texts and vector arithmetic. Folder methods build on the base path of the selected session and
 * give up when it is empty. The checks before deleting or copying compare resolved paths, so a
 * link or another spelling of the same folder is recognised. Text and vector methods mostly
 * forward to TextTables and VectorMath. The object also owns the interfaces thread, which starts
 * at once or, when there is no application object yet, as soon as one is created.
 */
#include "varnelhelper.h"

#include "firmwarestamp.h"
#include "flashaddress.h"
#include "logcategories.h"
#include "settingsdefaults.h"
#include "texttables.h"
#include "tracktypeinfo.h"
#include "vectormath.h"
#include "workerthreads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

namespace {
// The helper is made before the application object; a thread whose event loop starts before that
// object exists gets a warning on every start. Such a thread waits here for the application.
QThread* s_threadAwaitingApplication = nullptr;

// Runs as a Qt pre-routine while the application object is being created. Clearing the pointer
// makes a second run do nothing.
void startThreadAwaitingApplication()
{
    if (s_threadAwaitingApplication)
        s_threadAwaitingApplication->start(QThread::InheritPriority);
    s_threadAwaitingApplication = nullptr;
}
}

VarnelHelper::VarnelHelper(QObject* parent)
    : Helper(parent)
    , m_interfacesThread(new QThread)
{
    m_interfacesThread->setObjectName(QStringLiteral("InterfacesThread"));
    if (QCoreApplication::instance()) {
        m_interfacesThread->start(QThread::InheritPriority);
    } else {
        // qAddPreRoutine takes a plain function without arguments, so the thread reaches it
        // through this file-level pointer.
        s_threadAwaitingApplication = m_interfacesThread;
        qAddPreRoutine(startThreadAwaitingApplication);
    }
}

VarnelHelper::~VarnelHelper()
{
    // Cleared first, since an application created after this point would otherwise start a deleted
    // thread.
    s_threadAwaitingApplication = nullptr;
    // The singleton ends with the process: stop the thread so that its QThread can be destroyed.
    stopInterfacesThread();
    delete m_interfacesThread;
}

// Only ends the thread; the QThread object stays until the destructor, which calls this again
// before deleting it.
void VarnelHelper::stopInterfacesThread()
{
    WorkerThreads::stop(m_interfacesThread);
}

VarnelHelper& VarnelHelper::instance()
{
    // Built on the first call and destroyed at process exit. When several threads make the first
    // call at once, one builds it and the others wait.
    static VarnelHelper helper;
    return helper;
}

QString VarnelHelper::trackLabelFromID(int trackID) const
{
    // The catalogue names the contact events' time stamps "... Time Time" (files keep that name);
    // the screens say it without the doubled word.
    QString label = trackTypeInfo(uint(trackID)).displayName;
    // Changes the local copy, not the catalogue: "Left Time Time" becomes "Left Time Stamps",
    // while a single "Time" stays.
    label.replace(QStringLiteral("Time Time"), QStringLiteral("Time Stamps"));
    return label;
}

void VarnelHelper::applyLoggingFilter() const
{
    const QString rules = getSetting(QStringLiteral("Logging/LoggingFilter")).toString();
    // setFilterRules replaces the rules set through it before, so an empty setting must not reach
    // it: it would wipe them.
    if (!rules.isEmpty())
        QLoggingCategory::setFilterRules(rules);
}

bool VarnelHelper::assureDirectoryExists(const QString& Path) const
{
    return AssureDirectoryExists(Path);
}

// True only when the root and all the folders exist or could be made. No session, a missing root
// and a single failed folder all give false; the log tells them apart.
bool VarnelHelper::assureAllDirectoriesExist() const
{
    // Without a session there is no root to build the tree in.
    const QString base = getBasePath();
    if (base.isEmpty()) {
        qCWarning(vnData) << "No storage session selected, storage folders not created.";
        return false;
    }
    // Only the default root below the documents folder is made (at the first start); any other
    // that is missing, such as a drive not mounted, is left alone and reported.
    const QString defaultRoot = SettingsDefaults::defaultStorageRoot(getAppCodeName());
    // Both sides are cleaned because a trailing slash may differ: "/docs/App/" and "/docs/App"
    // count as the same root.
    if (!QFileInfo(base).isDir() && QDir::cleanPath(base) == QDir::cleanPath(defaultRoot))
        createStorageRoot();
    if (!AssureDirectoryExists(base)) {
        qCWarning(vnData).noquote() << "Storage folders not created, the storage root is missing: " + base;
        return false;
    }
    // The names are appended without a separator, so the base path has to end with one.
    const QStringList folders { base + QLatin1String("Data/"),         base + QLatin1String("Devices/"),
                                base + QLatin1String("Users/"),        base + QLatin1String("TestLog/"),
                                base + QLatin1String("Firmware/"),     base + QLatin1String("HostSoftware/"),
                                getJsObjectPath(),                     base + QLatin1String("CloudSync/Outgoing/"),
                                base + QLatin1String("CloudSync/Incoming/"), getJsonStoragePath() };
    bool allMade = true;
    for (const QString& folder : folders) {
        // A failure does not end the loop: the remaining folders are still tried and each failed
        // one is logged.
        if (!AssureDirectoryExists(folder)) {
            qCWarning(vnData) << "Could not create storage folder" << folder;
            allMade = false;
        }
    }
    return allMade;
}

bool VarnelHelper::isBasePathWritable() const
{
    const QString base = getBasePath();
    bool writable = false;
    if (!base.isEmpty()) {
        // A uniquely named probe that is removed again: no file of the user is touched.
        QTemporaryFile probe(base + QLatin1String("writetest_XXXXXX"));
        // Opening creates the file, so this tries a real write to the folder instead of reading
        // its permission flags.
        writable = probe.open();
    }
    qCDebug(vnData).noquote() << "Storage " + base + " writable: " + (writable ? "true" : "false");
    return writable;
}

QString VarnelHelper::getLastManualFirmwarePath() const
{
    return getSetting(QStringLiteral("LastManualFirmwarePath")).toString();
}

QString VarnelHelper::getCurrentBinPath() const
{
    // Steps up from the program folder and into its sibling "bin"; the path is not cleaned, so
    // "/opt/app/tools" gives "/opt/app/tools/../bin/".
    return getBinPath() + QLatin1String("/../bin/");
}

void VarnelHelper::setSessionSetting(const QStringList& l)
{
    // With no sessions left the selection is cleared too, as it could only name one that is no
    // longer listed. A non-empty list leaves the selection alone.
    if (l.isEmpty()) {
        setSetting(QStringLiteral("sessions"), QString());
        setSetting(QStringLiteral("selectedSession"), QString());
        return;
    }
    setSetting(QStringLiteral("sessions"), l);
}

QString VarnelHelper::localFileFromUrl(const QString& urlString) const
{
    // Accepts a file URL as well as a plain absolute path, both giving the plain path. Anything
    // taken for a web address gives an empty string, which callers must check.
    return QUrl::fromUserInput(urlString).toLocalFile();
}

namespace {
// The folder as an absolute, clean path without symbolic links where it exists.
QString resolvedFolder(const QString& path)
{
    const QFileInfo info(path);
    // Empty for a path that does not exist; the absolute path is then used instead.
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

bool isSameOrInside(const QString& path, const QString& folder)
{
    // The added slash keeps a mere common prefix from matching: "/data/run10" is not inside
    // "/data/run1", but "/data/run1/x" is. A root such as "/" already ends with one. Both paths
    // should come from resolvedFolder, as the comparison is purely textual.
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + QLatin1Char('/'));
}
}

// Deletes the folder with everything in it, but only if it passes every check below, the last
// being that it is a listed session. The session list is not changed here; that is done through
// setSessionSetting.
bool VarnelHelper::deleteSession(const QString& storagePath)
{
    const QString local = localFileFromUrl(storagePath);
    if (local.isEmpty() || QDir::isRelativePath(local)) {
        qCWarning(vnData) << "Refusing to delete session, not an absolute folder:" << storagePath;
        return false;
    }
    // With the home folder "/home/me", the targets "/home/me" and "/home" are refused below, while
    // "/home/me/runs/a" gets past the home check.
    const QString target = resolvedFolder(local);
    const QDir targetDir(target);
    // Never the root, nor a folder holding the home or working folder.
    if (targetDir.isRoot() || isSameOrInside(resolvedFolder(QDir::homePath()), target)
        || isSameOrInside(resolvedFolder(QDir::currentPath()), target)) {
        qCWarning(vnData) << "Refusing to delete session folder" << target;
        return false;
    }
    bool listed = false;
    for (const QString& session : getSessionSetting()) {
        const QString sessionLocal = localFileFromUrl(session);
        // Both sides go through the same resolution, so a session stored as a file URL or through
        // a link still matches.
        if (!sessionLocal.isEmpty() && resolvedFolder(sessionLocal) == target)
            listed = true;
    }
    if (!listed) {
        qCWarning(vnData) << "Refusing to delete a folder that is not a session:" << target;
        return false;
    }
    QDir dir(target);
    // Does not stop at the first failure, so false can mean that part of the content is already
    // gone.
    const bool removed = dir.removeRecursively();
    if (!removed)
        qCWarning(vnData) << "Could not remove session folder" << target;
    return removed;
}

// Turns a name into a full path. Saving and loading both take an empty result as a refusal and
// return without touching the disk.
QString VarnelHelper::jsObjectFile(const QString& fileName) const
{
    // Names come from the screens: a plain file name inside "JsObject/", nothing else.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName.contains(QLatin1String(".."))) {
        qCWarning(vnData) << "Refused JS object name" << fileName;
        return QString();
    }
    const QString folder = getJsObjectPath();
    if (folder.isEmpty()) {
        qCWarning(vnData) << "No storage session selected for JS object" << fileName;
        return QString();
    }
    return folder + fileName;
}

void VarnelHelper::saveJsObject(const QString& FileName, const QVariantMap& objectToSave)
{
    const QString path = jsObjectFile(FileName);
    if (path.isEmpty())
        return;
    // QSaveFile does not create missing folders, so this has to come before the open.
    AssureDirectoryExists(getJsObjectPath());
    // Writes to a temporary file that replaces the target only at the commit, so a failed save
    // leaves the previous object as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(vnData) << "Couldn't open save file: " << FileName;
        return;
    }
    file.write(QJsonDocument(QJsonObject::fromVariantMap(objectToSave)).toJson(QJsonDocument::Indented));
    // A failed write of what is still buffered shows in the flush only: the commit would not report it.
    if (!file.flush())
        file.cancelWriting();
    // After cancelWriting the commit returns false, which brings a failed flush to this warning
    // too.
    if (!file.commit())
        qCWarning(vnData) << "Couldn't write save file: " << FileName << file.errorString();
}

QVariantMap VarnelHelper::loadJsObject(const QString& FileName) const
{
    const QString path = jsObjectFile(FileName);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(vnData) << "Couldn't open save file." << FileName;
        return {};
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        qCWarning(vnData) << "Unreadable JS object" << FileName << error.errorString();
    // After a parse error the document is null, and its object is empty. The caller therefore gets
    // an empty map for a refused name, a missing file and broken JSON alike, and cannot tell these
    // from a saved empty object.
    return document.object().toVariantMap();
}

QVariantMap VarnelHelper::returnObject() const
{
    return { { QStringLiteral("language"), QStringLiteral("QML") },
             { QStringLiteral("released"), QDate(2010, 9, 21) } };
}

QString VarnelHelper::getDeviceLabelBySerialString(const QString& devSerial) const
{
    return getDeviceLabelBySerial(hexToQuint64(devSerial));
}

QString VarnelHelper::getDeviceFirmwareRevision(quint64 serial) const
{
    QString firmware;
    // When deviceInfo returns false the caller gets the placeholder below, so the result is not
    // always a revision. getDeviceFirmwareVersion hands that placeholder on to FirmwareStamp::of
    // as well.
    if (deviceInfo(serial, nullptr, &firmware))
        return firmware;
    return QStringLiteral("DEVICE_OFFLINE");
}

quint64 VarnelHelper::getDeviceFirmwareVersion(quint64 serial) const
{
    return FirmwareStamp::of(getDeviceFirmwareRevision(serial));
}

QString VarnelHelper::getMobileDeviceSerialString() const
{
    return toHex(336699);
}

// Checks the two folders once for the whole tree and leaves the walk to copyTree, which calls
// itself for each subfolder.
bool VarnelHelper::copyRecursively(const QString& sourceFolder, const QString& destFolder) const
{
    if (!QDir(sourceFolder).exists())
        return false;
    // A destination inside the source would be copied into itself without end.
    if (isSameOrInside(resolvedFolder(destFolder), resolvedFolder(sourceFolder))) {
        qCWarning(vnData) << "Refusing to copy" << sourceFolder << "into itself:" << destFolder;
        return false;
    }
    return copyTree(sourceFolder, destFolder);
}

bool VarnelHelper::copyTree(const QString& sourceFolder, const QString& destFolder) const
{
    QDir source(sourceFolder);
    if (!source.exists())
        return false;
    if (!QDir().mkpath(destFolder))
        return false;
    const QString sep = QDir::separator();
    for (const QString& name : source.entryList(QDir::Files)) {
        // QFile::copy does not overwrite, so a file already present at the destination ends the
        // whole copy with false. What was copied until then stays there.
        if (!QFile::copy(sourceFolder + sep + name, destFolder + sep + name)) {
            qCWarning(vnData) << "Could not copy" << sourceFolder + sep + name;
            return false;
        }
    }
    // Linked folders are not followed: a link back up the tree would never end.
    for (const QString& name : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!copyTree(sourceFolder + sep + name, destFolder + sep + name))
            return false;
    }
    return true;
}

QString VarnelHelper::featureIndexToString(int index) const
{
    // Folds all negative indices into one value: -5 is looked up as uint(-1), just like -1, where
    // a plain cast would give a different number for each.
    return index < 0 ? TextTables::featureEnumToString(uint(-1)) : TextTables::featureEnumToString(uint(index));
}

// This and the following one-line methods pass the value on unchanged; how a value out of range is
// shown is decided in TextTables.
QString VarnelHelper::getActivityClassName(int value) const { return TextTables::activityClassName(value); }
QString VarnelHelper::hrZoneString(uchar heartZone) const { return TextTables::hrZoneString(heartZone); }
QString VarnelHelper::msToTimeString(uint ms) const { return TextTables::msToTimeString(ms); }
QString VarnelHelper::deviceStateToString(int state) const { return TextTables::deviceStateToString(state); }
QString VarnelHelper::featureEnumToString(uint feature) const { return TextTables::featureEnumToString(feature); }
QString VarnelHelper::activityStateToString(uint state) const { return TextTables::activityStateToString(state); }
QString VarnelHelper::mpuModeToString(uint mode) const { return TextTables::mpuModeToString(mode); }
QString VarnelHelper::eventIdToString(uint eventId) const { return TextTables::eventIdToString(eventId); }

QString VarnelHelper::scanButtonText(bool scanning) const
{
    return scanning ? tr("Scanning") : tr("Scan");
}

int VarnelHelper::flashAddressToPageIndex(const FlashAddress& address)
{
    // Counts 64 pages to a block and 4096 blocks to a LUN, then adds a fixed offset. LUN 1, block
    // 2, page 3 gives (4096 + 2) * 64 + 3 = 262275, plus 262209 makes 524484. The parts are not
    // range-checked: page 64 of block 0 yields the same index as page 0 of block 1.
    return ((address.getLun() * 4096 + address.getBlock()) * 64 + address.getPage()) + 0x40041;
}

QVector3D VarnelHelper::addVectors(const QVector3D& vec0, const QVector3D& vec1) const
{
    return vec0 + vec1;
}

double VarnelHelper::angleBetweenVectors(const QVector3D& vec0, const QVector3D& vec1) const
{
    return VectorMath::angleBetweenVectors(vec0, vec1);
}

double VarnelHelper::angleBetweenVectorsBeta(const QVector3D& vec0, const QVector3D& vec1) const
{
    return VectorMath::angleBetweenVectorsBeta(vec0, vec1);
}

QVector3D VarnelHelper::normVectorLength(const QVector3D& vec, float length) const
{
    return VectorMath::normVectorLength(vec, length);
}

QQuaternion VarnelHelper::normalQuat(float angle, const QVector3D& axis) const
{
    return VectorMath::normalQuat(angle, axis);
}

QQuaternion VarnelHelper::quaternionNoRoll(const QQuaternion& quat, double angle) const
{
    return VectorMath::quaternionNoRoll(quat, angle);
}

double VarnelHelper::rad2Deg(double radians) const
{
    return VectorMath::rad2Deg(radians);
}

QVector3D VarnelHelper::rotateVectorByQuaternion(const QVector3D& vec, const QQuaternion& quat) const
{
    // Qt multiplies with the conjugate, not the inverse, so only a unit quaternion keeps the
    // length of the vector: one of length 2 makes it four times as long.
    return quat.rotatedVector(vec);
}

QVector3D VarnelHelper::getEulerFromQuaternion(const QQuaternion& quat) const
{
    return VectorMath::eulerFromQuaternion(quat);
}

QVector3D VarnelHelper::getQuaternionAxis(const QQuaternion& quat, uchar axis, float length) const
{
    return VectorMath::quaternionAxis(quat, axis, length);
}

QVector3D VarnelHelper::getQuaternionAxis(const QQuaternion& quat, uchar axis) const
{
    // Passes no length, so the length of the result is up to VectorMath.
    return VectorMath::quaternionAxis(quat, axis);
}

void VarnelHelper::startRamUsageLog()
{
    m_ramLogTimer.setInterval(5000);
    // The unique connection keeps a repeated start from writing each line twice; such a call only
    // restarts the 5 s interval.
    connect(&m_ramLogTimer, &QTimer::timeout, this, &VarnelHelper::updateRamLog, Qt::UniqueConnection);
    m_ramLogTimer.start();
}

void VarnelHelper::updateRamLog()
{
    // The figures are not measured on this platform; the line keeps its place in the log.
    const uint currentMb = 0;
    // Joined into one string because qDebug would put spaces between separately streamed parts.
    qDebug().noquote() << "Ram usage: " + QString::number(currentMb) + "MB (Max: "
            + QString::number(m_peakRamMb) + "MB)";
}
