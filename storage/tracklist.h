#pragma once
// The tracks that one sensor recorded in one measurement, and the small stored record naming their
// files. Lists are made through the track-list creator and live in the track worker thread.
#include "savequeue.h"
#include "storable.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>

class Track;

class TrackList : public Storable
{
    Q_OBJECT
public:
    TrackList(quint64 deviceSerial, quint64 measurementId);
    ~TrackList() override;

    // The file that holds the stored list of that sensor in that measurement.
    static QString recordPath(quint64 measurementId, quint64 deviceSerial);

    // The track with that id; when missing and createIfMissing, a new one is added and saved.
    Track* getTrack(quint16 id, bool createIfMissing = false);
    // The track whose id stands at that position of the order of adding.
    Track* getTrackByIndex(quint8 index);
    bool hasTrack(quint16 id);
    // Ascending by id.
    QList<Track*> getTracks();
    // In the order in which the tracks were (last) added.
    QList<quint16> getTrackIds();
    quint16 getNumberOfTracks();
    quint64 getDeviceSerial() const { return m_deviceSerial; }
    quint64 getMeasurementId() const { return m_measurementId; }

    // Unloads every track and deletes it once its thread gets to it; the list is then empty and is
    // not saved over its stored record (until it reads it again). Saves queued before are written
    // first.
    void deleteAllTracks();
    void deleteAllTracksUnlocked();
    void emitComplete();
    // A changed list, and a track added with autosave, are saved on the work pool; this
    // queues a save of the list behind them and returns at once. done(ok) runs on the pool.
    void saveInBackground(std::function<void(bool ok)> done = nullptr);
    // Returns once the list's queued saves have ended.
    void waitForQueuedSaves();

    // A track still being written (a processing's output): readers of the list find it at once,
    // but the stored record names it only once listFinishedTracks() saved it whole, so a run cut
    // off part-way leaves no record naming half a track. Replacing a track the record names, it
    // writes the record without that track before returning, ahead of the old files' removal.
    Track* addUnfinishedTrack(Track* track);
    bool hasUnfinishedTracks();
    // Saves each unfinished track, then the record naming those saved; blocks while it writes.
    // False when a track or the record could not be written (a track not saved stays unnamed).
    bool listFinishedTracks();

    QString getLabel() const override;
    QString generateFileName() const override;
    QString storagePath() const override;
    QString getTypeName() const override;
    QString getSuffix() const override;
    QString storedKey() const override;
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override;
    void writeToStream(QDataStream& stream) override;
    // Reads the record; a record of an older layout is written again in the current one once the
    // file is closed and every track has been saved in a file of its own.
    bool load(const QString& path, bool inPlace) override;
    // Reads the stored record of this list (serial and measurement) at metadata level when there
    // is one and it was not read yet; false (logged, the screens told) when it cannot be read.
    bool readStoredRecord();

Q_SIGNALS:
    void trackListChanged(qulonglong deviceSerial);
    void complete(TrackList* trackList);
    void loadedTrackListFromDisk(TrackList* tracklist);

public Q_SLOTS:
    Track* AddTrack(Track* trackToAdd, bool autosave);
    Track* AddTrack(Track* trackToAdd);
    Track* AddTrack(ushort trackID, ushort downSampling, uchar trackWidth, uchar configIndex);
    // Saves every track and releases its samples; true when all were saved.
    bool saveAllTracksToDisk();
    // Refused while a stored record of this list exists that the list never read (or whose tracks
    // it let go of).
    bool saveToDisk() override;

private:
    Track* addTrack(Track* track, bool autosave, bool unfinished);
    // Enters the track under its id, unfinished or not; a different track it replaces is handed
    // back in *replaced. True when the stored record names the track of that id it replaced.
    bool insertTrack(Track* track, Track** replaced, bool unfinished);
    // Reads the record into this list; true when it is of an older layout that may now be
    // written again (every track saved).
    bool readRecord(QDataStream& stream);
    bool readEmbeddedTracks(QDataStream& stream);
    bool readTrackFileMap(QDataStream& stream);
    void scanTrackFolder();
    Track* newTrack(quint16 id);
    bool saveEveryTrack();

    QMap<quint16, Track*> m_tracks;
    QList<quint16> m_trackIds;
    // Ids of tracks in m_tracks that the stored record does not name yet.
    QSet<quint16> m_unfinished;
    quint64 m_deviceSerial = 0;
    quint64 m_measurementId = 0;
    QMutex m_listMutex;
    // Set while a read through load() waits for the file to close: the list to write again and
    // its announcement, both done by load().
    TrackList* m_pendingRewrite = nullptr;
    // The stored record was read (or written) by this list and its tracks were not let go of since,
    // so saving it replaces nothing unseen.
    bool m_recordRead = false;
    SaveQueue m_saveQueue;
};
