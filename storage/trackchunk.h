#pragma once
// A block of up to `capacity` consecutive samples of one track, stored in a file of its own; its
// samples are loaded on demand and released again when nobody uses them.
#include "chunksamples.h"
#include "storable.h"

#include <QAtomicInt>
#include <QMutex>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class Track;

class TrackChunk : public Storable
{
    Q_OBJECT
public:
    enum SampleKind { ScalarKind = 0, VectorKind = 1, RawPayloadKind = 2, VariantMapKind = 3 };

    // Ids given as 0 are taken from the owner. A chunk made as current starts loaded (without a
    // file); unless noRegister it announces itself to the chunk registry.
    TrackChunk(Track* owner, quint64 measurementId, quint64 deviceSerial, quint32 trackId, int sampleKind,
               quint32 chunkNumber, quint32 firstSample, bool noRegister, bool isCurrent);
    ~TrackChunk() override;

    // Adders return whether the chunk is now full. A chunk whose samples are stored but not in
    // memory loads them first; when that fails nothing is added (and false returned).
    bool addScalarSample(uint sampleNumber, double value);
    bool addVectorSample(uint sampleNumber, QList<double> value);
    bool addVariantMapSample(uint sampleNumber, QVariantMap value);
    // Batch adder under one lock: stores samples of `kind` (ScalarKind or VectorKind) from the
    // first on until the chunk is full and returns how many were taken (*full tells whether it
    // filled up). values holds `stride` doubles per sample: 1 for scalars, the components of a
    // vector. When the samples cannot be loaded all are dropped (count returned).
    int addSamples(int kind, const quint32* sampleNumbers, const double* values, int stride, int count,
                   bool* full);
    // How many samples of `stride` values an empty chunk of that capacity makes room for at once.
    static int reservedSamples(bool vectors, quint32 capacity, int stride);
    // Sample memory prepared ahead (ChunkSamples::prepare) for a chunk made as current; taken only
    // while the chunk holds no sample.
    void adoptPreparedSamples(std::unique_ptr<ChunkSamples> samples);

    // direction: 0 nearest earlier sample, 1 nearest later one (Track::SearchDirection).
    double getScalarSample(uint sampleNumber, bool* exact, bool* inexact, uint maxSampleDistance,
                           int direction, uint* foundSampleNumber = nullptr);
    QList<double> getVectorSample(uint sampleNumber, bool* exact, bool* inexact, uint maxSampleDistance,
                                  QList<double> defaultValue = QList<double>());
    QVariantMap getVariantMapSample(uint sampleNumber, bool* exact, bool* inexact, uint maxSampleDistance,
                                    QVariantMap defaultValue = QVariantMap());
    QPair<QList<uint>, QList<double>> getScalarSamplePairs(uint from, uint to);
    // Hands visit the samples of [from, to] in place (loaded first), under the chunk's lock; false
    // when they could not be loaded. visit must not change this chunk.
    bool visitScalarSamples(uint from, uint to, const std::function<void(const ChunkSamples::ScalarSpan&)>& visit);
    bool visitVectorSamples(uint from, uint to, const std::function<void(const ChunkSamples::VectorSpan&)>& visit);
    QPair<QList<uint>, QList<QList<double>>> getVectorSamplePairs(uint from, uint to);
    QPair<QList<uint>, QList<QVariantMap>> getVariantMapSamplePairs(uint from, uint to);

    // Removal loads stored samples first; false when the number is not held or the load failed.
    bool removeSample(uint sampleNumber);
    // Removes the samples numbered within [from, to]; the count removed (0 when the load failed).
    int removeSamples(uint from, uint to);
    bool removeFirstSample();
    bool removeLastSample();

    void incrementUsage();
    // Never goes below 0; stamps the last-use time when the count reaches 0.
    void decrementUsage();
    int getUsageCount() const { return m_usageCount.loadAcquire(); }
    qint64 getIdleTime() const;
    bool isFull() const;
    bool isCurrent() const { return m_isCurrent; }
    void setCurrent(bool current);
    void setOwner(Track* owner);
    Track* getOwner() const { return m_owner; }

    quint64 getMeasurementId() const { return m_measurementId; }
    quint64 getDeviceSerial() const { return m_deviceSerial; }
    quint32 getTrackId() const { return m_trackId; }
    int getSampleKind() const { return m_sampleKind; }
    quint32 getChunkNumber() const { return m_chunkNumber; }
    quint32 getMinSampleNumber() const;
    quint32 getMaxSampleNumber() const;
    quint32 getNumberOfSamples() const;
    quint32 getCapacity() const;
    double getMinValue() const;
    double getMaxValue() const;
    // Samples are in memory (loaded, or created here and not yet released).
    bool hasSamplesInMemory() const;
    // Samples changed since the last save or load.
    bool hasUnsavedSamples() const;
    // The chunk's file was written (or read): a record may name it.
    bool isStored() const { return m_stored; }

    // Drops the samples from memory; refused while the chunk is in use or holds unsaved samples.
    bool releaseData();
    // Reads only the stored header (load level 0) from the chunk's own file.
    bool loadHeader();
    QMutex* getStreamMutex() { return &m_streamMutex; }

    bool loadFromDisk() override;
    QString getLabel() const override;
    QString generateFileName() const override;
    QString storagePath() const override;
    QString getTypeName() const override;
    QString getSuffix() const override;
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override;
    void writeToStream(QDataStream& stream) override;

public Q_SLOTS:
    // Writes the chunk; a chunk whose samples are stored but not in memory keeps its file as it is.
    bool saveToDisk() override;
    // Diagnostic: releases the samples of a chunk that its track does not list as loaded.
    // Called with the owner's chunk-list mutex held.
    void stillAlive();

Q_SIGNALS:
    void loadedTrackChunkFromDisk(TrackChunk* loadedTrackChunk);

private:
    // addSamples() for one kind; the stride of scalars is 1.
    template <bool Vectors>
    int addSamplesOf(const quint32* sampleNumbers, const double* values, int stride, int count,
                     bool* full);
    bool readRecord(QDataStream& stream);
    // Makes the samples available: in memory already, loaded from the file, or new and empty.
    bool ensureSamples();
    // An empty chunk about to fill takes resident memory with room for `samples` samples that a
    // released chunk left (ChunkMemoryPool) instead of touching fresh pages; stream mutex held.
    void takeKeptMemory(bool vectors, int samples, int components);
    // Recomputes count and first/last sample numbers from the samples of the chunk's kind.
    void updateSampleRange();
    // Samples held of the chunk's own kind (the count updateSampleRange records).
    quint32 countOfKind() const;
    void noteValue(double value);
    void noteValues(const double* values, qint64 count);
    bool sanityCheck() const;
    void announce(bool registering);

    const bool m_noRegister;
    bool m_isCurrent;
    QAtomicInt m_usageCount { 0 };
    quint64 m_measurementId;
    quint64 m_deviceSerial;
    quint32 m_trackId;
    quint32 m_chunkNumber;
    // Read without the stream mutex by the track's bookkeeping, hence atomic.
    std::atomic<quint32> m_minSample;
    std::atomic<quint32> m_maxSample;
    double m_minValue;
    double m_maxValue;
    std::atomic<quint32> m_numberOfSamples { 0 };
    int m_sampleKind;
    std::unique_ptr<ChunkSamples> m_samples;
    Track* m_owner;
    std::atomic<qint64> m_lastUse { 0 };
    mutable QMutex m_streamMutex { QMutex::Recursive };
    std::atomic<quint32> m_capacity { 0 };
    bool m_unsaved = false;
    // The samples are in the chunk's file (read from it or saved to it).
    std::atomic<bool> m_stored { false };
    // Name under which the registry knows this chunk.
    QString m_registeredName;
};
