#pragma once
// One entry of the cloud-sync queue: a stored object, its copy in the store, or both. Started, it
// downloads the store's copy, uploads the local object or does nothing, by the state bytes and
// change times of the two sides, and reports its end with syncDone().
#include "measurementuse.h"
#include "objectreplacement.h"

#include <QDateTime>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class CloudSyncRun;
class QFile;
class QNetworkReply;
class QSaveFile;
class Storable;
class WebdavClient;

class CloudSyncObject : public QObject
{
    Q_OBJECT
public:
    enum ObjectState { FAILED = -1, UNCHECKED = 0, CHECKING = 1, DOWNLOADING = 2, UPLOADING = 3, SYNCED = 4 };
    Q_ENUM(ObjectState)

    // A zip is fetched up to the size the store told for it plus a margin, and never beyond the cap.
    static constexpr qint64 ZipCapBytes = qint64(8) << 30;
    static constexpr qint64 ZipMarginBytes = qint64(1) << 20;
    // Unpacking a zip may write at most this many times its size (at least the floor, at most the
    // cap): the free space an item needs before its download is the zip's bound and that much.
    static constexpr qint64 UnpackRatio = 64;
    static constexpr qint64 UnpackFloorBytes = qint64(64) << 20;
    static constexpr qint64 UnpackCapBytes = qint64(8) << 30;
    // The transfer bound of a zip the store told that size of (-1: not told).
    static qint64 zipBound(qint64 announced);
    static qint64 unpackBound(qint64 zipBytes);
    // The transfer bound of a zip of that size (-1: the store did not tell it) where that many bytes
    // are free (-1: not known): the bound and its unpacking fit in the free space, and a zip of
    // unknown size gets the largest bound that does. -1 when nothing fits.
    static qint64 zipBoundFor(qint64 size, qint64 available);
    // What a download under that bound and its unpacking may write.
    static qint64 spaceNeeded(qint64 zipBound) { return zipBound + unpackBound(zipBound); }

    // A local object, with the hold that keeps a measurement from being freed or deleted while the
    // item works on it; the hold goes when the item is done with the object.
    CloudSyncObject(WebdavClient* client, CloudSyncRun* run, Storable* object, MeasurementUse hold = MeasurementUse());
    // An object known only from the store.
    CloudSyncObject(WebdavClient* client, CloudSyncRun* run, quint64 id, quint64 changeSeconds, quint8 state);
    ~CloudSyncObject() override;

    // Attaches the local object of the same id, with its change time, state byte and hold.
    void setStorable(Storable* object, MeasurementUse hold = MeasurementUse());
    // Takes over the other item's local object and its hold.
    void takeStorableFrom(CloudSyncObject* other);
    Storable* storable() const;
    bool hasStorable() const { return m_hadStorable; }
    void start();
    quint64 getId() const { return m_hadStorable ? m_storableId : m_remoteId; }
    int getState() const { return m_state; }
    // DOWNLOADING or UPLOADING once this start has sent the item's data that way; UNCHECKED while
    // nothing was sent.
    int transfer() const { return m_transfer; }
    // (metadata, zip) in the incoming folder.
    QPair<QString, QString> fileNames() const;
    // The item for the user: the object's label and id, or the category and id of a store copy.
    QString displayName() const;
    static QString displayName(const QString& label, quint64 id, const QString& category);
    // Why the item failed or was skipped; empty otherwise.
    QString reason() const { return m_reason; }

public Q_SLOTS:
    void replyFinished(QNetworkReply* handle);

Q_SIGNALS:
    void syncDone();

private:
    enum Lookup { NoCopy, Read, Unreadable };

    void setState(int state);
    Lookup readRemoteMeta();
    void compareTimestamps();
    // False with the reason when it could not be started. A zip whose size the listing did not tell
    // is asked for it first.
    bool download(QString* reason);
    bool startDownload(qint64 size, QString* reason);
    // Unpacks the received zip beside the incoming folder and puts its entries in place of the
    // object's files; anything but Done leaves the local data as they were. A zip refused before
    // its replacement (damaged, beyond its bound, unwritable, foreign) gives Failed with the reason.
    ObjectReplacement::Outcome extract(QString* refusal);
    bool uploadFile(const QString& path, QPointer<QNetworkReply>* handle);
    void fail(const QString& reason);
    void release();
    QString describe() const;

    bool m_zipUploaded = false;
    bool m_metaUploaded = false;
    int m_state = UNCHECKED;
    int m_transfer = UNCHECKED;
    QDateTime m_localChangeTime;
    QDateTime m_remoteChangeTime;
    QPointer<Storable> m_storable;
    bool m_hadStorable = false;
    quint64 m_storableId = 0;
    QString m_label;
    WebdavClient* m_client = nullptr;
    CloudSyncRun* m_run = nullptr;
    MeasurementUse m_hold;
    quint64 m_remoteId = 0;
    QPointer<QNetworkReply> m_zipUpload;
    QPointer<QNetworkReply> m_zipDownload;
    QPointer<QNetworkReply> m_sizeQuery;
    QPointer<QNetworkReply> m_metaUpload;
    quint8 m_localState = 0;
    quint8 m_remoteState = 0;
    qint64 m_zipBound = 0;
    QString m_reason;
};
