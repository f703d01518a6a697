#pragma once
// One recording session: its sensors and their track lists, times, sampling rate, texts,
// attributes, video mappings and status; stored as "<id>.pwm" in the data folder, its track data in
// the folder "<id>/" beside it.
#include "measurementuse.h"
#include "storable.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

class Exporter;
class MeasurementKit;
class QDataStream;
class Track;
class TrackList;
class VideoMapping;

class Measurement : public Storable
{
    Q_OBJECT
    Q_PROPERTY(QString LabelText READ getLabelText WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QDateTime StartTime READ getStartTime WRITE setStartTime NOTIFY startTimeChanged)
    Q_PROPERTY(QDateTime MaxTime READ getMaxTime)
    Q_PROPERTY(QDateTime StopTime READ getStopTime WRITE setStopTime NOTIFY stopTimeChanged)
    Q_PROPERTY(ushort SamplingRate READ getSamplingRate NOTIFY samplingRateChanged)
    Q_PROPERTY(ushort RecordedRate READ getRecordedRate NOTIFY samplingRateChanged)
    Q_PROPERTY(uint MinSample READ getMinSample)
    Q_PROPERTY(uint MaxSample READ getMaxSample)
    Q_PROPERTY(uint SampleNumberLive READ getSampleNumberLive)
    Q_PROPERTY(qulonglong id READ getId)
    Q_PROPERTY(QString MeasurementIdString READ getMeasurementIdString)
    Q_PROPERTY(int MeasurementType READ getMeasurementType WRITE setMeasurementType)
    Q_PROPERTY(int NumberOfKits READ getNumberOfKits NOTIFY numberOfKitsChanged)
    Q_PROPERTY(QVariant videoMappings READ getVideoMappings NOTIFY videoMappingsChanged)
    Q_PROPERTY(QStringList MeasurementTrackIDs READ getTrackIDsForMeasurement NOTIFY trackIDsChanged)
    Q_PROPERTY(uchar MeasurementStatus READ getStatus NOTIFY measurementStatusChanged)
public:
    enum MeasurementState {
        STATE_WAITING_FOR_START = 0,
        STATE_RUNNING = 1,
        STATE_STOPPED = 2,
        STATE_UPLOADED = 3,
        STATE_PROCESSED = 4,
        STATE_EXPORTED = 5
    };
    Q_ENUM(MeasurementState)
    enum StateStatus { STATUS_COMPLETELY = 0, STATUS_PARTLY = 1, STATUS_NONE = 2 };
    Q_ENUM(StateStatus)
    enum MeasurementStatus { MEASUREMENT_PENDING = 0, MEASUREMENT_ACTIVE = 1, MEASUREMENT_FINISHED = 2 };
    Q_ENUM(MeasurementStatus)
    // Attribute keys (the values as decimal text) of the TALO runs and the KELDA zero angles.
    enum TALO_MeasurementAttributes {
        ATTR_TALO_RUN_NUMBER = 0,
        ATTR_TALO_RUN_DESCRIPTION = 1,
        ATTR_TALO_RUN_START_TIME = 2,
        ATTR_TALO_RUN_STOP_TIME = 3
    };
    Q_ENUM(TALO_MeasurementAttributes)
    enum KELDA_MeasurementAttributes { ATTR_KELDA_SHIN_ANGLE_ZERO = 0, ATTR_KELDA_FOOT_ANGLE_ZERO = 1 };
    Q_ENUM(KELDA_MeasurementAttributes)

    explicit Measurement(QObject* parent = nullptr, quint64 id = 0);
    // For the meta-type system: stored fields only; no kits, track lists, video mappings or status.
    Measurement(const Measurement& other);
    ~Measurement() override;

    // ---- Storable ---------------------------------------------------------------------------
    QString getLabel() const override;
    Q_INVOKABLE QString generateFileName() const override;
    quint8 getState() const override;
    QString storagePath() const override;
    QString getTypeName() const override;
    QString getSuffix() const override;
    QString storedKey() const override;
    QString getSubFolder() const override;
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override;
    void writeToStream(QDataStream& stream) override;
    // The measurement's own folder: the data folder followed by the id in hexadecimal.
    QString dataFolder() const;

    // ---- texts, times, rate ------------------------------------------------------------------
    QString getLabelText() const;
    QString getUserName() const;
    QString getAppName() const { return m_appName; }
    QString getSetupName() const { return m_setupName; }
    QString getBtIdentificationsString() const;
    void appendBtIdentification(const QString& identification);
    Q_INVOKABLE QDateTime getStartTime() const { return m_startTime; }
    QDateTime getStopTime() const { return m_stopTime; }
    QString getMeasurementIdString() const;
    qint64 getFileVersion() const { return m_fileVersion; }
    QString getStartTimeFileString() const;
    void setSamplingRate(quint16 rate);
    // The rate the sample numbers count at: SOLKA's 64, else the stored rate (the sensors' base
    // frequency); BRANDEL's 20 while none is stored. Never 0.
    quint16 getSamplingRate() const;
    // The rate the track's sample numbers count at: the one above, but 20 Hz for the positioning
    // system's tracks of a BRANDEL measurement, whatever the sensors recorded at.
    Q_INVOKABLE quint16 getSampleClockRate(quint16 trackId) const;
    // The rate the track's samples were taken at: its clock over its down-sampling.
    quint16 getTrackRate(const Track* track) const;
    // The rate the sensors' tracks were recorded at: the highest over the recorded tracks in
    // memory, else the stored rate; 0 while unknown. What the screens and file banners show.
    quint16 getRecordedRate() const;
    // A track the sensors record (not one the host computes, nor the user's tags).
    static bool isRecordedTrack(quint16 trackId);
    uint getSampleNumberLive() const;
    QDateTime getMaxTime() const;
    int getNumberOfKits() const;
    quint8 getStatus() const { return m_status; }

    quint32 getDeviceStartAddress(quint64 serial) const;
    quint32 getDeviceStopAddress(quint64 serial) const;
    void setDeviceStartAddress(quint64 serial, quint32 address);
    void setDeviceStopAddress(quint64 serial, quint32 address);
    void setDeviceUploadAddress(quint64 serial, quint32 address);

    // ---- devices ------------------------------------------------------------------------------
    void addDevice(quint64 serial);
    // The screens' form: the serial as hexadecimal text (refused with a message when it is not).
    Q_INVOKABLE bool addDevice(const QString& serial);
    void setDeviceUploaded(quint64 serial);
    bool isDeviceUploaded(quint64 serial) const;
    // Ascending.
    QList<quint64> getDeviceSerials() const;
    Q_INVOKABLE QStringList getDeviceSerialsStringInMeasurement() const;
    // Drops uploaded serials whose track-list file is gone.
    void checkTrackListFilesExist();
    void clearDataForDevice(quint64 serial);
    // A new download of the device's data replaces the stored ones only once it has ended well:
    // until then they are set aside, files, tracks and uploaded flag. While a set stays aside (a
    // download after a cancelled one), it remains the one kept. False (nothing changed) when the
    // files cannot be moved, with the registry's reason in refusal when it refused the set-aside
    // (StoredUses::refusedAsWait: it would wait, for a read of the sensor's data).
    bool setAsideDataForDevice(quint64 serial, QString* refusal = nullptr);
    // The new download failed: its data go and those set aside come back as they were. False when
    // nothing was set aside.
    bool restoreDataForDevice(quint64 serial);
    // The new download is stored: the data set aside go.
    void dropSetAsideData(quint64 serial);
    // The download of the sensor's data ends with its owner, as at a program end: nothing runs it
    // any more in this process, and what it left is recovery's (or goes with an erase).
    static void letGoOfSetAside(quint64 measurementId, quint64 serial);
    // Brings back data a download set aside when the program ended before the download did.
    void restoreLeftAsideData();
    // What a scan does with a record it read, off the GUI thread: at the first look at the stored
    // measurement in this process, the files of tracks an earlier process left unlisted go. Left to
    // restoreLeftAsideData() when a sensor's data wait for recovery.
    void removeLeftUnlistedTracks();

    // ---- track lists and tracks ---------------------------------------------------------------
    // The device's track list, created (and announced by trackIDsChanged) when missing; null for 0.
    TrackList* getDeviceTrackList(quint64 serial);
    // The device's track list or null; never creates.
    TrackList* findDeviceTrackList(quint64 serial);
    // The device's list in memory, else its stored list read and registered, else null with
    // nothing registered: what a reader of inputs asks for, so that a look-up changes nothing.
    TrackList* findOrReadDeviceTrackList(quint64 serial);
    QList<quint64> getTrackListSerials() const;
    Track* addNewTrack(quint64 serial, quint16 trackId, quint8 configIndex);
    Track* getTrack(quint64 serial, quint16 trackId);
    void trackListCompleted();
    void emitSignalProcessingComplete();
    void removeDeviceTrackList(quint64 serial);
    void saveAllTrackLists();
    void saveDeviceTrackList(quint64 serial);
    // Saves the device's tracks (behind their queued chunk saves) and then its track list on the
    // work pool; done(ok) runs in the context's thread once all ended, ok false when any
    // of them failed.
    void saveDeviceDataInBackground(quint64 serial, QObject* context, std::function<void(bool ok)> done);
    void releaseDeviceTrackListData(quint64 serial);
    bool isDataLoaded() const;

    // ---- samples (the screens pass serials as hexadecimal text) ------------------------------
    Q_INVOKABLE QStringList getTrackIDsForDevice(const QString& device);
    // The ids of the track lists, then the appended ones, each once.
    Q_INVOKABLE QStringList getTrackIDsForMeasurement();
    // Adds a text to the measurement's track ids (kept in its attributes); a known one is kept once.
    void appendMeasurementTrackId(const QString& trackId);
    Q_INVOKABLE bool hasDeviceTrack(const QString& dev, quint16 trackId);
    Q_INVOKABLE bool hasDeviceTracks(const QString& dev, const QList<quint16>& ids);
    // Largest last sample number over every track (or over the tracks of that id); 0 for none.
    Q_INVOKABLE uint getMaxSample(quint16 trackId = 0);
    // Smallest first sample number; 0xFFFFFFFF for none.
    Q_INVOKABLE uint getMinSample(quint16 trackId = 0);
    // {"value", "found"}: found is false (and value 0) when the track or a sample in range is missing.
    Q_INVOKABLE QVariantMap getMaxSampleValue(const QString& dev, int trackId, uint from, uint to);
    Q_INVOKABLE QVariantMap getMinSampleValue(const QString& dev, int trackId, uint from, uint to);
    // 0xFFFFFFFF stands for the track's last sample.
    Q_INVOKABLE double getScalarSampleQML(const QString& dev, quint16 trackId, uint sampleNumber = 0xFFFFFFFFu);
    Q_INVOKABLE QList<double> getVectorSampleQML(const QString& dev, quint16 trackId,
                                                 uint sampleNumber = 0xFFFFFFFFu);
    Q_INVOKABLE uint getNumberOfSamplesQML(const QString& deviceSerial, uint trackId);
    Q_INVOKABLE QDateTime getSampleDateTime(int sampleNumber, bool relative = false) const;
    Q_INVOKABLE QList<quint32> getDayStartSampleNumbers(QDateTime day) const;

    // ---- annotations, attributes, video mappings -----------------------------------------------
    Q_INVOKABLE void insertUserAnnotationQml(const QString& deviceSerial, quint16 trackId, uint sampleNumber,
                                             const QVariantMap& annotation);
    void insertUserAnnotation(quint64 serial, quint16 trackId, uint sampleNumber, const QVariantMap& annotation);
    Q_INVOKABLE QVariantList getAnnotationsQml(const QString& deviceSerialString, quint16 trackId, uint from = 0,
                                               uint to = 0);
    Q_INVOKABLE void deleteUserAnnotationQml(const QString& deviceSerialString, quint16 trackId, uint sampleNumber);
    Q_INVOKABLE QVariantMap getActivePlottersQml(const QString& deviceSerial) const;
    Q_INVOKABLE void setActivePlottersQml(const QString& deviceSerial, const QVariantMap& plotters);
    Q_INVOKABLE QObject* getVideoMapping(int index) const;
    Q_INVOKABLE QVariant getVideoMappings() const;
    int getVideoMappingCount() const { return m_videoMappings.size(); }

    // ---- kits (filled and used by the kit side) ----------------------------------------------
    // Ascending.
    QList<quint64> getKitIds() const;
    // The attached kits, children of this measurement; the list object is the item list of the kit
    // model that shows them and lives as long as the measurement. Changed in this object's thread
    // only: other threads look kits up through getKit().
    QList<Storable*>* getKitList() const { return m_kits.get(); }
    // The attached kit with that id, or null (logged). Any thread.
    MeasurementKit* getKit(quint64 kitId) const;
    Q_INVOKABLE QString getFirstKitIdInMeasurementString() const;
    // Puts a copy of the running edition's kit into the measurement; null when the id is already
    // in it or the edition has no kits.
    MeasurementKit* createKitForDevice(MeasurementKit* source);
    // The kit model that lists this measurement's kits (only kept).
    void setKitModel(QObject* kitModel) { m_kitModel = kitModel; }
    // STATUS_COMPLETELY when every attached kit reached the state, PARTLY when some, else NONE.
    Q_INVOKABLE int isInKitStateQML(int state) const;
    // Raises the status from the kit states; true when it rose. It never goes down.
    bool updateMeasurementStatus();
    // The exporter of the measurement type, child of this measurement.
    Exporter* createExporter();
    int getExportCount() const { return m_exportCount; }
    int getExportsDone() const { return m_exportsDone; }

    // Lets go of the track lists (their queued saves end first), erases the data folder, then (only
    // once it is gone) the record file.
    bool eraseFromDisk() override;

    // ---- use by work in progress (processing, export, sync; taken through MeasurementUse) --------
    int useCount() const { return m_useCount.loadAcquire(); }
    // Frees the measurement (deleteLater) once its exports are done and nothing uses it any more.
    void deleteWhenIdle();

public Q_SLOTS:
    void setLabel(const QString& label);
    void setStartTime(const QDateTime& time);
    void setStopTime(const QDateTime& time);
    void setMeasurementType(int type);
    int getMeasurementType() const { return m_measurementType; }
    QStringList getDeviceLabelsStringInMeasurement() const;
    // Takes a list read from disk for its sensor; a list of that sensor already in use is kept and
    // the one read goes.
    void setDeviceTrackList(TrackList* trackList);
    void deleteAllUserAnnotations(const QString& deviceSerialString, quint16 trackId);
    void setAttribute(const QString& key, const QVariant& value);
    void addVideoMapping(const QUrl& videoFile);
    void deleteVideoMapping(int index);
    void loadMeasurementDataFromDisk();
    void parallelLoadMeasurementDataFromDisk();
    void parallelSaveMeasurementData();
    void unloadAllData();
    void parallelUnloadAllData();
    void addKit(MeasurementKit* kit);
    void removeKit(const QString& kitIDString);
    // Reads the kits from their files, replacing the attached ones. While work holds the
    // measurement (MeasurementUse) the attached kits stay, as that work uses them: only kits not
    // attached yet are read.
    bool loadKitsForMeasurement();
    void Export(QSet<quint64> devsToExport, QSet<quint16> tracksToExport);
    void Export(QSet<quint64> devsToExport);
    void Export();
    void countExportsDone(Measurement* measurement, qulonglong target);

Q_SIGNALS:
    void deviceUploaded(qulonglong deviceSerial, Measurement* measurement);
    void loadedMeasurementFromDisk(Measurement* loadedMeasurement);
    void unloadedMeasurementDataFromDisk(Measurement* measurement);
    void loadedMeasurementDataFromDisk(Measurement* loadedMeasurement);
    void allExportsDone(Measurement* measurement);
    // The end of an export as the user is told of it: how many files were written, the folder
    // that holds them, why the export failed (empty when it did not), and what the files hold less
    // than asked for (empty when nothing).
    void exportFinished(int fileCount, QString folder, QString failure, QString note);
    void measurementTrackListComplete(Measurement* measurement);
    void signalProcessingComplete(Measurement* measurement);
    void labelChanged(QString Label);
    void startTimeChanged(QDateTime);
    void stopTimeChanged(QDateTime);
    void videoMappingsChanged();
    void trackIDsChanged();
    void samplingRateChanged();
    void measurementStatusChanged();
    void numberOfKitsChanged();
    void kitInMeasurementDeleted();

private Q_SLOTS:
    void deleteIfIdle();

private:
    // Removes the files of tracks its lists do not name, sensor by sensor, except data set aside.
    void removeUnlistedTracks();
    // Tells how the export ended (exportFinished) from what its exporters reported.
    void reportExportEnd();

protected:
    friend class MeasurementUse;
    void acquireUse();
    void releaseUse();

    friend QDataStream& operator<<(QDataStream& stream, const Measurement& measurement);

    // Runs a change of the stored fields under the object's lock, so that a save on another thread
    // (a recording's periodic save runs on the pool) never writes them half changed.
    template <typename Change>
    void changeRecord(Change change)
    {
        QMutexLocker locker(&m_mutex);
        change();
    }
    friend QDataStream& operator>>(QDataStream& stream, Measurement& measurement);

    // Lets go of a track list as its removal does: its tracks unloaded and deleted once their queued
    // saves ended, then the list itself, in its own thread (readers there may still hold it).
    struct TrackListRelease
    {
        void operator()(TrackList* trackList) const;
    };
    using OwnedTrackList = std::unique_ptr<TrackList, TrackListRelease>;

    // Makes a kit without owner a child of this measurement, so that it goes with it.
    void adoptKit(MeasurementKit* kit);
    // The attached kit with that id, or null; not logged.
    MeasurementKit* attachedKit(quint64 kitId) const;
    // The entry of trackLists, without creating one.
    TrackList* trackListOf(quint64 serial) const;
    // The highest (or lowest) sample number of one track (0: of every track) over all sensors.
    uint sampleNumberBound(quint16 trackId, bool highest) const;
    void connectTrackList(TrackList* trackList);
    void connectVideoMapping(VideoMapping* mapping);
    // Gives the read video mappings to this object (its thread, its children); old ones go.
    void adoptVideoMappings(const QList<VideoMapping*>& mappings);
    void finishDataLoad();

    // Where the device's sensor folder and track-list record lie, and where they are set aside.
    QString sensorFolderOf(quint64 serial) const;
    QString trackListFileOf(quint64 serial) const;
    static QString asideName(const QString& path);

    QSet<quint64> m_devices;
    QSet<quint64> m_uploadedDevices;
    QSet<quint64> m_kitIds;
    QStringList m_btIdentifications;
    const std::unique_ptr<QList<Storable*>> m_kits;
    // Held by every change of m_kits and by look-ups from other threads (processing runs on the pool).
    mutable QMutex m_kitsMutex;
    qint64 m_fileVersion = 0;
    QMap<quint64, quint32> m_startAddresses;
    QMap<quint64, quint32> m_stopAddresses;
    QMap<quint64, quint32> m_uploadAddresses;
    QList<VideoMapping*> m_videoMappings;
    QString m_userName;
    QString m_appName;
    QString m_setupName;
    QString m_label;
    QDateTime m_startTime;
    QDateTime m_stopTime;
    quint16 m_samplingRate = 0;
    quint8 m_status = 0;
    int m_measurementType = 0;
    // Guards trackLists only: the data load, save and unload reach it from the thread pool.
    mutable QMutex m_trackListsMutex;
    std::map<quint64, OwnedTrackList> m_trackLists;
    int m_exportCount = 0;
    int m_exportsDone = 0;
    QDateTime m_exportTime;
    // What the exporters of the current export reported.
    QStringList m_exportedFiles;
    QStringList m_exportFailures;
    QStringList m_exportNotes;
    QObject* m_kitModel = nullptr;
    bool m_trackDataLoaded = false;
    // Uses by running work; the mutex makes a release and the check before freeing one step.
    QAtomicInt m_useCount;
    QMutex m_useMutex;
    bool m_deleteWhenIdle = false;
    // Held from an export's start until its last report (declared after the use count it holds).
    MeasurementUse m_exportUse;
};

// The stored record: every field, the sets in ascending order so the bytes never depend on hashing.
QDataStream& operator<<(QDataStream& stream, const Measurement& measurement);
// Reads the record of any stored version; a field the version lacks keeps its value. Counts are
// checked against the bytes left; a failed read leaves the stream's error status set.
QDataStream& operator>>(QDataStream& stream, Measurement& measurement);

Q_DECLARE_METATYPE(Measurement)
