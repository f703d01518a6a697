/*
 * Holds one numbered run of a track's samples (scalars, vectors or variant maps) in memory and
 * moves it to and from a file of its own. Adders, getters and removers go through ensureSamples,
 * which keeps what is held, loads the file or starts empty. Changes set m_unsaved and refresh the
 * count and number range; releaseData hands the memory to a shared pool only when nothing is
 * unsaved and no usage is counted. The stream mutex guards the samples, is locked again by nested
 * calls and so must be recursive, and comes before the object lock.
 */
#include "trackchunk.h"

#include "chunkmemorypool.h"
#include "helper.h"
#include "logcategories.h"
#include "storagepaths.h"
#include "streamcheck.h"
#include "track.h"
#include "trackchunkregistry.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Lowest record version that carries variant maps after the numeric ones. readRecord compares it
// with the version in the file, since an older record ends earlier and reading on would fail the
// stream.
constexpr qint64 kVariantMapsSince = 20170928;
constexpr qint64 kCapacitySince = 20171005;
// Upper bound of the sample part of a chunk file (a full chunk of the widest vector track is ~20 MB).
constexpr qint64 kMaxSampleBytes = 512LL * 1024 * 1024;

// An empty chunk makes room for up to this many samples at once (its capacity may come from a file).
constexpr quint32 kMaxReservedSamples = 1u << 17;
// Second bound for vectors, counted in single components, so that wide vectors do not multiply the
// sample bound above.
constexpr quint32 kMaxReservedValues = 1u << 19;

// Empty samples for a chunk about to be read: memory a released chunk left with room for `count`
// samples where there is such, else new.
std::unique_ptr<ChunkSamples> keptSamples(bool vectors, qint32 count)
{
    std::unique_ptr<ChunkSamples> kept;
    // The component count is passed as 0 because the header read so far holds no vector width.
    if (count > 0)
        kept = ChunkMemoryPool::take(vectors, count, 0);
    // A conditional expression gets no implicit move, so without std::move this would try to copy
    // the unique_ptr and not compile.
    return kept ? std::move(kept) : std::make_unique<ChunkSamples>();
}

// Releases a usage taken for the length of one call.
class UsagePin
{
public:
    // Declared after the mutex locker in the methods below, so the usage is given back while the
    // stream mutex is still held. The chunk must outlive the pin.
    explicit UsagePin(TrackChunk* chunk) : m_chunk(chunk) { m_chunk->incrementUsage(); }
    ~UsagePin() { m_chunk->decrementUsage(); }

private:
    TrackChunk* m_chunk;
};
}

// An id of 0 means "take it from the owner"; without an owner it stays 0 and the capacity keeps
// its default. The value limits start inverted (lowest at the largest double, highest at its
// negative), so the first ordinary value noted sets both.
TrackChunk::TrackChunk(Track* owner, quint64 measurementId, quint64 deviceSerial, quint32 trackId,
                       int sampleKind, quint32 chunkNumber, quint32 firstSample, bool noRegister,
                       bool isCurrent)
    : Storable(nullptr)
    , m_noRegister(noRegister)
    , m_isCurrent(isCurrent)
    , m_measurementId(measurementId)
    , m_deviceSerial(deviceSerial)
    , m_trackId(trackId)
    , m_chunkNumber(chunkNumber)
    , m_minSample(firstSample)
    , m_maxSample(firstSample)
    , m_minValue(std::numeric_limits<double>::max())
    , m_maxValue(-std::numeric_limits<double>::max())
    , m_sampleKind(sampleKind)
    , m_owner(owner)
{
    if (owner) {
        if (m_measurementId == 0)
            m_measurementId = owner->getMeasurementId();
        if (m_deviceSerial == 0)
            m_deviceSerial = owner->getDeviceSerial();
        if (m_trackId == 0)
            m_trackId = owner->getTrackId();
        m_capacity = owner->getMaxNumberOfSamplesPerChunk();
    }
    // The current chunk gets its empty container at once, so ensureSamples finds it and does not
    // look for a file.
    if (isCurrent) {
        m_samples.reset(new ChunkSamples);
        m_dataLoaded = true;
    }
    // Comes last because the registered name is built from the ids filled in above.
    announce(true);
}

TrackChunk::~TrackChunk()
{
    // The queued call carries only the name and no pointer to this chunk, so it can be delivered
    // after the destructor has finished.
    announce(false);
    ChunkMemoryPool::recycle(std::move(m_samples));
    if (vnChunk().isDebugEnabled())
        qCDebug(vnChunk).noquote() << " Trackchunk " + generateFileName() + " gets destroyed.";
}

// Tells the registry about this chunk, or takes it off again. An earlier registration is withdrawn
// first, which makes a second announce(true) a rename. Calls are queued and run later in the
// registry's thread, so the registry may lag behind this object.
void TrackChunk::announce(bool registering)
{
    if (m_noRegister)
        return;
    TrackChunkRegistry* registry = TrackChunkRegistry::instance();
    // Uses the remembered name, not a fresh generateFileName(): the ids may have changed since
    // registration, and the new name would not match the old entry.
    if (!m_registeredName.isEmpty())
        QMetaObject::invokeMethod(registry, "unregisterChunk", Qt::QueuedConnection, Q_ARG(QString, m_registeredName));
    m_registeredName.clear();
    if (!registering)
        return;
    m_registeredName = generateFileName();
    QMetaObject::invokeMethod(registry, "registerChunk", Qt::QueuedConnection, Q_ARG(QString, m_registeredName));
}

bool TrackChunk::addScalarSample(uint sampleNumber, double value)
{
    const quint32 number = sampleNumber;
    bool full = false;
    addSamples(ScalarKind, &number, &value, 1, 1, &full);
    return full;
}

// The components are copied into contiguous memory because addSamples takes a raw pointer; up to
// 64 of them stay on the stack. The list length becomes the stride.
bool TrackChunk::addVectorSample(uint sampleNumber, QList<double> value)
{
    QVarLengthArray<double, 64> values;
    for (double v : qAsConst(value))
        values.append(v);
    const quint32 number = sampleNumber;
    bool full = false;
    addSamples(VectorKind, &number, values.constData(), values.size(), 1, &full);
    return full;
}

// Adds a batch and returns how many samples were consumed, which is fewer than count when the
// chunk fills up. Components of sample i start at values + i * stride; every kind but VectorKind
// is treated as scalar with a stride of 1.
int TrackChunk::addSamples(int kind, const quint32* sampleNumbers, const double* values, int stride,
                           int count, bool* full)
{
    return kind == VectorKind ? addSamplesOf<true>(sampleNumbers, values, stride, count, full)
                              : addSamplesOf<false>(sampleNumbers, values, 1, count, full);
}

// Stores a batch in two phases: the leading ascending run in bulk, then the remainder one by one.
// With capacity 1000, 990 samples held and 20 rising ones given, room is 10, ten are appended,
// full is set and 10 is returned; the other ten are left to the caller.
template <bool Vectors>
int TrackChunk::addSamplesOf(const quint32* sampleNumbers, const double* values, int stride, int count,
                             bool* full)
{
    QMutexLocker locker(&m_streamMutex);
    *full = false;
    // A failed load reports the whole batch as consumed with full left false, so a caller
    // advancing by the result does not repeat it. A negative count yields 0.
    if (count <= 0 || !ensureSamples())
        return qMax(count, 0);
    // Known at compile time for scalars.
    const int step = Vectors ? stride : 1;
    const quint32 capacity = m_capacity.load(std::memory_order_relaxed);
    // Memory is reserved only while the container is empty. Pool memory is tried first, and the
    // reserve call then covers whatever it did not bring.
    if (Vectors && m_samples->vectorCount() == 0) {
        takeKeptMemory(true, reservedSamples(true, capacity, stride), stride);
        m_samples->reserveVectors(reservedSamples(true, capacity, stride), stride);
    } else if (!Vectors && m_samples->scalarCount() == 0) {
        takeKeptMemory(false, reservedSamples(false, capacity, 1), 1);
        m_samples->reserveScalars(reservedSamples(false, capacity, 1));
    }
    // Computed in 64 bits and clamped at 0, because setOwner can lower the capacity below the
    // number already held and an unsigned difference would wrap.
    const int room = int(qMax<qint64>(qMin<qint64>(count, qint64(capacity) - qint64(countOfKind())), 0));
    m_samples->populateRoom(Vectors, room, step);
    // Samples above those held in ascending order, the common case, are appended in one go.
    int taken = m_samples->risingRun(Vectors, sampleNumbers, room);
    if (Vectors)
        m_samples->appendVectors(sampleNumbers, values, step, taken);
    else
        m_samples->appendScalars(sampleNumbers, values, taken);
    noteValues(values, qint64(taken) * step);
    // Needs taken > 0: a chunk that is already full has room 0, falls through to the loop, stores
    // one sample there and then reports full, so each non-empty batch makes progress.
    if (taken > 0 && countOfKind() >= capacity) {
        *full = true;
        m_unsaved = true;
        updateSampleRange();
        return taken;
    }
    // Handles samples that are not above those held. Fullness is tested after each one from the
    // real count, not from the number of calls.
    while (taken < count) {
        const double* value = values + qint64(taken) * step;
        if (Vectors)
            m_samples->setVector(sampleNumbers[taken], value, step);
        else
            m_samples->setScalar(sampleNumbers[taken], *value);
        // The bulk phase has already noted its own values, so only the samples set here are added
        // to the limits.
        for (int k = 0; k < step; ++k)
            noteValue(value[k]);
        ++taken;
        if (countOfKind() >= capacity) {
            *full = true;
            break;
        }
    }
    m_unsaved = true;
    updateSampleRange();
    return taken;
}

// Number of samples to reserve, bounded whatever the capacity says. Capacity 100000 with stride 16
// gives min(100000, 524288 / 16) = 32768 vectors; a scalar capacity of 200000 gives 131072. A
// stride below 1 counts as 1, which avoids a division by zero.
int TrackChunk::reservedSamples(bool vectors, quint32 capacity, int stride)
{
    const quint32 samples = qMin(capacity, kMaxReservedSamples);
    return int(vectors ? qMin(samples, kMaxReservedValues / quint32(qMax(stride, 1))) : samples);
}

// Swaps the container for a pooled one that already has room. This replaces m_samples as a whole,
// hence the check that no kind of sample is held; references into the old container do not survive
// it.
void TrackChunk::takeKeptMemory(bool vectors, int samples, int components)
{
    if (m_samples->scalarCount() > 0 || m_samples->vectorCount() > 0 || m_samples->variantMapCount() > 0
        || m_samples->hasRoomFor(vectors, samples, components))
        return;
    if (std::unique_ptr<ChunkSamples> kept = ChunkMemoryPool::take(vectors, samples, components)) {
        std::swap(m_samples, kept);
        // After the swap this is the former, empty container, which goes back to the pool in
        // exchange.
        ChunkMemoryPool::recycle(std::move(kept));
    }
}

// Takes over a container prepared elsewhere, but only in place of one that is present and empty. A
// chunk whose samples are not in memory refuses it, since a non-null container would make
// ensureSamples skip the load from file. A refused container goes to the pool.
void TrackChunk::adoptPreparedSamples(std::unique_ptr<ChunkSamples> samples)
{
    QMutexLocker locker(&m_streamMutex);
    if (!samples || !m_samples || m_samples->scalarCount() > 0 || m_samples->vectorCount() > 0
        || m_samples->variantMapCount() > 0) {
        ChunkMemoryPool::recycle(std::move(samples));
        return;
    }
    m_samples = std::move(samples);
}

// Returns whether the chunk is now full; false also stands for a failed load, in which case
// nothing was added.
bool TrackChunk::addVariantMapSample(uint sampleNumber, QVariantMap value)
{
    QMutexLocker locker(&m_streamMutex);
    if (!ensureSamples())
        return false;
    m_samples->setVariantMap(sampleNumber, value);
    m_unsaved = true;
    updateSampleRange();
    return isFull();
}

// Makes m_samples non-null or returns false; callers hold the stream mutex. If the chunk was
// stored, had its metadata loaded or has a file on disk, a failed load is an error and not an
// empty chunk, because starting empty could later overwrite the samples in that file.
bool TrackChunk::ensureSamples()
{
    if (m_samples)
        return true;
    if (m_stored || m_metadataLoaded || QFile::exists(getAbsoluteFileName())) {
        if (loadFromDisk() && m_samples)
            return true;
        qCCritical(vnChunk).noquote() << " failed to load chunk!" << generateFileName();
        return false;
    }
    // A chunk that never had a file starts empty.
    m_samples.reset(new ChunkSamples);
    m_loadLevel = 1;
    m_dataLoaded = true;
    return true;
}

void TrackChunk::noteValue(double value)
{
    if (value < m_minValue)
        m_minValue = value;
    if (value > m_maxValue)
        m_maxValue = value;
}

// Batch form of noteValue, keeping the limits in locals and writing them back once. A NaN compares
// false both ways and so changes neither limit.
void TrackChunk::noteValues(const double* values, qint64 count)
{
    double lowest = m_minValue;
    double highest = m_maxValue;
    for (qint64 k = 0; k < count; ++k) {
        lowest = values[k] < lowest ? values[k] : lowest;
        highest = values[k] > highest ? values[k] : highest;
    }
    m_minValue = lowest;
    m_maxValue = highest;
}

// Number of samples held for the chunk's own kind. m_samples must not be null for the three known
// kinds; for another kind the last stored count is returned.
quint32 TrackChunk::countOfKind() const
{
    switch (m_sampleKind) {
    case ScalarKind:
        return quint32(m_samples->scalarCount());
    case VectorKind:
        return quint32(m_samples->vectorCount());
    case VariantMapKind:
        return quint32(m_samples->variantMapCount());
    default:
        return m_numberOfSamples.load(std::memory_order_relaxed);
    }
}

// Refreshes count, first and last number from the sorted keys, so it must follow every change to
// the samples. The value limits are not recomputed, so after a removal they may be wider than the
// values left.
void TrackChunk::updateSampleRange()
{
    if (!m_samples)
        return;
    const quint32 count = countOfKind();
    const bool counted = m_sampleKind == ScalarKind || m_sampleKind == VectorKind || m_sampleKind == VariantMapKind;
    // With no samples there is no first or last key to read, and front() on an empty container is
    // undefined. Only the count changes; the previous number range stays.
    if (counted && count == 0)
        return m_numberOfSamples.store(0, std::memory_order_release);
    quint32 first = 0;
    quint32 last = 0;
    switch (m_sampleKind) {
    case ScalarKind:
        first = m_samples->scalarKeys().front();
        last = m_samples->scalarKeys().back();
        break;
    case VectorKind:
        first = m_samples->vectorKeys().front();
        last = m_samples->vectorKeys().back();
        break;
    case VariantMapKind:
        first = m_samples->variantMaps().firstKey();
        last = m_samples->variantMaps().lastKey();
        break;
    default:
        break;
    }
    // The chunk never re-keys itself in its track: the track compares the first sample number
    // before and after each change it makes. Release stores: the track's bookkeeping reads these
    // without the stream mutex, and a plain store keeps the per-sample cost low.
    m_numberOfSamples.store(count, std::memory_order_release);
    m_minSample.store(first, std::memory_order_release);
    m_maxSample.store(last, std::memory_order_release);
}

// Looks up a scalar by number, or a neighbour closer than maxSampleDistance. With keys 10, 20, 30
// and number 24, direction 0 picks 20 and any other direction picks 30; the nearer one is not
// sought. Returns 0.0 with both flags false when nothing fits, and foundSampleNumber is then left
// untouched.
double TrackChunk::getScalarSample(uint sampleNumber, bool* exact, bool* inexact, uint maxSampleDistance,
                                   int direction, uint* foundSampleNumber)
{
    QMutexLocker locker(&m_streamMutex);
    lock();
    UsagePin pin(this);
    double result = 0.0;
    if (!ensureSamples()) {
        unlock();
        return result;
    }
    const ChunkSamples::SampleNumbers& keys = m_samples->scalarKeys();
    const int n = int(keys.size());
    const int pos = ChunkSamples::lowerBound(keys, sampleNumber);
    bool isExact = false;
    bool isInexact = false;
    int found = -1;
    if (pos < n && keys[size_t(pos)] == sampleNumber) {
        isExact = true;
        found = pos;
    } else if (n > 0) {
        int candidate = -1;
        // pos is the first key not below the number. Direction 0 steps back one, or uses the first
        // or last key at the ends; otherwise the key at pos is taken, and past the end there is
        // none.
        if (direction == 0)
            candidate = pos == n ? n - 1 : (pos == 0 ? 0 : pos - 1);
        else if (pos < n)
            candidate = pos;
        // Widened to 64 bits because an unsigned difference would wrap. The limit is exclusive: 20
        // for number 24 is 4 away and needs a distance of at least 5.
        if (candidate >= 0
            && std::llabs(qint64(keys[size_t(candidate)]) - qint64(sampleNumber)) < qint64(maxSampleDistance)) {
            isInexact = true;
            found = candidate;
        }
    }
    if (found >= 0) {
        result = m_samples->scalarValues()[size_t(found)];
        if (foundSampleNumber)
            *foundSampleNumber = keys[size_t(found)];
    }
    if (exact)
        *exact = isExact;
    if (inexact)
        *inexact = isInexact;
    unlock();
    return result;
}

// Exact match, else the neighbour below, or the first key when the number precedes all of them.
// With keys 10, 20, 30, number 24 tries 20 and number 5 tries 10, while 35 gives the default value
// however close it is.
QList<double> TrackChunk::getVectorSample(uint sampleNumber, bool* exact, bool* inexact,
                                          uint maxSampleDistance, QList<double> defaultValue)
{
    QMutexLocker locker(&m_streamMutex);
    if (!ensureSamples())
        return {};
    const ChunkSamples::SampleNumbers& keys = m_samples->vectorKeys();
    const int pos = ChunkSamples::lowerBound(keys, sampleNumber);
    // Returns before the flags are written, so callers should initialise exact and inexact
    // themselves.
    if (pos == int(keys.size()))
        return defaultValue;
    const bool isExact = keys[size_t(pos)] == sampleNumber;
    const int candidate = isExact || pos == 0 ? pos : pos - 1;
    const bool isInexact = !isExact
            && std::llabs(qint64(keys[size_t(candidate)]) - qint64(sampleNumber)) < qint64(maxSampleDistance);
    if (exact)
        *exact = isExact;
    if (inexact)
        *inexact = isInexact;
    return isExact || isInexact ? m_samples->vectorAt(candidate) : defaultValue;
}

// Follows the same neighbour rule as getVectorSample, on a QMap: lowerBound finds the first key
// not below the number, and one step back gives the key before it.
QVariantMap TrackChunk::getVariantMapSample(uint sampleNumber, bool* exact, bool* inexact,
                                            uint maxSampleDistance, QVariantMap defaultValue)
{
    QMutexLocker locker(&m_streamMutex);
    if (!ensureSamples())
        return {};
    const QMap<quint32, QVariantMap>& maps = m_samples->variantMaps();
    auto it = maps.lowerBound(sampleNumber);
    if (it == maps.end())
        return defaultValue;
    const bool isExact = it.key() == sampleNumber;
    if (!isExact && it != maps.begin())
        --it;
    const bool isInexact = !isExact && std::llabs(qint64(it.key()) - qint64(sampleNumber)) < qint64(maxSampleDistance);
    if (exact)
        *exact = isExact;
    if (inexact)
        *inexact = isInexact;
    return isExact || isInexact ? it.value() : defaultValue;
}

QPair<QList<uint>, QList<double>> TrackChunk::getScalarSamplePairs(uint from, uint to)
{
    QMutexLocker locker(&m_streamMutex);
    if (!ensureSamples())
        return {};
    return m_samples->scalarPairs(from, to);
}

// Calls visit once with the span for the range, even if no sample lies in it, or not at all when
// loading fails (returns false). The stream mutex is held throughout, so a slow visitor blocks
// other threads using this chunk.
bool TrackChunk::visitScalarSamples(uint from, uint to, const std::function<void(const ChunkSamples::ScalarSpan&)>& visit)
{
    QMutexLocker locker(&m_streamMutex);
    if (!ensureSamples())
        return false;
    visit(m_samples->scalarSpan(from, to));
    return true;
}

// Vector counterpart of visitScalarSamples, with the same locking and return value.
bool TrackChunk::visitVectorSamples(uint from, uint to, const std::function<void(const ChunkSamples::VectorSpan&)>& visit)
{
    QMutexLocker locker(&m_streamMutex);
    if (!ensureSamples())
        return false;
    visit(m_samples->vectorSpan(from, to));
    return true;
}

QPair<QList<uint>, QList<QList<double>>> TrackChunk::getVectorSamplePairs(uint from, uint to)
{
    QMutexLocker locker(&m_streamMutex);
    if (!ensureSamples())
        return {};
    return m_samples->vectorPairs(from, to);
}

QPair<QList<uint>, QList<QVariantMap>> TrackChunk::getVariantMapSamplePairs(uint from, uint to)
{
    QMutexLocker locker(&m_streamMutex);
    if (!ensureSamples())
        return {};
    return m_samples->variantMapPairs(from, to);
}

bool TrackChunk::removeSample(uint sampleNumber)
{
    return removeSamples(sampleNumber, sampleNumber) > 0;
}

// Removes the samples numbered from through to, both ends included, in the container of the
// chunk's own kind, and returns how many went. A failed load gives 0, as does a range without
// samples.
int TrackChunk::removeSamples(uint from, uint to)
{
    QMutexLocker locker(&m_streamMutex);
    // Pinned while loading, so the registry cannot release the samples in between.
    UsagePin pin(this);
    if (!ensureSamples())
        return 0;
    int removed = 0;
    switch (m_sampleKind) {
    case ScalarKind:
        removed = m_samples->removeScalars(from, to);
        break;
    case VectorKind:
        removed = m_samples->removeVectors(from, to);
        break;
    case VariantMapKind:
        removed = m_samples->removeVariantMaps(from, to);
        break;
    default:
        break;
    }
    if (removed > 0) {
        m_unsaved = true;
        updateSampleRange();
    }
    return removed;
}

// Loads before reading m_minSample, because a load refreshes the range from the real keys. The
// mutex stays held across the nested removeSample, so the number cannot go stale in between.
bool TrackChunk::removeFirstSample()
{
    QMutexLocker locker(&m_streamMutex);
    UsagePin pin(this);
    if (!ensureSamples() || m_numberOfSamples == 0)
        return false;
    return removeSample(m_minSample);
}

bool TrackChunk::removeLastSample()
{
    QMutexLocker locker(&m_streamMutex);
    UsagePin pin(this);
    if (!ensureSamples() || m_numberOfSamples == 0)
        return false;
    return removeSample(m_maxSample);
}

void TrackChunk::incrementUsage()
{
    m_usageCount.fetchAndAddOrdered(1);
}

// Lowers the count without letting it pass below zero, so a surplus call has no effect. When
// another thread changes the count first, the failed exchange puts the new value into current and
// the loop tries again. Only the step from 1 to 0 stamps the time of last use.
void TrackChunk::decrementUsage()
{
    int current = m_usageCount.loadAcquire();
    while (current > 0) {
        if (m_usageCount.testAndSetOrdered(current, current - 1, current)) {
            if (current == 1)
                m_lastUse.store(TrackChunkRegistry::now());
            return;
        }
    }
}

// Time since the usage count last fell to zero. It says nothing about use right now; releaseData
// checks the count itself.
qint64 TrackChunk::getIdleTime() const
{
    return TrackChunkRegistry::now() - m_lastUse.load();
}

bool TrackChunk::isFull() const
{
    return m_numberOfSamples >= m_capacity;
}

void TrackChunk::setCurrent(bool current)
{
    QMutexLocker locker(&m_streamMutex);
    m_isCurrent = current;
}

// A null owner detaches the chunk but leaves the capacity taken from the previous one.
void TrackChunk::setOwner(Track* owner)
{
    QMutexLocker locker(&m_streamMutex);
    m_owner = owner;
    if (owner)
        m_capacity = owner->getMaxNumberOfSamplesPerChunk();
}

// Read without the stream mutex. Count, first and last are published by separate stores, so a
// caller not holding the mutex may combine values from two different updates.
quint32 TrackChunk::getMinSampleNumber() const { return m_minSample; }
quint32 TrackChunk::getMaxSampleNumber() const { return m_maxSample; }
quint32 TrackChunk::getNumberOfSamples() const { return m_numberOfSamples; }
quint32 TrackChunk::getCapacity() const { return m_capacity; }

// Stays at the largest double until a value is noted or a header is read; getMaxValue likewise
// stays at its negative.
double TrackChunk::getMinValue() const
{
    QMutexLocker locker(&m_streamMutex);
    return m_minValue;
}

double TrackChunk::getMaxValue() const
{
    QMutexLocker locker(&m_streamMutex);
    return m_maxValue;
}

bool TrackChunk::hasSamplesInMemory() const
{
    QMutexLocker locker(&m_streamMutex);
    return bool(m_samples);
}

bool TrackChunk::hasUnsavedSamples() const
{
    QMutexLocker locker(&m_streamMutex);
    return m_unsaved;
}

// Drops the samples from memory if nobody uses them and they are saved; returns false otherwise.
// The next access reloads them through ensureSamples.
bool TrackChunk::releaseData()
{
    QMutexLocker locker(&m_streamMutex);
    lock();
    qCDebug(vnChunk).noquote() << " TrackChunk releaseData " << this << ":" + generateFileName();
    bool released = false;
    if (m_usageCount.loadAcquire() != 0) {
        qCDebug(vnChunk) << " refuse to release chunk, usageCount not zero.";
    } else if (m_unsaved) {
        // Its samples exist nowhere else yet.
        qCWarning(vnChunk).noquote() << " refuse to release chunk with unsaved samples:" << generateFileName();
    } else {
        // The memory stays resident for the chunks to come, as far as the pool's bound allows.
        ChunkMemoryPool::recycle(std::move(m_samples));
        m_dataLoaded = false;
        released = true;
    }
    unlock();
    return released;
}

// Level 0 makes readRecord stop after the fixed header fields, so ids, count and ranges become
// known without decoding samples.
bool TrackChunk::loadHeader()
{
    QMutexLocker locker(&m_streamMutex);
    m_loadLevel = 0;
    return load(getAbsoluteFileName(), true);
}

bool TrackChunk::loadFromDisk()
{
    // The stream mutex is taken before the base class takes the object lock.
    QMutexLocker locker(&m_streamMutex);
    m_loadLevel = 1;
    // Samples already in memory win over the file, so a reload cannot discard unsaved changes.
    if (m_samples)
        return true;
    if (vnData().isDebugEnabled())
        qCDebug(vnData).noquote() << " ----- " << " Load chunk " + QString::number(m_trackId, 16) + "_"
                + QString::number(m_chunkNumber) << " min / max " << m_minSample << " \t " << m_maxSample
                << " ----- ";
    m_dataLoaded = false;
    return Storable::loadFromDisk() && m_samples;
}

// Without samples in memory, a stored chunk counts as saved, and an existing file that was never
// read is left alone with false returned. Only a chunk with neither is written out empty.
bool TrackChunk::saveToDisk()
{
    QMutexLocker locker(&m_streamMutex);
    if (!m_samples) {
        // Nothing changed since the file was written: keep it, samples and all.
        if (m_stored)
            return true;
        if (QFile::exists(getAbsoluteFileName())) {
            qCWarning(vnChunk).noquote() << " not saving trackchunk over a file it could not read: "
                    + getAbsoluteFileName();
            return false;
        }
    }
    const bool saved = Storable::saveToDisk();
    // The flags change only on success; after a failed write m_unsaved stays as it was, and
    // releaseData goes on protecting unsaved samples.
    if (saved) {
        m_unsaved = false;
        m_stored = true;
    }
    return saved;
}

QString TrackChunk::getLabel() const
{
    return QStringLiteral("TrackChunk");
}

// Derived from the four ids on each call, so the name changes as soon as readRecord replaces them.
QString TrackChunk::generateFileName() const
{
    return Helper::sanitizeName(
            StoragePaths::chunkName(m_measurementId, m_deviceSerial, m_trackId, m_chunkNumber));
}

QString TrackChunk::storagePath() const
{
    return StoragePaths::trackFolder(m_measurementId, m_deviceSerial, m_trackId);
}

QString TrackChunk::getTypeName() const
{
    return QStringLiteral("TrackChunk");
}

QString TrackChunk::getSuffix() const
{
    return QStringLiteral("pwtc");
}

// Reads into this chunk or into a new one. The new chunk starts with placeholder ids, and
// readRecord registers it again under its real name. The load level is copied so that a
// header-only request stays header-only.
bool TrackChunk::readFromStream(QDataStream& stream, bool inPlace, Storable** loaded)
{
    TrackChunk* target = inPlace
            ? this
            : new TrackChunk(nullptr, 0, 0, 0, ScalarKind, 0, 0xFFFFFFFFu, false, false);
    target->m_loadLevel = m_loadLevel;
    target->readRecord(stream);
    return completeRead(stream, target, inPlace, loaded,
                        [this, target] { emit loadedTrackChunkFromDisk(target); });
}

// Decodes into locals first and assigns members only after everything has been read, so a failed
// read leaves the chunk's fields as they were. The field order must match writeToStream exactly.
bool TrackChunk::readRecord(QDataStream& stream)
{
    QMutexLocker locker(&m_streamMutex);
    qint64 version = 0;
    qint64 measurementId = 0;
    qint64 deviceSerial = 0;
    qint32 trackId = 0;
    qint32 chunkNumber = 0;
    qint32 minSample = 0;
    qint32 maxSample = 0;
    double minValue = 0;
    double maxValue = 0;
    qint32 numberOfSamples = 0;
    qint8 sampleKind = 0;
    stream >> version >> measurementId >> deviceSerial >> trackId >> chunkNumber >> minSample >> maxSample
            >> minValue >> maxValue >> numberOfSamples >> sampleKind;
    if (stream.status() != QDataStream::Ok) {
        qCWarning(vnChunk).noquote() << " Chunk header cut short:" << generateFileName();
        return false;
    }

    std::unique_ptr<ChunkSamples> samples;
    quint32 capacity = m_capacity;
    if (m_loadLevel == 1) {
        QIODevice* device = stream.device();
        const qint64 available = device ? device->bytesAvailable() : 0;
        // Counts all bytes left in the device, before any sample is decoded.
        if (available > kMaxSampleBytes) {
            qCWarning(vnChunk).noquote() << " Chunk samples too large:" << available << generateFileName();
            return StreamCheck::fail(stream);
        }
        // Decoded into memory a released chunk left where there is such, which is resident already.
        samples = keptSamples(sampleKind == VectorKind, numberOfSamples);
        bool ok = samples->readNumericMaps(stream);
        // The version checks are nested because capacity follows the variant maps. A record from
        // kVariantMapsSince on but before kCapacitySince has maps only, and the chunk keeps its
        // present capacity.
        if (ok && version >= kVariantMapsSince) {
            ok = samples->readVariantMaps(stream);
            if (ok && version >= kCapacitySince) {
                qint32 storedCapacity = 0;
                stream >> storedCapacity;
                ok = stream.status() == QDataStream::Ok;
                capacity = quint32(storedCapacity);
            }
        }
        if (!ok) {
            qCWarning(vnChunk).noquote() << " Chunk samples cut short or malformed:" << generateFileName();
            ChunkMemoryPool::recycle(std::move(samples));
            return StreamCheck::fail(stream);
        }
    }

    // Numbers are stored as signed and converted back here without loss: 0xFFFFFFFF is written as
    // -1 and becomes 4294967295 again.
    m_measurementId = quint64(measurementId);
    m_deviceSerial = quint64(deviceSerial);
    m_trackId = quint32(trackId);
    m_chunkNumber = quint32(chunkNumber);
    m_minSample = quint32(minSample);
    m_maxSample = quint32(maxSample);
    m_minValue = minValue;
    m_maxValue = maxValue;
    m_numberOfSamples = quint32(numberOfSamples);
    m_sampleKind = sampleKind;
    m_stored = true;
    // The ids are final by now, so a registered chunk whose name changed moves to the new one. An
    // unregistered chunk has an empty name and is skipped.
    if (!m_registeredName.isEmpty() && m_registeredName != generateFileName())
        announce(true);
    if (m_loadLevel != 1)
        return true;

    m_samples = std::move(samples);
    m_capacity = capacity;
    m_unsaved = false;
    // Replaces the header's count and number range with those of the samples actually decoded; the
    // value limits stay as the header gave them. A failed sanity check is only logged, and the
    // chunk keeps its data.
    updateSampleRange();
    if (!sanityCheck())
        qCCritical(vnChunk).noquote() << " Sanitycheck failed for chunk " + generateFileName();
    return true;
}

// Checks that the count fits the number range and the capacity. For first 100 and last 149, 50
// samples pass (50 - 1 + 100 = 149), while 51 give 150 and fail.
bool TrackChunk::sanityCheck() const
{
    const quint32 n = m_numberOfSamples;
    const quint32 first = m_minSample;
    const quint32 last = m_maxSample;
    // Unsigned arithmetic on purpose: an empty chunk beginning at 0 fails.
    return n - 1 + first <= last && n <= m_capacity && last >= first;
}

// Writes the full current layout whatever version the chunk was read from. Any change in order or
// width here needs the same change in readRecord, along with a version bound so that older files
// stay readable.
void TrackChunk::writeToStream(QDataStream& stream)
{
    QMutexLocker locker(&m_streamMutex);
    stream << qint64(Helper::getStorageVersion()) << qint64(m_measurementId) << qint64(m_deviceSerial)
           << qint32(m_trackId) << qint32(m_chunkNumber) << qint32(m_minSample) << qint32(m_maxSample)
           << m_minValue << m_maxValue << qint32(m_numberOfSamples) << qint8(m_sampleKind);
    // Used when no samples are in memory, so the map sections are still written and the record
    // keeps its layout.
    const ChunkSamples empty;
    const ChunkSamples* samples = m_samples.get();
    if (!samples) {
        qCWarning(vnChunk) << " Saving an empty trackchunk!";
        samples = &empty;
    }
    samples->writeNumericMaps(stream);
    samples->writeVariantMaps(stream);
    stream << qint32(m_capacity);
}

// Reports whether a chunk with samples in memory is still among its track's loaded chunks. One the
// track no longer lists tries to release its data, which releaseData can still refuse because of
// usage or unsaved samples.
void TrackChunk::stillAlive()
{
    if (!m_owner || !hasSamplesInMemory())
        return;
    const QMap<quint32, TrackChunk*> loaded = m_owner->getLoadedTrackChunks();
    const bool listed = std::find(loaded.cbegin(), loaded.cend(), this) != loaded.cend();
    if (vnChunk().isDebugEnabled())
        qCDebug(vnChunk).noquote() << QDateTime::currentDateTime().toString() + ":  trackchunk "
                + generateFileName() << " in track: " << m_owner << " still loaded. registered? " << listed;
    if (listed)
        return;
    qCDebug(vnChunk).noquote() << "FML: " << QDateTime::currentDateTime().toString() + ":  trackChunk "
            + generateFileName() << " still loaded. registered? " << false;
    releaseData();
}
