#pragma once
// Persistence base of every object that lives in a data file of its own: atomic save, load in place
// or as a new object, erase, folder scan on the thread pool, attributes, cloud-sync metadata.
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QRecursiveMutex>
#include <QString>
#include <QVariant>

#include <functional>

class QDataStream;
class QThread;
class QTimer;

class Storable : public QObject
{
    Q_OBJECT
public:
    explicit Storable(QObject* parent = nullptr);
    ~Storable() override;

    // Sets the load level to 1 and reads the object in place from its own data file.
    virtual bool loadFromDisk();
    virtual QString getLabel() const = 0;
    // Level 0: metadata read; level 1: data read; any other level: false.
    virtual bool isLoaded() const;
    // "Id", "LocalChangeTime", "Label" and "State", all as text.
    virtual QJsonObject toJson() const;
    // Base name of the data file, without folder and suffix.
    virtual QString generateFileName() const = 0;
    virtual quint8 getState() const { return 0; }

public Q_SLOTS:
    // Saves at once, or (re)starts the deferred-save timer when deferred saving is on.
    virtual bool saveToDisk();
    virtual bool eraseFromDisk();
    // Writes the data file atomically; true only when the record was written whole and committed.
    bool saveToDiskImmediate();
    // storagePath() + "/" + generateFileName() + "." + getSuffix()
    QString getAbsoluteFileName() const;

public:
    virtual QString storagePath() const = 0;
    virtual QString getTypeName() const = 0;
    // Suffix of the data file, without the dot.
    virtual QString getSuffix() const = 0;
    // Sub-folder used by the cloud-sync names and the staging ("Data/" for measurements).
    virtual QString getSubFolder() const { return QString(); }

    // Reads one record. The target is this object when inPlace, else a new object of the subclass
    // (no parent) that gets this object's load level. On success the target is moved to the scan
    // thread, announced with the subclass's loaded signal and stored in *loaded; on failure a new
    // target is deleted and false returned. completeRead() does the common tail of this.
    virtual bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) = 0;
    virtual void writeToStream(QDataStream& stream) = 0;
    // Reads the data file at path; true at once when the object is already loaded at its level.
    virtual bool load(const QString& path, bool inPlace);

    Q_INVOKABLE void setAttribute(const QString& Key, const QVariant& Value);
    Q_INVOKABLE QVariant getAttribute(const QString& Key, const QVariant& DefaultValue = QVariant()) const;
    QMap<QString, QVariant> getAttributes() const;

    void setLoadLevel(int level);
    int getLoadLevel() const;
    QDateTime getLocalChangeTime() const;
    quint64 getId() const;

    // The object's recursive lock; held across every file read and write of the object.
    void lock();
    void unlock();

    // load(path, true), then moves this object to the scan thread when one is recorded.
    bool loadFromFile(const QString& path);
    void moveToScanThread(QObject* object);

    // Scans storagePath() on the work pool for files of this type; every object read is
    // announced by the subclass's loaded signal, then scanFinished() is emitted.
    void startScan(bool deleteWhenDone);
    // The same, synchronously on the calling thread.
    void scanFolder();

    // (JSON file, archive) names in the incoming and outgoing cloud-sync folders.
    QPair<QString, QString> getCloudSyncInFileNames() const;
    QPair<QString, QString> getCloudSyncOutFileNames() const;
    // Writes the object's folder and data file into the outgoing archive and its metadata JSON;
    // both appear under their names only when both were written whole, else neither changes.
    bool stageForCloudSync();

    // Test seam: called in the writing thread for every data file written; an empty one stops it.
    using WriteObserver = std::function<void(const Storable* object)>;
    static void setWriteObserver(WriteObserver observer);
    // Test seam: called in the erasing thread before each file step of an erase (a measurement's
    // data folder, then the data file); an empty one stops it.
    static void setEraseObserver(WriteObserver observer);

    // Makes a completed rename in folder durable (fsync of the folder); true when done or not needed.
    static bool syncFolder(const QString& folder);
    // Flushes a written file to the disk; false (logged) when it cannot.
    static bool syncFile(const QString& path);
    // Writes bytes as the whole file and syncs it; false (logged) on any failure, such as a full disk.
    static bool writeWholeFile(const QString& path, const QByteArray& bytes);
    // Renames from to to in one step, replacing an existing to; false (logged) when it cannot.
    static bool renameOver(const QString& from, const QString& to);
    // True when path lies inside the selected session's storage root (and a session is selected).
    static bool isInsideStorageRoot(const QString& path);
    // True when the absolute path is folder itself or lies below it ("/" is no valid folder).
    static bool isInsideFolder(const QString& folder, const QString& path);

    // The stored measurement (StoredUses::keyOf) this object's file belongs to; empty: none.
    virtual QString storedKey() const { return QString(); }
    // Read (or first written) before the stored measurement's files were replaced or deleted: what
    // it holds is no longer what is stored, and its saves are refused.
    bool isStale() const;

Q_SIGNALS:
    void persistentChanged(Storable* item);
    void volatileChanged(Storable* item);
    void scanFinished();
    void startSaveTimer();
    void stopSaveTimer();

protected:
    // Common tail of readFromStream: checks the stream, then moves, announces and hands out the
    // target. A failed read deletes a target that is not this object.
    bool completeRead(QDataStream& stream, Storable* target, bool inPlace, Storable** loaded,
                      const std::function<void()>& announce);
    // Storage permission of a write or erase of this object's data file; logs the refusal.
    bool mayWriteDataFile(const QString& path, const char* operation) const;
    // Tells the erase observer (if any) that a file step of an erase comes.
    void observeEraseStep() const;
    // Writes the data file atomically (a new file renamed over the old). Durable: on the disk when
    // this returns. Otherwise the disk gets it in its own time, for a small record written again
    // often whose loss in a power cut the next read recovers from.
    bool writeDataFile(bool durable);
    void setId(quint64 id) { m_id = id; }
    // This object holds what is stored now (it was just read or written).
    void noteStoredGeneration();
    bool writeDurably(const QString& path);
    bool writeLightly(const QString& path);
    void setDeferredSave(bool on) { m_deferredSave = on; }

    QMap<QString, QVariant> m_attributes;
    int m_loadLevel = 1;
    mutable QRecursiveMutex m_mutex;
    bool m_metadataLoaded = false;
    bool m_dataLoaded = false;
    QDateTime m_localChangeTime;
    QThread* m_scanThread = nullptr;
    quint64 m_id = 0;
    bool m_deferredSave = false;
    QTimer* m_saveTimer = nullptr;
    // The generation of the stored measurement's files this object was read or written at.
    quint64 m_storedGeneration = 0;
    bool m_storedGenerationKnown = false;
};
