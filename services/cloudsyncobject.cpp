#include "cloudsyncobject.h"

#include "archiveextractor.h"
#include "cloudsyncmeta.h"
#include "cloudsyncrun.h"
#include "cloudsyncworker.h"
#include "folderentries.h"
#include "logcategories.h"
#include "measurement.h"
#include "objectreplacement.h"
#include "storable.h"
#include "storeduses.h"
#include "webdavclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>

namespace {

// The top-level entries of a zip from the store are one object's: its folder and its record file,
// one name, one optional suffix, and nothing the replacement of files keeps beside them.
bool namesOfOneObject(const QStringList& names)
{
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z0-9_-]+)(\\.[A-Za-z0-9]+)?$"));
    QString stem;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch() || (!stem.isEmpty() && match.captured(1) != stem)
            || name.endsWith(ObjectReplacement::markerSuffix()) || name.endsWith(ObjectReplacement::asideSuffix()))
            return false;
        stem = match.captured(1);
    }
    return !names.isEmpty() && names.size() <= 2;
}

qint64 mebibytesUp(qint64 bytes)
{
    return (qMax<qint64>(0, bytes) + (qint64(1) << 20) - 1) >> 20;
}

// Why an unpacking did not give the object's entries; empty when it did.
QString unpackRefusal(const ArchiveExtractor::Result& result, qint64 bound, const QString& folder)
{
    if (!result.opened)
        return QStringLiteral("the received zip cannot be opened");
    if (result.damaged)
        return QStringLiteral("the received zip is damaged");
    if (result.exceeded)
        return QStringLiteral("the received zip unpacks beyond its bound of %1 MiB").arg(mebibytesUp(bound));
    if (result.unwritable) {
        const qint64 free = QStorageInfo(folder).bytesAvailable();
        if (free >= 0 && free < (qint64(1) << 20))
            return QStringLiteral("the disk is full: the received zip cannot be unpacked");
        return QStringLiteral("the received zip cannot be unpacked: an entry cannot be written");
    }
    if (!result.refused.isEmpty())
        return QStringLiteral("the received zip holds entries that are not the object's own");
    if (result.written.isEmpty())
        return QStringLiteral("the received zip holds no file");
    return QString();
}

}

CloudSyncObject::CloudSyncObject(WebdavClient* client, CloudSyncRun* run, Storable* object, MeasurementUse hold)
    : m_client(client)
    , m_run(run)
{
    setStorable(object, std::move(hold));
}

CloudSyncObject::CloudSyncObject(WebdavClient* client, CloudSyncRun* run, quint64 id, quint64 changeSeconds,
                                 quint8 state)
    : m_remoteChangeTime(QDateTime::fromSecsSinceEpoch(qint64(changeSeconds), Qt::UTC))
    , m_client(client)
    , m_run(run)
    , m_remoteId(id)
    , m_remoteState(state)
{
}

CloudSyncObject::~CloudSyncObject()
{
    // Transfers still running go on without the item: their files belong to their replies.
    release();
}

void CloudSyncObject::setStorable(Storable* object, MeasurementUse hold)
{
    m_hold = std::move(hold);
    if (!object)
        return;
    m_storable = object;
    m_hadStorable = true;
    m_storableId = object->getId();
    m_label = object->getLabel();
    m_localChangeTime = object->getLocalChangeTime();
    m_localState = object->getState();
}

Storable* CloudSyncObject::storable() const
{
    return m_storable;
}

void CloudSyncObject::takeStorableFrom(CloudSyncObject* other)
{
    setStorable(other->m_storable, std::move(other->m_hold));
}

void CloudSyncObject::release()
{
    m_hold.release();
}

QString CloudSyncObject::describe() const
{
    return QStringLiteral("%1 %2").arg(m_label, QString::number(getId(), 16));
}

QString CloudSyncObject::displayName() const
{
    return displayName(m_label, getId(), m_run ? m_run->categoryFolder() : QString());
}

QString CloudSyncObject::displayName(const QString& label, quint64 id, const QString& category)
{
    const QString hex = QString::number(id, 16);
    if (!label.isEmpty())
        return QStringLiteral("%1 (%2)").arg(label, hex);
    return QStringLiteral("%1 %2").arg(category, hex).trimmed();
}

QPair<QString, QString> CloudSyncObject::fileNames() const
{
    if (m_storable)
        return m_storable->getCloudSyncInFileNames();
    const QString base = m_run->incomingCategoryPath() + QString::number(getId(), 16);
    return qMakePair(base + QStringLiteral(".json"), base + QStringLiteral(".zip"));
}

void CloudSyncObject::start()
{
    setState(UNCHECKED);
}

void CloudSyncObject::fail(const QString& reason)
{
    qCWarning(vnCloud).noquote() << "Cloud sync of" << describe() << "failed:" << reason;
    m_reason = reason;
    setState(FAILED);
}

void CloudSyncObject::setState(int state)
{
    m_state = state;
    if (state == UNCHECKED || state == DOWNLOADING || state == UPLOADING)
        m_transfer = state;
    switch (state) {
    case FAILED:
        release();
        emit syncDone();
        break;
    case UNCHECKED:
        m_zipUploaded = false;
        m_metaUploaded = false;
        if (!m_hadStorable) {
            setState(DOWNLOADING);
            break;
        }
        if (!m_storable) {
            fail(QStringLiteral("the local object is gone"));
            break;
        }
        qCDebug(vnCloud).noquote() << "UNCHECKED: " << describe();
        // Neither its half-written data go to the store nor a store copy over them.
        if (qobject_cast<Measurement*>(m_storable.data()) && StoredUses::anyAside(StoredUses::keyOf(m_storableId))) {
            fail(QStringLiteral("a sensor download into the measurement runs; it is skipped for this run"));
            break;
        }
        switch (readRemoteMeta()) {
        case Read:
            setState(CHECKING);
            break;
        case NoCopy:
            setState(UPLOADING);
            break;
        case Unreadable:
            // Never overwrite a store copy whose state cannot be read.
            fail(QStringLiteral("the store's metadata cannot be read"));
            break;
        }
        break;
    case CHECKING:
        qCDebug(vnCloud).noquote() << "CHECKING: " << describe();
        compareTimestamps();
        break;
    case DOWNLOADING:
        qCDebug(vnCloud).noquote() << "DOWNLOADING: " << describe();
        if (QString reason; !download(&reason))
            fail(reason);
        break;
    case UPLOADING:
        qCDebug(vnCloud).noquote() << "UPLOADING: " << describe();
        if (!m_storable || !m_storable->stageForCloudSync()) {
            fail(QStringLiteral("staging failed"));
            break;
        }
        if (!uploadFile(m_storable->getCloudSyncOutFileNames().second, &m_zipUpload))
            fail(QStringLiteral("the zip upload could not be started"));
        break;
    case SYNCED:
        qCDebug(vnCloud).noquote() << "SYNCED: " << describe();
        release();
        emit syncDone();
        break;
    default:
        break;
    }
}

CloudSyncObject::Lookup CloudSyncObject::readRemoteMeta()
{
    const QString path = fileNames().first;
    if (!QFileInfo::exists(path))
        return NoCopy;
    QString error;
    const CloudSyncMeta meta = CloudSyncMeta::read(path, &error);
    if (!meta.parsed) {
        qCWarning(vnCloud).noquote() << "Error parsing file from cloud: " + error << path;
        return Unreadable;
    }
    m_remoteChangeTime = QDateTime::fromSecsSinceEpoch(qint64(meta.changeSeconds), Qt::UTC);
    return Read;
}

void CloudSyncObject::compareTimestamps()
{
    const quint64 local = m_localChangeTime.isValid() ? quint64(m_localChangeTime.toSecsSinceEpoch()) : 0;
    const quint64 remote = m_remoteChangeTime.isValid() ? quint64(m_remoteChangeTime.toSecsSinceEpoch()) : 0;
    const auto localPair = qMakePair(m_localState, local);
    const auto remotePair = qMakePair(m_remoteState, remote);
    if (remotePair < localPair) {
        qCDebug(vnCloud).noquote() << "Cloud Sync object: " + m_label + " needs an upload. local ts:" << local
                                   << "remote ts:" << remote;
        setState(UPLOADING);
    } else if (localPair < remotePair) {
        qCDebug(vnCloud).noquote() << "Cloud Sync object: " + m_label + " needs a download. local ts:" << local
                                   << "remote ts:" << remote;
        setState(DOWNLOADING);
    } else {
        qCDebug(vnCloud).noquote() << "Cloud Sync object: " + m_label + " is synced";
        setState(SYNCED);
    }
}

qint64 CloudSyncObject::zipBound(qint64 announced)
{
    if (announced < 0 || announced > ZipCapBytes - ZipMarginBytes)
        return ZipCapBytes;
    return announced + ZipMarginBytes;
}

qint64 CloudSyncObject::unpackBound(qint64 zipBytes)
{
    if (zipBytes > UnpackCapBytes / UnpackRatio)
        return UnpackCapBytes;
    return qMax(UnpackFloorBytes, zipBytes * UnpackRatio);
}

qint64 CloudSyncObject::zipBoundFor(qint64 size, qint64 available)
{
    if (size >= 0) {
        const qint64 bound = zipBound(size);
        return available < 0 || spaceNeeded(bound) <= available ? bound : -1;
    }
    if (available < 0)
        return ZipCapBytes;
    // The largest bound whose download and unpacking fit (the need grows with the bound).
    qint64 low = 0;
    qint64 high = ZipCapBytes;
    while (low < high) {
        const qint64 middle = low + (high - low + 1) / 2;
        if (spaceNeeded(middle) <= available)
            low = middle;
        else
            high = middle - 1;
    }
    return low > 0 && spaceNeeded(low) <= available ? low : -1;
}

bool CloudSyncObject::download(QString* reason)
{
    *reason = QStringLiteral("the download could not be started");
    const QString name = QFileInfo(fileNames().second).fileName();
    const qint64 announced = m_run->announcedSize(name);
    if (announced >= 0)
        return startDownload(announced, reason);
    // Not listed, or listed without its size: the store is asked for the file's own.
    m_sizeQuery = m_client->sizeOf(m_run->remoteCategoryPath() + name);
    return true;
}

bool CloudSyncObject::startDownload(qint64 size, QString* reason)
{
    *reason = QStringLiteral("the download could not be started");
    const QString target = fileNames().second;
    const QString name = QFileInfo(target).fileName();
    // The recordings' disk is never filled by what a store sends.
    const QString root = m_run->localCategoryPath();
    const qint64 available = QStorageInfo(root.isEmpty() ? QFileInfo(target).absolutePath() : root).bytesAvailable();
    m_zipBound = zipBoundFor(size, available);
    if (m_zipBound < 0) {
        *reason = size >= 0 ? QStringLiteral("refused: %1 MiB free, the store copy and its unpacking need %2 MiB")
                                      .arg(available >> 20)
                                      .arg(mebibytesUp(spaceNeeded(zipBound(size))))
                            : QStringLiteral("refused: %1 MiB free, too little for a store copy of unknown size")
                                      .arg(available >> 20);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    auto* file = new QSaveFile(target);
    if (!file->open(QIODevice::WriteOnly)) {
        qCWarning(vnCloud).noquote() << " Error opening file for download: " + target << file->errorString();
        delete file;
        return false;
    }
    const QString remote = m_run->remoteCategoryPath() + name;
    m_zipDownload = m_client->getFile(remote, file, 0, m_zipBound);
    // The save-file lives as long as its transfer, also when the item goes first.
    file->setParent(m_zipDownload);
    return true;
}

bool CloudSyncObject::uploadFile(const QString& path, QPointer<QNetworkReply>* handle)
{
    auto* file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        qCWarning(vnUpload).noquote() << "Failed to open file: " + path + " for reading when trying to upload";
        delete file;
        return false;
    }
    *handle = m_client->putFile(m_run->remoteCategoryPath() + QFileInfo(path).fileName(), file);
    file->setParent(*handle);
    return true;
}

void CloudSyncObject::replyFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    const bool ok = WebdavClient::succeeded(reply);
    if (!ok && (reply == m_zipDownload || reply == m_zipUpload || reply == m_metaUpload))
        qCWarning(vnCloud).noquote() << "Reply error: " + reply->errorString();

    if (reply == m_sizeQuery) {
        m_sizeQuery = nullptr;
        bool told = false;
        const qint64 size = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&told);
        if (QString reason; !startDownload(ok && told && size >= 0 ? size : -1, &reason))
            fail(reason);
        return;
    }
    if (reply == m_zipDownload) {
        m_zipDownload = nullptr;
        if (WebdavClient::refusedAsOversized(reply)) {
            fail(QStringLiteral("the zip passed its bound of %1 bytes").arg(m_zipBound));
            return;
        }
        if (!WebdavClient::refusal(reply).isEmpty()) {
            fail(QStringLiteral("the zip download was refused: %1").arg(WebdavClient::refusal(reply)));
            return;
        }
        if (!ok) {
            fail(QStringLiteral("the zip download failed: %1").arg(reply->errorString()));
            return;
        }
        QString refusal;
        switch (extract(&refusal)) {
        case ObjectReplacement::Outcome::Done:
            setState(SYNCED);
            break;
        case ObjectReplacement::Outcome::InUse:
            fail(QStringLiteral("the measurement is in use; it is tried again on the next run"));
            break;
        case ObjectReplacement::Outcome::ForeignName:
            fail(QStringLiteral("the received zip holds entries that are not the object's own"));
            break;
        case ObjectReplacement::Outcome::Failed:
            fail(refusal.isEmpty() ? QStringLiteral("the received zip cannot be put in place") : refusal);
            break;
        }
        return;
    }
    if (reply == m_zipUpload) {
        m_zipUpload = nullptr;
        if (QIODevice* source = reply->findChild<QFile*>())
            source->close();
        m_zipUploaded = ok;
        if (!ok) {
            fail(QStringLiteral("the zip upload failed"));
            return;
        }
        // The metadata goes only beside an uploaded zip.
        if (!m_storable || !uploadFile(m_storable->getCloudSyncOutFileNames().first, &m_metaUpload)) {
            fail(QStringLiteral("the metadata upload could not be started"));
            return;
        }
    } else if (reply == m_metaUpload) {
        m_metaUpload = nullptr;
        if (QIODevice* source = reply->findChild<QFile*>())
            source->close();
        m_metaUploaded = ok;
        if (!ok) {
            fail(QStringLiteral("the metadata upload failed"));
            return;
        }
    } else {
        return;
    }
    if (m_zipUploaded && m_metaUploaded)
        setState(SYNCED);
}

ObjectReplacement::Outcome CloudSyncObject::extract(QString* refusal)
{
    const QString zip = fileNames().second;
    const QString categoryDir = m_run->localCategoryPath();
    if (categoryDir.isEmpty())
        return ObjectReplacement::Outcome::Failed;
    const QString unpack = QDir::cleanPath(m_run->incomingCategoryPath() + QStringLiteral("unpack-")
                                           + QString::number(getId(), 16));
    FolderEntries::remove(unpack);
    if (!QDir().mkpath(unpack) || !QDir().mkpath(categoryDir))
        return ObjectReplacement::Outcome::Failed;

    qCDebug(vnCloud).noquote() << "Extraction Zip File: " + zip;
    const qint64 bound = unpackBound(QFileInfo(zip).size());
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(zip, unpack, bound);
    *refusal = unpackRefusal(result, bound, unpack);
    if (!refusal->isEmpty()) {
        qCWarning(vnCloud).noquote() << "The zip of" << describe() << "is not accepted:" << *refusal;
        FolderEntries::remove(unpack);
        return ObjectReplacement::Outcome::Failed;
    }

    QStringList names;
    if (m_hadStorable) {
        if (!m_storable) {
            FolderEntries::remove(unpack);
            return ObjectReplacement::Outcome::Failed;
        }
        // A local object's zip holds its own folder and record file and nothing of another's.
        const QString name = m_storable->generateFileName();
        names << name << name + QLatin1Char('.') + m_storable->getSuffix();
    } else {
        names = QDir(unpack).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        if (!namesOfOneObject(names)) {
            qCWarning(vnCloud).noquote() << "The zip of" << describe() << "holds entries of no one object:" << names;
            FolderEntries::remove(unpack);
            return ObjectReplacement::Outcome::ForeignName;
        }
        // Known only from the store: a local file of that name belongs to an object the list
        // did not show, which a download must not replace.
        for (const QString& entry : qAsConst(names)) {
            if (QFileInfo::exists(categoryDir + QLatin1Char('/') + entry)
                || QFileInfo(categoryDir + QLatin1Char('/') + entry).isSymLink()) {
                qCWarning(vnCloud).noquote() << "Not replacing" << categoryDir + QLatin1Char('/') + entry
                                             << "which is stored but was not listed";
                FolderEntries::remove(unpack);
                return ObjectReplacement::Outcome::ForeignName;
            }
        }
    }

    ObjectReplacement replacement(categoryDir, names);
    // The item's own hold is no use by anything else. An item known only from the store claims
    // the stored id it brings, so that a download of that measurement and this copy exclude each
    // other, and it does not come over anything that appeared meanwhile.
    if (qobject_cast<Measurement*>(m_storable.data()))
        replacement.claimUnder(StoredUses::keyOf(m_storableId), &m_hold.storedClaim());
    else if (!m_hadStorable && m_run->category() == CloudSyncWorker::Data)
        replacement.claimUnder(StoredUses::keyOf(getId()));
    if (!m_hadStorable)
        replacement.refuseOverExisting();
    const ObjectReplacement::Outcome outcome = replacement.replaceFrom(unpack);
    if (outcome == ObjectReplacement::Outcome::Failed)
        qCWarning(vnCloud).noquote() << "The zip of" << describe() << "could not be put in place in" << categoryDir;
    FolderEntries::remove(unpack);
    return outcome;
}
