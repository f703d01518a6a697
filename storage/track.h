#pragma once
// One channel of samples of one device in one measurement: a small stored record, and the samples
// in chunks of their own that are loaded on demand and released again when idle.
//
// Locks, always taken in this order: chunk registry mutex -> track list mutex -> track list lock
// -> track lock (Storable) -> chunk-list mutex (getChunkListMutex) -> chunk stream mutex -> chunk
// lock. Every operation on the chunks or the current chunk holds the chunk-list mutex; chunks never
// call back into their track.
#include "chunksamples.h"
#include "savequeue.h"
#include "sparechunksamples.h"
#include "storable.h"
#include "trackcomponentinfo.h"
#include "trackids.h"
#include "tracktypeinfo.h"

#include <QAtomicInt>
#include <QMultiHash>
#include <QMultiMap>
#include <QMutex>
#include <QPair>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <functional>

class QDataStream;
class TrackChunk;

class Track : public Storable, public TrackIds
{
    Q_OBJECT
public:
    enum SamplingMode {
        MODE_LOSPEED_LORANGE = 0,
        MODE_HISPEED_LORANGE = 1,
        MODE_LOSPEED_HIRANGE = 2,
        MODE_MPUFUSION_6AXIS = 3,
        MODE_HISPEED_HIRANGE = 4,
        MODE_MPLFUSION_9AXIS = 5,
        MODE_CUSTOMSPEED_HIRANGE = 6
    };
    Q_ENUM(SamplingMode)

    enum GonioVectorColumn {
        AlphaFootCol = 0,
        AlphaShinCol = 1,
        AlphaUpperLegCol = 2,
        AlphaDiffFootShinCol = 3,
        AlphaDiffShinUpperLeg = 4,
        QuatFootWCol = 5,
        QuatFootXCol = 6,
        QuatFootYCol = 7,
        QuatFootZCol = 8,
        QuatShinWCol = 9,
        QuatShinXCol = 10,
        QuatShinYCol = 11,
        QuatShinZCol = 12,
        QuatUpperLegWCol = 13,
        QuatUpperLegXCol = 14,
        QuatUpperLegYCol = 15,
        QuatUpperLegZCol = 16
    };
    Q_ENUM(GonioVectorColumn)

    enum SOLKAvectorColumnDailyStat {
        SOLKAValidCountsDayColumn = 0,
        SOLKAValidHRPerDayColumn = 1,
        SOLKAActivityClass0PerDayColumn = 2,
        SOLKAActivityClass1PerDayColumn = 3,
        SOLKAActivityClass2PerDayColumn = 4,
        SOLKAActivityClass3PerDayColumn = 5,
        SOLKAActivityClass4PerDayColumn = 6,
        SOLKAActivityClass5PerDayColumn = 7,
        SOLKAActivityClass6PerDayColumn = 8,
        SOLKAActivityClass7PerDayColumn = 9,
        SOLKAActivityClass8PerDayColumn = 10,
        SOLKAAvgPAEEperActivityClass0PerDayColumn = 11,
        SOLKAAvgPAEEperActivityClass1PerDayColumn = 12,
        SOLKAAvgPAEEperActivityClass2PerDayColumn = 13,
        SOLKAAvgPAEEperActivityClass3PerDayColumn = 14,
        SOLKAAvgPAEEperActivityClass4PerDayColumn = 15,
        SOLKAAvgPAEEperActivityClass5PerDayColumn = 16,
        SOLKAAvgPAEEperActivityClass6PerDayColumn = 17,
        SOLKAAvgPAEEperActivityClass7PerDayColumn = 18,
        SOLKAAvgPAEEperActivityClass8PerDayColumn = 19,
        SOLKASumPAEEperActivityClass0PerDayColumn = 20,
        SOLKASumPAEEperActivityClass1PerDayColumn = 21,
        SOLKASumPAEEperActivityClass2PerDayColumn = 22,
        SOLKASumPAEEperActivityClass3PerDayColumn = 23,
        SOLKASumPAEEperActivityClass4PerDayColumn = 24,
        SOLKASumPAEEperActivityClass5PerDayColumn = 25,
        SOLKASumPAEEperActivityClass6PerDayColumn = 26,
        SOLKASumPAEEperActivityClass7PerDayColumn = 27,
        SOLKASumPAEEperActivityClass8PerDayColumn = 28,
        SOLKAdistancePerDayColumn = 29,
        SOLKAPaeePerDayColumn = 30,
        SOLKATotaleePerDayColumn = 31,
        SOLKATotalInclinationColumn = 32,
        SOLKATotalDeclinationColumn = 33
    };
    Q_ENUM(SOLKAvectorColumnDailyStat)

    // Which neighbour a single-sample lookup takes when the requested sample is missing.
    enum SearchDirection { Backward = 0, Forward = 1 };
    Q_ENUM(SearchDirection)

    explicit Track(QObject* parent = nullptr);
    explicit Track(const TrackTypeInfo& info);
    ~Track() override;

    // A track (or for DSP_SQUAT_JUMP_TIME a SquatJumpTrack) described by the catalogue entry.
    static Track* createFromId(uint trackId);
    void applyTypeInfo(const TrackTypeInfo& info);
    static TrackTypeInfo getTypeInfo(uint trackId);
    static QString trackNameForId(uint trackId);

    void setDeviceSerial(quint64 serial);
    void setMeasurementId(quint64 measurementId);
    void setDownSampling(quint16 downSampling);
    // Refused on a scalar track (false, logged, width unchanged) for a width the sample decoder
    // cannot read; vector tracks decode by their components' widths.
    bool setTrackWidth(quint8 width);
    // Takes a width the decoder cannot read all the same, for a track that holds its place in the
    // sample records: the records keep their layout and the track takes none of their values.
    void setUndecodableWidth(quint8 width);
    // Sets the sampling mode; the scale of the MPU9250 raw and fused tracks follows it.
    void setConfigIndex(quint8 config);

    quint64 getDeviceSerial() const { return m_deviceSerial; }
    quint64 getMeasurementId() const { return m_measurementId; }
    quint16 getTrackId() const { return quint16(m_trackId); }
    int getSampleType() const { return m_sampleKind; }
    quint16 getDownSampling() const { return m_downSampling; }
    quint8 getConfigIndex() const { return m_configIndex; }
    bool getIsSigned() const { return m_isSigned; }
    double getScale() const { return m_scale; }
    QString getUnit() const { return m_unit; }
    QString getTrackName() const { return m_displayName; }
    QString getShortName() const { return m_shortName; }
    quint8 getTypeCode() const { return m_typeCode; }
    int getTypeInt() const { return m_typeInt; }
    QVector<TrackComponentInfo> getComponents() const;

    // Storing one sample: into the current chunk, opening the next one when it is full.
    void addScalarSample(uint sampleNumber, double value);
    void addVectorSample(uint sampleNumber, QList<double> values);
    // Storing many samples under one lock: sampleNumbers[i] gets values[i] (a vector sample takes
    // `components` consecutive values). The same as adding them one by one, in order.
    void addScalarSamples(const quint32* sampleNumbers, const double* values, int count);
    void addVectorSamples(const quint32* sampleNumbers, const double* values, int components, int count);
    // Maps a decoded scalar device value to the value stored.
    virtual double convertSampleValue(uint sampleNumber, double value);
    // Bytes one sample of this track takes in a device record (8-bit sum of the component widths
    // for vector tracks).
    quint8 getTrackWidth() const;
    // Decodes this track's sample at data[offset], moves offset past it and stores it; a value cut
    // short by the end of data is not stored.
    void parseAndStoreSample(uint sampleCounter, const QByteArray& data, quint64& offset);
    void parseAndStoreVector(uint sampleNumber, const QByteArray& data, quint64& offset);
    // Decodes and stores the samples at data[offsets[i]] as sampleNumbers[i] under one lock, as
    // parseAndStoreSample would one by one.
    void parseAndStoreSamples(const quint32* sampleNumbers, const quint64* offsets, int count, const QByteArray& data);
    // Sets one component of the vector stored at sampleNumber (missing components become 0.0).
    void addVectorSampleComponent(uint sampleNumber, quint8 componentIndex, double value);

    // Single samples: an exact hit, else the nearest earlier (Backward) or later (Forward) sample
    // closer than maxSampleDistance. Nothing found: 0.0 (scalar) or `result` unchanged.
    double getScalarSample(uint sampleNumber, bool* exactSampleFound = nullptr, bool* inexactSampleFound = nullptr,
                           uint maxSampleDistance = 1, SearchDirection direction = Backward,
                           uint* foundSampleNumber = nullptr);
    QList<double> getVectorSample(uint sampleNumber, bool* exactSampleFound = nullptr,
                                  bool* inexactSampleFound = nullptr, uint maxSampleDistance = 1,
                                  QList<double> result = QList<double>());
    // Ascending (sample number, value) pairs of [minSample, maxSample].
    QPair<QList<uint>, QList<double>> getScalarSamplePairs(uint minSample = 0, uint maxSample = 4294967295u);
    QPair<QList<uint>, QList<QList<double>>> getVectorSamplePairs(uint minSample = 0, uint maxSample = 4294967295u);
    // The same samples without a copy: handed to visit chunk by chunk, in the order the pairs list
    // them, as spans into the chunks' own arrays (empty ones left out). Each chunk is pinned while
    // it is visited, all under the chunk-list mutex; visit must not store into this track.
    using ScalarSpanVisitor = std::function<void(const ChunkSamples::ScalarSpan&)>;
    using VectorSpanVisitor = std::function<void(const ChunkSamples::VectorSpan&)>;
    void visitScalarSamples(uint minSample, uint maxSample, const ScalarSpanVisitor& visit);
    void visitVectorSamples(uint minSample, uint maxSample, const VectorSpanVisitor& visit);
    uint getMinSampleNumber();
    uint getMaxSampleNumber();
    // Removes every stored sample numbered within [from, to].
    void removeSamples(uint from, uint to);
    quint8 getNumberOfComponents() const;
    QString getComponentName(int index) const;
    QString getComponentUnit(quint8 index) const;
    QVector<quint8> getComponentCodes() const;

    // Asks the chunk to drop its samples (refused while in use; the current chunk is never
    // released); true when it did, false for a chunk whose samples are not in memory.
    bool releaseChunk(TrackChunk* chunk);
    // Enters a current chunk that got its first sample into the chunk maps.
    void publishCurrentChunk();
    // Readers bracket their reads with these over the same range: a request pins (and loads) at
    // most kMaxChunksPerRequest overlapping chunks, and its release unpins exactly those.
    static constexpr int kMaxChunksPerRequest = 4;
    void requestData(uint from, uint to);
    void releaseData(uint from, uint to);
    // Saves the track and its chunks and closes the current chunk.
    bool saveAndReleaseAll();
    // Full chunks, and the record after each, are saved on the work pool one at a time and
    // in order; this queues a save of the track and its chunks behind them. done(ok) runs on the
    // pool once it ended; ok is false when it or a queued save before it failed.
    void saveInBackground(std::function<void(bool ok)> done = nullptr);
    // Returns once the queued saves have ended (in a pool thread it may run them itself).
    void waitForQueuedSaves();
    QMutex* getChunkListMutex() { return &m_chunkListMutex; }
    bool isCurrentChunk(const TrackChunk* chunk);
    int getLoadedChunkCount();
    // Chunk files named by the record that could not be read; while any is listed the record is
    // not written again.
    QStringList getUnreadableChunkFiles();
    // The track's record exists but could not be read (no descriptor left, an I/O error, a cut
    // file): until a read succeeds (tried again at each save) the record is never written over
    // and the track takes no samples. Logged, and the screens are told.
    void setRecordUnreadable(const QString& path);
    bool isRecordUnreadable();

    QString getLabel() const override;
    QString generateFileName() const override;
    QString getTypeName() const override;
    QString getSuffix() const override;
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override;
    void writeToStream(QDataStream& stream) override;

public Q_SLOTS:
    void startNewChunk();
    void AddTrackChunk(TrackChunk* chunk);
    void registerLoadedChunk(TrackChunk* chunk);
    void unregisterLoadedChunk(TrackChunk* chunk);
    void unregisterChunk(TrackChunk* chunk);
    void requestOrReleaseData(uint startSample, uint endSample, bool request);
    void lockChunkRelease();
    void unlockChunkRelease();
    uint getChunkReleaseLockCount() const;
    QList<TrackChunk*> getTrackChunks();
    QMap<quint32, TrackChunk*> getLoadedTrackChunks();
    uint currentSamplesLoaded();
    uint getMaxNumberOfSamplesPerChunk() const { return m_maxSamplesPerChunk; }
    // Samples are about to stream in (a download): the first chunk's memory is made ready on the
    // pool now, so that storing them never waits for fresh memory to be touched.
    void expectSampleStream();
    // The stream is over (a download has ended): the memory prepared for a next chunk goes. Saves
    // in between keep it, since the samples go on coming.
    void endSampleStream();
    // Forgets the chunk objects (saving unsaved samples first); the files stay.
    void unloadData();
    // Deletes every chunk and the chunk folder.
    void clearSamples();
    void AddVariantMapSample(uint sampleNumber, QVariantMap value);
    QVariantMap getVariantMapSample(uint sampleNumber, bool* exactsampleFound = nullptr,
                                    bool* inexactsampleFound = nullptr, uint maxSampleDistance = 1,
                                    QVariantMap result = QVariantMap());
    QPair<QList<quint32>, QList<QVariantMap>> getVariantMapSamplePairs(uint minSample = 0,
                                                                       uint maxSample = 4294967295u);
    QList<quint32> getSampleNumbers(uint minSample = 0, uint maxSample = 4294967295u);
    // Counted from the chunks' headers; nothing is loaded.
    uint getNumberOfSamples();
    // Extremes of the scalar samples in [from, to]; 0.0 with *found false when there are none.
    double getMinSampleValue(uint from = 0, uint to = 4294967295u, bool* found = nullptr);
    double getMaxSampleValue(uint from = 0, uint to = 4294967295u, bool* found = nullptr);
    QString getStringRepresentation(double value);
    void removeSample(uint sampleNumber);
    // Repairs chunks whose samples run into the next chunk by dropping the earlier chunk's
    // overlapping last samples; a chunk numbering gap is only reported.
    void sanitizeSamples();
    bool saveToDisk() override;
    QString storagePath() const override;

Q_SIGNALS:
    void loadedMeta();
    void loadedTrackFromDisk(Track* track, bool autosave);
    void aboutToDelete(Track* track);
    void foundBlob(QByteArray BlobContent);

private:
    // Sets the record width from the width, kind and components; called under the chunk list's lock.
    void refreshRecordWidth();
    friend QDataStream& operator>>(QDataStream& stream, Track& track);

    // The current chunk as a sample is about to be stored in it.
    struct SampleTarget
    {
        TrackChunk* chunk = nullptr;
        quint32 firstBefore = 0;
    };
    SampleTarget beginSample();
    // chunkKind and stride as storeSamples() takes them: a chunk of scalars or vectors that filled
    // up hands its successor the memory prepared for it.
    void endSample(const SampleTarget& target, bool full, int chunkKind, int stride);
    // The new current chunk takes the sample memory prepared on the pool while its predecessor
    // filled; the memory of the chunk after it is prepared once this one is half full.
    void takeSpareSamples(int chunkKind, int stride);
    // Queues the preparation of the next chunk's memory (scalars, or vectors of `stride` values).
    void prepareSpareSamples(int chunkKind, int stride);
    // Store into the current chunk and its successors, `stride` values per sample (1 for
    // scalars, the components of vectors) as TrackChunk::addSamples() takes them; chunk-list mutex
    // held.
    void storeSamples(int chunkKind, const quint32* sampleNumbers, const double* values, int stride,
                      int count);
    // Decodes one vector sample at data[offset] into out (one value per component); false when cut short.
    bool decodeVector(const QByteArray& data, quint64& offset, double* out);
    // Decodes one scalar sample at data[offset] into *out as it is stored; false when cut short.
    bool decodeScalar(uint sampleNumber, const QByteArray& data, quint64& offset, double* out);
    bool readRecord(QDataStream& stream);
    // Reads the chunk headers: the listed files, then those of the folder that the record does not
    // name (left behind by a crash); numbers new chunks past every chunk file of the folder.
    void readChunkHeaders(const QStringList& listed, const QStringList& inFolder);
    // Reads a chunk file's header and adds the chunk; false when it cannot be read or belongs elsewhere.
    bool loadChunkHeader(const QString& fileName, quint32 number);
    void loadListedChunk(const QString& fileName, quint32& highestNumber);
    QStringList scanChunkFolder() const;
    // After a full chunk was saved: writes the (small) record, so that a crash loses no closed
    // chunk. Skipped while another thread holds the track's lock (it is saving or reading it).
    void saveRecordAfterRollover();
    // The queued save of a chunk closed full, then of the record naming it.
    bool saveClosedChunk(TrackChunk* chunk);
    bool saveNow();
    // Takes the next chunk number whose file does not exist yet.
    quint32 takeFreeChunkNumber();
    QString chunkFolder() const;
    // Loads a chunk's samples and lists it as loaded; keeps its key in step with its first sample.
    bool loadChunk(TrackChunk* chunk);
    void rekey(TrackChunk* chunk, quint32 oldKey);
    bool hasUnsavedChunks();
    // The chunk that holds (or would hold) sampleNumber; with requireInside the last chunk only
    // qualifies when its samples reach that far. Chunk-list mutex held.
    TrackChunk* chunkForSample(uint sampleNumber, bool requireInside);
    // Raises the chunk's usage count and loads its samples; false (count restored) when it cannot.
    bool pinChunk(TrackChunk* chunk);
    // Calls visit(chunk) for each chunk that may hold samples of [minSample, maxSample], in key
    // order, with the chunk pinned and loaded. Chunk-list mutex held.
    template <typename Visit>
    void forEachChunkIn(uint minSample, uint maxSample, Visit visit);
    template <typename Pairs>
    Pairs collectPairs(uint minSample, uint maxSample, Pairs (TrackChunk::*pairsOf)(uint, uint));
    void dropPinsOf(const TrackChunk* chunk);
    void deleteAllChunks();

    quint64 m_deviceSerial = 0;
    quint64 m_measurementId = 0;
    int m_sampleKind = 0;
    quint32 m_trackId = 0;
    quint16 m_downSampling = 0;
    bool m_isSigned = false;
    quint8 m_trackWidth = 0;
    quint8 m_configIndex = 0;
    double m_scale = 0.0;
    QString m_unit;
    QString m_displayName;
    QString m_shortName;
    quint8 m_typeCode = 0;
    quint32 m_maxSamplesPerChunk = 0;
    QVector<TrackComponentInfo> m_components;
    // A record's bytes of this track (the width or the components' sum), kept for readers without the lock.
    std::atomic<quint8> m_recordWidth { 0 };
    // Keyed by each chunk's first sample number; two chunks may share one.
    QMultiMap<quint32, TrackChunk*> m_chunks;
    QMultiMap<quint32, TrackChunk*> m_loadedChunks;
    TrackChunk* m_currentChunk = nullptr;
    // The current chunk is in the chunk maps (it holds samples).
    bool m_currentPublished = false;
    quint32 m_chunkCounter = 0;
    QAtomicInt m_chunkReleaseLock { 0 };
    QMutex m_chunkListMutex { QMutex::Recursive };
    int m_typeInt = 0;
    // Chunks pinned by each requested range, so that its release unpins exactly those.
    QMultiHash<QPair<uint, uint>, QVector<TrackChunk*>> m_pins;
    QStringList m_unreadableChunkFiles;
    // The record file that could not be read, while it could not.
    QString m_unreadableRecord;
    bool m_refusedSampleLogged = false;
    // This track's entry in the chunk registry's live set.
    quint64 m_registryKey = 0;
    SaveQueue m_saveQueue;
    SpareChunkSamples m_spareSamples;
    // Samples stream in: a chunk filled up, or a download announced them.
    bool m_streaming = false;
    // The memory of the next chunk was asked for since the current chunk took its own.
    bool m_spareRequested = false;
};

QDataStream& operator<<(QDataStream& stream, Track& track);
QDataStream& operator>>(QDataStream& stream, Track& track);
// Creates a track through the track creator and reads its record into it (oldest track lists).
QDataStream& operator>>(QDataStream& stream, Track*& track);
