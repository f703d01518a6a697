/*
 * Stores the samples of a track in chunks with a file each, and keeps a record that names those
 * files. Values handed in, or decoded from device bytes, pass through beginSample, the chunk's own
 * add and endSample, which publishes a chunk once it holds a sample and opens the next one when it
 * is full. Closed chunks are saved on a queue, each followed by the record; reading restores the
 * record, then the chunk headers, and samples are loaded on request. Chunk lists, pins and the
 * current chunk are guarded by m_chunkListMutex, which methods take again while holding it, so it
 * must allow nesting. Where the track's own lock is needed too, it is taken first.
 */
#include "track.h"

#include "folderlisting.h"
#include "helper.h"
#include "logcategories.h"
#include "notificationhub.h"
#include "scaledvalue.h"
#include "squatjumptrack.h"
#include "storagepaths.h"
#include "streamcheck.h"
#include "trackchunk.h"
#include "trackchunkregistry.h"
#include "trackcomponentrecord.h"
#include "trackcreator.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QQuaternion>
#include <QThread>
#include <QVarLengthArray>

namespace {
// Record versions from which a part of the layout is present; readRecord compares them with the
// version a record begins with. A record of version 20170410, for example, holds components and
// ids but no chunk list, so its chunk files are taken from the folder instead.
constexpr qint64 kComponentsSince = 20160613;
constexpr qint64 kIdsSince = 20170410;
constexpr qint64 kChunkListSince = 20180531;
const QString kChunkSuffix = QStringLiteral("pwtc");

// Selects the ids whose scale setConfigIndex derives from the configuration: 272 to 275 and 336 to
// 339, both ends included.
bool isAccelerometer(quint32 id)
{
    return (id >= 272 && id <= 275) || (id >= 336 && id <= 339);
}

bool isGyroscope(quint32 id)
{
    return (id >= 288 && id <= 291) || (id >= 352 && id <= 355);
}

// The decimal chunk number of "<trackName>_<n>.pwtc"; false for any other name.
bool chunkNumberFromName(const QString& fileName, const QString& trackName, quint32& number)
{
    // The prefix ends in an underscore and the suffix contains none, so the two cannot overlap in
    // a matching name and the length of the digit part below is never negative.
    const QString prefix = trackName + QLatin1Char('_');
    const QString suffix = QLatin1Char('.') + kChunkSuffix;
    if (!fileName.startsWith(prefix) || !fileName.endsWith(suffix))
        return false;
    const QStringRef digits = fileName.midRef(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    // The largest quint32, 4294967295, has ten digits. Ten digits can still exceed it
    // (9999999999), which the range check further down catches.
    if (digits.isEmpty() || digits.size() > 10)
        return false;
    // toULongLong alone would also accept surrounding spaces, so each character is checked first.
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    if (!ok || value > 0xFFFFFFFFull)
        return false;
    number = quint32(value);
    return true;
}
}

// The key given by the registry stands for this track in later calls to it: the destructor signs
// off with it, and registerLoadedChunk sends it along instead of a pointer.
Track::Track(QObject* parent)
    : Storable(parent)
{
    m_registryKey = TrackChunkRegistry::instance()->trackCreated(this);
    Helper::countTrackCreated();
}

Track::Track(const TrackTypeInfo& info)
    : Track(static_cast<QObject*>(nullptr))
{
    applyTypeInfo(info);
}

Track::~Track()
{
    // Nothing of the track goes while its saves are queued.
    waitForQueuedSaves();
    // Out of the registry's reach before anything of the track goes.
    TrackChunkRegistry::instance()->trackDestroyed(m_registryKey);
    // Held to the end of the body, as deleteAllChunks expects its caller to hold it. The queue was
    // emptied before this point without the lock, because queued saves need the lock themselves.
    QMutexLocker locker(&m_chunkListMutex);
    m_dataLoaded = false;
    deleteAllChunks();
    qCDebug(vnData).noquote() << "Track destructor done for track: " + m_displayName;
    Helper::countTrackDestroyed();
}

// One id has a class of its own; the others get a plain Track that is told apart only by its type
// info. The plain Track is made without a parent, so the caller owns it.
Track* Track::createFromId(uint trackId)
{
    const TrackTypeInfo info = trackTypeInfo(trackId);
    Track* track = trackId == TrackIds::DSP_SQUAT_JUMP_TIME ? new SquatJumpTrack(info) : new Track(info);
    qDebug().noquote() << " Track got created from ID " + QString::number(trackId, 16) + ": " << track;
    return track;
}

// Overwrites the sample kind, components and scale, so anything that should differ from the
// catalogue has to be set afterwards: a scale from setConfigIndex is lost here, and readRecord
// puts the stored kind and components back after this call. The sample width set by setTrackWidth
// is left alone.
void Track::applyTypeInfo(const TrackTypeInfo& info)
{
    QMutexLocker locker(&m_chunkListMutex);
    m_sampleKind = info.sampleKind;
    m_isSigned = info.isSigned;
    m_scale = info.scale;
    m_unit = info.unit;
    m_displayName = info.displayName;
    m_shortName = info.shortName;
    m_trackId = info.trackId;
    m_components = info.components;
    m_typeCode = info.typeCode;
    m_maxSamplesPerChunk = quint32(info.maxSamplesPerChunk);
    m_typeInt = info.typeInt;
    refreshRecordWidth();
}

TrackTypeInfo Track::getTypeInfo(uint trackId)
{
    return trackTypeInfo(trackId);
}

QString Track::trackNameForId(uint trackId)
{
    return trackTypeInfo(trackId).displayName;
}

void Track::setDeviceSerial(quint64 serial)
{
    QMutexLocker locker(&m_chunkListMutex);
    m_deviceSerial = serial;
}

void Track::setMeasurementId(quint64 measurementId)
{
    QMutexLocker locker(&m_chunkListMutex);
    m_measurementId = measurementId;
}

void Track::setDownSampling(quint16 downSampling)
{
    QMutexLocker locker(&m_chunkListMutex);
    m_downSampling = downSampling;
}

// Only scalar tracks are checked, because only they decode with this width; a vector track decodes
// with the widths of its components. On false the old width stays in force.
bool Track::setTrackWidth(quint8 width)
{
    if (m_sampleKind == TrackTypeInfo::ScalarSamples && !isReadableWidth(width)) {
        // Taking it would misread this and every later value of each record.
        qCWarning(vnData).noquote() << "Track" << generateFileName() << "refuses sample width" << width;
        return false;
    }
    QMutexLocker locker(&m_chunkListMutex);
    m_trackWidth = width;
    refreshRecordWidth();
    return true;
}

// Takes a width without asking whether it can be decoded. On a track without vector samples
// getTrackWidth then reports it; a vector track goes on reporting the sum of its components.
void Track::setUndecodableWidth(quint8 width)
{
    QMutexLocker locker(&m_chunkListMutex);
    m_trackWidth = width;
    refreshRecordWidth();
}

// The index is stored for each track, but a scale is derived only for the ids tested here; other
// tracks return early and keep theirs. For an accelerometer id, index 2 gives 1/2048, so a raw
// 4096 becomes 2.0, while index 3 gives 1/16384 and the same raw value becomes 0.25. The track id
// must be set before, since it picks the branch.
void Track::setConfigIndex(quint8 config)
{
    QMutexLocker locker(&m_chunkListMutex);
    m_configIndex = config;
    double scale = 0.0;
    if (isAccelerometer(m_trackId)) {
        if (config >= 7)
            scale = 1.0;
        else
            scale = (config == 2 || config == 4 || config == 6) ? 1.0 / 2048 : 1.0 / 16384;
    } else if (isGyroscope(m_trackId)) {
        if (config >= 7)
            scale = 1.0;
        else
            scale = config <= 1 ? 1.0 / 32.8 : 1.0 / 16.4;
    } else if (m_trackId == TrackIds::MPU9250_FUS_MAD || m_trackId == TrackIds::MPU9250_FUS_MAH) {
        scale = 1.0 / 65536;
    } else {
        return;
    }
    m_scale = scale;
    if (m_sampleKind == 1) {
        // decodeVector scales with the value in each component and never looks at m_scale, so the
        // new scale has to be copied into them.
        for (TrackComponentInfo& component : m_components)
            component.scale = scale;
    }
}

QVector<TrackComponentInfo> Track::getComponents() const
{
    // The const_cast is needed because locking changes the mutex while this method is const. The
    // list is returned by value, so the caller can walk it after the lock is gone.
    QMutexLocker locker(const_cast<QMutex*>(&m_chunkListMutex));
    return m_components;
}

// Caps the three target count tracks at 1000: 1000.0 passes unchanged, 1000.5 becomes 1000.0.
// decodeScalar calls it after scaling; values handed to addScalarSample do not come through here.
double Track::convertSampleValue(uint sampleNumber, double value)
{
    Q_UNUSED(sampleNumber)
    const bool targetCounts = m_trackId == TrackIds::DSP_SOLKA_COUNTS_X_TARGET
            || m_trackId == TrackIds::DSP_SOLKA_COUNTS_Y_TARGET || m_trackId == TrackIds::DSP_SOLKA_COUNTS_Z_TARGET;
    if (targetCounts && value > 1000.0) {
        qDebug() << " wrong counts value from target!";
        return 1000.0;
    }
    return value;
}

// ---- storing samples --------------------------------------------------------------------------

Track::SampleTarget Track::beginSample()
{
    // The target is handed back without a chunk when samples are refused, and callers must then
    // stop. Otherwise the caller adds its samples and calls endSample with this target, all under
    // one hold of the chunk list lock, so that the chunk cannot be replaced in between.
    SampleTarget target;
    if (!m_unreadableRecord.isEmpty()) {
        if (!m_refusedSampleLogged)
            qCCritical(vnData).noquote() << "Track takes no samples while its record cannot be read: "
                    + m_unreadableRecord;
        m_refusedSampleLogged = true;
        return target;
    }
    if (!m_currentChunk)
        startNewChunk();
    // The first samples of a stream go into the memory made ready for them (the current chunk of a
    // new track exists before its first sample).
    if (m_streaming && m_currentChunk && m_currentChunk->getNumberOfSamples() == 0) {
        // If no memory is ready yet the chunk is left as it is, and m_spareRequested stays set
        // because the request is still open.
        if (std::unique_ptr<ChunkSamples> ready = m_spareSamples.take()) {
            m_currentChunk->adoptPreparedSamples(std::move(ready));
            m_spareRequested = false;
        }
    }
    target.chunk = m_currentChunk;
    // The smallest sample number is the key of the chunk in the maps. It is noted before the add
    // so that endSample can tell whether the add changed it.
    if (target.chunk)
        target.firstBefore = target.chunk->getMinSampleNumber();
    return target;
}

// Brings the maps into line after an add, then deals with a full chunk. The order matters:
// startNewChunk deletes an unpublished current chunk, so one that has just received its first
// sample must be published before that.
void Track::endSample(const SampleTarget& target, bool full, int chunkKind, int stride)
{
    TrackChunk* chunk = target.chunk;
    if (!m_currentPublished) {
        if (chunk->getNumberOfSamples() > 0)
            publishCurrentChunk();
    } else if (chunk->getMinSampleNumber() != target.firstBefore) {
        // A sample with a lower number than all before it moves the start of the chunk. If a chunk
        // listed under 500 receives sample 480, it has to be listed under 480, or later removals
        // by key would miss it.
        rekey(chunk, target.firstBefore);
    }
    if (full) {
        m_streaming = true;
        // The closed chunk must not be used after this call: it has gone to the save queue, or is
        // deleted if it was never published.
        startNewChunk();
        takeSpareSamples(chunkKind, stride);
    } else if (m_streaming && !m_spareRequested && chunk->getNumberOfSamples() >= m_maxSamplesPerChunk / 2) {
        // Half way: the next chunk's memory is made ready in time, and no earlier, so that a
        // stream holds at most about one chunk and a half of memory ahead of what it stored.
        prepareSpareSamples(chunkKind, stride);
    }
}

// Hands the prepared memory to the chunk that startNewChunk has just opened. The request flag is
// cleared even when nothing was ready, so that this chunk can ask again at its own half-way mark.
void Track::takeSpareSamples(int chunkKind, int stride)
{
    // Only a chunk that filled up (or a download's announcement) tells that samples stream in:
    // without it the first chunk of a track starts on fresh memory.
    if (!m_currentChunk || (chunkKind != TrackChunk::ScalarKind && chunkKind != TrackChunk::VectorKind))
        return;
    if (std::unique_ptr<ChunkSamples> ready = m_spareSamples.take())
        m_currentChunk->adoptPreparedSamples(std::move(ready));
    m_spareRequested = false;
}

// Needs the chunk list lock. Variant map samples have no flat layout to reserve, so they return
// before the request flag is set.
void Track::prepareSpareSamples(int chunkKind, int stride)
{
    if (chunkKind != TrackChunk::ScalarKind && chunkKind != TrackChunk::VectorKind)
        return;
    const bool vectors = chunkKind == TrackChunk::VectorKind;
    m_spareSamples.prepare(vectors, TrackChunk::reservedSamples(vectors, m_maxSamplesPerChunk, stride), stride);
    m_spareRequested = true;
}

// Marks the track as streaming before a first chunk has filled up, so that beginSample already
// gives the prepared memory to an empty first chunk. A second call while a request is open does
// not ask again.
void Track::expectSampleStream()
{
    QMutexLocker locker(&m_chunkListMutex);
    if (m_sampleKind != TrackTypeInfo::ScalarSamples && m_sampleKind != TrackTypeInfo::VectorSamples)
        return;
    m_streaming = true;
    // For the first chunk, or the chunk after the current one.
    if (!m_spareRequested) {
        const bool vectors = m_sampleKind == TrackTypeInfo::VectorSamples;
        prepareSpareSamples(vectors ? TrackChunk::VectorKind : TrackChunk::ScalarKind,
                            vectors ? qMax(1, int(m_components.size())) : 1);
    }
}

// Gives back memory prepared for a chunk that will not come. The current chunk stays open, and
// later samples still go into it.
void Track::endSampleStream()
{
    QMutexLocker locker(&m_chunkListMutex);
    m_streaming = false;
    m_spareRequested = false;
    m_spareSamples.drop();
}

void Track::storeSamples(int chunkKind, const quint32* sampleNumbers, const double* values, int stride,
                         int count)
{
    // A chunk may take only part of the batch. With 300 samples and room for 100, the first round
    // stores 100, endSample opens a new chunk, and the second round goes on with the remaining
    // 200. The loop relies on addSamples either taking a sample or reporting the chunk full. The
    // caller holds the chunk list lock.
    while (count > 0) {
        const SampleTarget target = beginSample();
        if (!target.chunk)
            return;
        bool full = false;
        const int taken = target.chunk->addSamples(chunkKind, sampleNumbers, values, stride, count, &full);
        endSample(target, full, chunkKind, stride);
        sampleNumbers += taken;
        // Values lie sample after sample, stride numbers each: 100 samples taken at stride 3 move
        // the pointer by 300. The product is formed in 64 bits so that it cannot overflow an int.
        values += qint64(taken) * stride;
        count -= taken;
    }
}

void Track::addScalarSample(uint sampleNumber, double value)
{
    QMutexLocker locker(&m_chunkListMutex);
    const quint32 number = sampleNumber;
    storeSamples(TrackChunk::ScalarKind, &number, &value, 1, 1);
}

void Track::addVectorSample(uint sampleNumber, QList<double> values)
{
    // Flattened before the lock is taken, to keep the locked part short. Up to 64 values stay on
    // the stack.
    QVarLengthArray<double, 64> flat;
    for (double v : qAsConst(values))
        flat.append(v);
    QMutexLocker locker(&m_chunkListMutex);
    const quint32 number = sampleNumber;
    storeSamples(TrackChunk::VectorKind, &number, flat.constData(), flat.size(), 1);
}

void Track::addScalarSamples(const quint32* sampleNumbers, const double* values, int count)
{
    QMutexLocker locker(&m_chunkListMutex);
    storeSamples(TrackChunk::ScalarKind, sampleNumbers, values, 1, count);
}

void Track::addVectorSamples(const quint32* sampleNumbers, const double* values, int components, int count)
{
    // A negative stride would move the value pointer backwards in storeSamples.
    if (components < 0)
        return;
    QMutexLocker locker(&m_chunkListMutex);
    storeSamples(TrackChunk::VectorKind, sampleNumbers, values, components, count);
}

// Maps are added singly and not through storeSamples, which handles flat numbers only. The add's
// result is the full flag for endSample, and the kind with stride 0 keeps spare memory out of it.
void Track::AddVariantMapSample(uint sampleNumber, QVariantMap value)
{
    QMutexLocker locker(&m_chunkListMutex);
    const SampleTarget target = beginSample();
    if (target.chunk)
        endSample(target, target.chunk->addVariantMapSample(sampleNumber, value), TrackChunk::VariantMapKind, 0);
}

// ---- decoding device samples ------------------------------------------------------------------

quint8 Track::getTrackWidth() const
{
    // Without the lock: the parsers ask for it for every packet.
    return m_recordWidth.load(std::memory_order_acquire);
}

// Must run after each change of width, sample kind or components, since getTrackWidth reads only
// this cached result. For vector samples it is the sum of the component widths: four components of
// width 2 give 8.
void Track::refreshRecordWidth()
{
    quint8 width = m_trackWidth;
    if (m_sampleKind == TrackTypeInfo::VectorSamples) {
        width = 0;
        for (const TrackComponentInfo& component : m_components)
            width = quint8(width + component.width);
    }
    // Pairs with the acquire load in getTrackWidth, which reads the value without the lock.
    m_recordWidth.store(width, std::memory_order_release);
}

// The offset is the caller's read position and is moved on past the sample. Scalars and vectors
// are stored; a raw payload is only passed on by signal and leaves no sample in the track.
void Track::parseAndStoreSample(uint sampleCounter, const QByteArray& data, quint64& offset)
{
    switch (m_sampleKind) {
    case TrackTypeInfo::ScalarSamples: {
        QMutexLocker locker(&m_chunkListMutex);
        double stored = 0.0;
        if (decodeScalar(sampleCounter, data, offset, &stored)) {
            const quint32 number = sampleCounter;
            storeSamples(TrackChunk::ScalarKind, &number, &stored, 1, 1);
        }
        break;
    }
    case TrackTypeInfo::VectorSamples:
        parseAndStoreVector(sampleCounter, data, offset);
        break;
    case TrackTypeInfo::RawPayloadSamples: {
        constexpr quint64 blobSize = 63;
        const quint64 size = quint64(data.size());
        // Capping the start at the data size keeps the unsigned subtraction below from wrapping.
        // With 100 bytes and offset 80 the blob is the last 20 bytes, yet the offset still moves
        // on by the full 63 to 143, so it can end up beyond the data.
        const quint64 from = qMin(offset, size);
        emit foundBlob(data.mid(int(from), int(qMin(blobSize, size - from))));
        offset += blobSize;
        break;
    }
    default:
        break;
    }
}

// On failure the output is left untouched and false is returned, so callers must check before
// using it. The caller holds the chunk list lock, since width, sign and scale are read here.
bool Track::decodeScalar(uint sampleNumber, const QByteArray& data, quint64& offset, double* out)
{
    bool ok = false;
    const double value = readScaledValue(m_trackWidth, m_isSigned, m_scale, data, offset, &ok);
    if (ok)
        *out = convertSampleValue(sampleNumber, value);
    return ok;
}

// The output needs room for one value per component. It may be partly filled when false is
// returned, and the caller must then discard the whole vector.
bool Track::decodeVector(const QByteArray& data, quint64& offset, double* out)
{
    bool allRead = true;
    int k = 0;
    for (const TrackComponentInfo& component : qAsConst(m_components)) {
        bool ok = false;
        out[k++] = readScaledValue(component.width, component.isSigned, component.scale, data, offset, &ok);
        allRead = allRead && ok;
    }
    if (!allRead) {
        qDebug() << "Tried to parse vector after end of stream.";
        return false;
    }
    const bool quaternion = m_trackId == TrackIds::MPU9250_FUS_Q_DMP || m_trackId == TrackIds::MPU9250_FUS_Q_FUS
            || m_trackId == TrackIds::MPU9250_FUS_MAD || m_trackId == TrackIds::MPU9250_FUS_MAH;
    if (quaternion && k == 4) {
        // The sensor sends z, y, x, w; stored as w, x, -y, -z of the unit quaternion.
        QQuaternion q { float(out[3]), float(out[2]), float(out[1]), float(out[0]) };
        // Normalising before the signs are turned makes the length 1 whatever the scale was. Sent
        // as z=0, y=3, x=0, w=4, the length is 5, and what is stored is 0.8, 0, -0.6, 0.
        q.normalize();
        out[0] = double(q.scalar());
        out[1] = double(q.x());
        out[2] = double(-q.y());
        out[3] = double(-q.z());
    }
    return true;
}

void Track::parseAndStoreVector(uint sampleNumber, const QByteArray& data, quint64& offset)
{
    // Taken before the buffer is sized, so that the components cannot change between counting them
    // and writing one value for each.
    QMutexLocker locker(&m_chunkListMutex);
    QVarLengthArray<double, 64> values(m_components.size());
    if (!decodeVector(data, offset, values.data()))
        return;
    const quint32 number = sampleNumber;
    storeSamples(TrackChunk::VectorKind, &number, values.constData(), values.size(), 1);
}

// Batch form of parseAndStoreSample. Each sample has its own start offset, which is copied before
// decoding, so the caller's offsets stay unchanged. Kinds without flat numbers are passed on one
// by one.
void Track::parseAndStoreSamples(const quint32* sampleNumbers, const quint64* offsets, int count,
                                 const QByteArray& data)
{
    const bool vectors = m_sampleKind == TrackTypeInfo::VectorSamples;
    if (!vectors && m_sampleKind != TrackTypeInfo::ScalarSamples) {
        for (int i = 0; i < count; ++i) {
            quint64 offset = offsets[i];
            parseAndStoreSample(sampleNumbers[i], data, offset);
        }
        return;
    }
    // Decoded in slices that fit on the stack, each stored under one lock.
    constexpr int kSlice = 256;
    QMutexLocker locker(&m_chunkListMutex);
    const int stride = vectors ? m_components.size() : 1;
    const int chunkKind = vectors ? TrackChunk::VectorKind : TrackChunk::ScalarKind;
    QVarLengthArray<quint32, kSlice> numbers;
    QVarLengthArray<double, kSlice * 8> values;
    // 600 samples are handled as slices of 256, 256 and 88. With up to eight components a slice
    // stays within the stack buffer; wider vectors make it allocate.
    for (int from = 0; from < count; from += kSlice) {
        numbers.clear();
        values.resize(kSlice * stride);
        double* out = values.data();
        for (int i = from; i < count && i < from + kSlice; ++i) {
            quint64 offset = offsets[i];
            const bool ok = vectors ? decodeVector(data, offset, out)
                                    : decodeScalar(sampleNumbers[i], data, offset, out);
            // A sample that fails to decode is left out. As neither its number is appended nor the
            // output moved on, the next one overwrites its values, and numbers and values stay
            // matched.
            if (!ok)
                continue;
            numbers.append(sampleNumbers[i]);
            out += stride;
        }
        storeSamples(chunkKind, numbers.constData(), values.constData(), stride, numbers.size());
    }
}

// ---- chunk management -------------------------------------------------------------------------

void Track::startNewChunk()
{
    // Closes the current chunk if there is one and opens another. Only without a current chunk, as
    // after reading a record or after saveAndReleaseAll, is the last stored chunk continued; a
    // chunk that was just closed is never reopened here.
    QMutexLocker locker(&m_chunkListMutex);
    if (m_currentChunk) {
        TrackChunk* previous = m_currentChunk;
        if (!m_currentPublished) {
            // An unpublished chunk has received no sample and is in none of the maps, so nothing
            // else has to be undone.
            delete previous;
        } else {
            // Marked before its save is queued: the save holds the chunk's lock until the file is
            // synced, and the stream of samples must not wait for that.
            previous->decrementUsage();
            previous->setCurrent(false);
            // Saved on the pool, then the record naming it; until then the chunk refuses release.
            if (previous->getNumberOfSamples() > 0)
                m_saveQueue.enqueue([this, previous] { return saveClosedChunk(previous); });
        }
        m_currentChunk = nullptr;
        m_currentPublished = false;
    } else if (!m_chunks.isEmpty()) {
        // Writing continues in the last chunk of a track read from disk while it has room.
        TrackChunk* last = (m_chunks.end() - 1).value();
        // The map is sorted by first sample number, so this is the chunk that starts latest.
        if (!last->isFull()) {
            // Counted as used before its samples are loaded, and undone if loading fails. On
            // success the count stays until the chunk is closed.
            last->incrementUsage();
            if (loadChunk(last)) {
                last->setCurrent(true);
                m_currentChunk = last;
                m_currentPublished = true;
                return;
            }
            last->decrementUsage();
        }
    }
    // The new chunk belongs to no list yet: its key, the first sample number, is not known until a
    // sample arrives and endSample publishes it.
    auto* chunk = new TrackChunk(this, m_measurementId, m_deviceSerial, m_trackId, m_sampleKind,
                                 takeFreeChunkNumber(), 0, false, true);
    // The thread storing the sample creates the chunk, which may not be the thread of the track.
    // Qt lets an object be moved only by the thread it lives in, so the creator has to do it here.
    if (chunk->thread() != thread())
        chunk->moveToThread(thread());
    chunk->incrementUsage();
    m_currentChunk = chunk;
    m_currentPublished = false;
}

quint32 Track::takeFreeChunkNumber()
{
    // With the counter at 5 and files 5 and 6 already in the folder, 7 is returned and the counter
    // becomes 8. A number is used up even if its chunk is later deleted without a sample, so gaps
    // in the numbering are normal.
    quint32 number = m_chunkCounter;
    const QString folder = chunkFolder();
    if (!folder.isEmpty()) {
        // A file of this track that the record does not know of (a crash before the record was
        // written, a record lost) is never written over.
        const QString stem = folder + QLatin1Char('/') + generateFileName() + QLatin1Char('_');
        while (number < 0xFFFFFFFFu && QFileInfo::exists(stem + QString::number(number) + QLatin1Char('.') + kChunkSuffix))
            ++number;
    }
    m_chunkCounter = number + 1;
    return number;
}

// Runs on the save queue with a plain pointer to the chunk. That holds because the destructor,
// unloadData and clearSamples wait for the queue before they delete chunks; new code that deletes
// chunks has to do the same.
bool Track::saveClosedChunk(TrackChunk* chunk)
{
    // A failed save keeps the samples in memory: the chunk refuses release while unsaved and the
    // next save of the track tries again.
    if (!chunk->saveToDisk()) {
        qCCritical(vnChunk).noquote() << " could not save full trackchunk " + chunk->generateFileName();
        return false;
    }
    saveRecordAfterRollover();
    return true;
}

void Track::saveInBackground(std::function<void(bool)> done)
{
    // Calls saveNow and not saveToDisk, because saveToDisk waits for the queue to become idle, and
    // a job of that queue would wait for itself. The callback runs on the queue's thread, not on
    // the caller's.
    m_saveQueue.enqueue([this, done] {
        // The failures of the queued chunk saves before this one count too.
        const bool ok = saveNow() && !m_saveQueue.takeFailure();
        if (done)
            done(ok);
        return ok;
    });
}

// Must not be called from a queued job, nor with the chunk list lock held while saves are pending:
// a queued saveNow needs that lock, and both sides would wait for good.
void Track::waitForQueuedSaves()
{
    m_saveQueue.waitForIdle();
}

void Track::saveRecordAfterRollover()
{
    // Without all three ids the record has no proper name. With an unreadable record or chunk
    // file, writing now would replace a stored record by one that lacks what could not be read.
    if (m_deviceSerial == 0 || m_measurementId == 0 || m_trackId == 0 || !m_unreadableRecord.isEmpty()
        || !m_unreadableChunkFiles.isEmpty())
        return;
    // Only tried: whoever holds the track's lock is saving the record (and sees this chunk once it
    // gets the chunk list) or reading it, and may be waiting for this queue.
    if (!m_mutex.try_lock()) {
        qCDebug(vnChunk).noquote() << " track record left to its current writer: " + generateFileName();
        return;
    }
    // The chunk itself is on the disk; its record is not waited for (a read takes back chunk files
    // that the record does not name).
    if (!writeDataFile(false))
        qCWarning(vnChunk).noquote() << " track record not written after a chunk was closed: " + generateFileName();
    m_mutex.unlock();
}

void Track::publishCurrentChunk()
{
    QMutexLocker locker(&m_chunkListMutex);
    if (!m_currentChunk || m_currentPublished)
        return;
    if (vnChunk().isDebugEnabled())
        qCDebug(vnChunk).noquote() << "First Write:  trackchunk " << m_currentChunk
                                   << ":" + m_currentChunk->generateFileName() + " in track: " << this
                                   << " with minSample: " << m_currentChunk->getMinSampleNumber();
    // From here on the chunk is in the maps, so closing it means queueing a save instead of
    // deleting it. endSample calls this after the first add, when the chunk's key is known.
    m_currentPublished = true;
    AddTrackChunk(m_currentChunk);
    registerLoadedChunk(m_currentChunk);
}

// Adding the same chunk twice has no effect, while two different chunks with the same first sample
// are both listed. Lookups and removals therefore have to use key and chunk together, never the
// key alone.
void Track::AddTrackChunk(TrackChunk* chunk)
{
    QMutexLocker locker(&m_chunkListMutex);
    const quint32 key = chunk->getMinSampleNumber();
    chunk->setOwner(this);
    if (m_chunks.contains(key, chunk))
        return;
    if (m_chunks.contains(key))
        qCWarning(vnChunk).noquote() << " two trackchunks begin at sample" << key << "in track"
                                     << generateFileName() + "; both are kept:"
                                     << m_chunks.value(key)->generateFileName() << chunk->generateFileName();
    m_chunks.insert(key, chunk);
}

void Track::registerLoadedChunk(TrackChunk* chunk)
{
    QMutexLocker locker(&m_chunkListMutex);
    const quint32 key = chunk->getMinSampleNumber();
    if (m_loadedChunks.contains(key, chunk))
        return;
    m_loadedChunks.insert(key, chunk);
    // The call is queued and runs later in the registry's thread, when track or chunk may already
    // be gone. It therefore carries the key and the names, and no pointers.
    QMetaObject::invokeMethod(TrackChunkRegistry::instance(), "registerLoadedChunk", Qt::QueuedConnection,
                              Q_ARG(qulonglong, m_registryKey), Q_ARG(QString, generateFileName()),
                              Q_ARG(QString, chunk->generateFileName()));
}

void Track::unregisterLoadedChunk(TrackChunk* chunk)
{
    QMutexLocker locker(&m_chunkListMutex);
    const quint32 key = chunk->getMinSampleNumber();
    qCDebug(vnChunk).noquote() << "chunk " << chunk << chunk->generateFileName() + " gets unloaded, min Sample: " << key;
    // Something was removed, which is the normal case. Otherwise the messages below tell a chunk
    // that belongs to the track but was not loaded from one the track does not know.
    if (m_loadedChunks.remove(key, chunk) > 0)
        return;
    if (m_chunks.contains(key, chunk))
        qCCritical(vnChunk) << " releasing already released chunk";
    else
        qCCritical(vnChunk) << " cannot find trackChunk to remove in map...";
}

// Takes the chunk out of the list, the loaded list and the pins, but does not delete it. If a pin
// were left, a later releaseData would use a pointer that the track no longer answers for.
void Track::unregisterChunk(TrackChunk* chunk)
{
    QMutexLocker locker(&m_chunkListMutex);
    const quint32 key = chunk->getMinSampleNumber();
    qCDebug(vnChunk).noquote() << "chunk " << chunk << chunk->generateFileName() + " gets unloaded, min Sample: " << key;
    if (m_chunks.remove(key, chunk) == 0) {
        qCCritical(vnChunk) << " cannot find trackChunk to remove in map...";
        return;
    }
    m_loadedChunks.remove(key, chunk);
    dropPinsOf(chunk);
}

// True only if this call dropped the samples. False is no error: the chunk may be the current one,
// not loaded, or refusing release, for instance because it is unsaved.
bool Track::releaseChunk(TrackChunk* chunk)
{
    QMutexLocker locker(&m_chunkListMutex);
    qCDebug(vnChunk) << " Track release chunk";
    if (chunk == m_currentChunk)
        return false;
    // Released before (by the registry, or by another reader that had loaded it as well) or never
    // loaded: nothing to let go of, and the loaded list only still names it if its samples were
    // dropped behind the track's back.
    if (!chunk->hasSamplesInMemory()) {
        m_loadedChunks.remove(chunk->getMinSampleNumber(), chunk);
        return false;
    }
    if (!chunk->releaseData())
        return false;
    // Comes after the release, since a chunk that refuses has to stay in the loaded list.
    unregisterLoadedChunk(chunk);
    return true;
}

// The caller holds the chunk list lock. Loading the samples can show another first sample number
// than the one the chunk was listed under, so the old key is noted first and the chunk moved
// before it is registered as loaded.
bool Track::loadChunk(TrackChunk* chunk)
{
    const quint32 keyBefore = chunk->getMinSampleNumber();
    if (!chunk->loadFromDisk())
        return false;
    if (chunk->getMinSampleNumber() != keyBefore)
        rekey(chunk, keyBefore);
    registerLoadedChunk(chunk);
    return true;
}

// A map key cannot be changed in place, so the entry is removed and inserted again. Each map is
// touched only if it listed the chunk under the old key, so a chunk that is not loaded does not
// slip into the loaded list.
void Track::rekey(TrackChunk* chunk, quint32 oldKey)
{
    const quint32 key = chunk->getMinSampleNumber();
    if (m_chunks.remove(oldKey, chunk) > 0)
        m_chunks.insert(key, chunk);
    if (m_loadedChunks.remove(oldKey, chunk) > 0)
        m_loadedChunks.insert(key, chunk);
}

// Loads the chunks that overlap the range and keeps them in use until releaseData is called with
// the same two numbers.
void Track::requestData(uint from, uint to)
{
    requestOrReleaseData(from, to, true);
}

void Track::releaseData(uint from, uint to)
{
    requestOrReleaseData(from, to, false);
}

void Track::requestOrReleaseData(uint startSample, uint endSample, bool request)
{
    QMutexLocker locker(&m_chunkListMutex);
    if (m_chunks.isEmpty())
        return;
    const QPair<uint, uint> range(startSample, endSample);
    if (!request) {
        // Pins are filed under the exact range. A request for 0 to 1000 is not released by 0 to
        // 500 and 500 to 1000; those calls find nothing and change nothing.
        auto it = m_pins.find(range);
        if (it == m_pins.end()) {
            qCDebug(vnChunk) << " release of a range that holds no request:" << startSample << endSample;
            return;
        }
        // Copied before the entry is erased, because the iterator and its list are gone after
        // that.
        const QVector<TrackChunk*> pinned = it.value();
        m_pins.erase(it);
        for (TrackChunk* chunk : pinned)
            chunk->decrementUsage();
        return;
    }
    QVector<TrackChunk*> pinned;
    // Walks a copy, because loadChunk may rekey a chunk and so change m_chunks during the loop.
    const QList<TrackChunk*> chunks = m_chunks.values();
    for (TrackChunk* chunk : chunks) {
        const quint32 first = chunk->getMinSampleNumber();
        const quint32 last = chunk->getMaxSampleNumber();
        // Outside means that both ends lie before the chunk or both lie after it. For a chunk from
        // 100 to 199, a request for 150 to 160 overlaps, and so does 50 to 300, while 200 to 300
        // does not.
        const bool outside = (startSample < first && endSample < first) || (startSample > last && endSample > last);
        if (!outside) {
            if (pinned.size() == kMaxChunksPerRequest) {
                qCCritical(vnChunk) << "Data request wanted to load too many track chunks at once.";
                break;
            }
            // Counted before loading, so that the chunk is already in use when its samples arrive.
            // A failed load takes the count back and leaves the chunk out of the pins, and the
            // walk goes on.
            chunk->incrementUsage();
            if (loadChunk(chunk)) {
                pinned.append(chunk);
            } else {
                chunk->decrementUsage();
                qCCritical(vnChunk).noquote() << " failed to load chunk!" << chunk->generateFileName();
            }
        }
        // Chunks come in order of their first sample, so the walk ends at the first one that
        // reaches the end of the request.
        if (last >= endSample)
            break;
    }
    // Stored even if no chunk was pinned or the limit cut the walk short, so that the matching
    // release finds its entry and gives back exactly what was counted here.
    m_pins.insert(range, pinned);
}

void Track::dropPinsOf(const TrackChunk* chunk)
{
    for (auto it = m_pins.begin(); it != m_pins.end(); ++it)
        it.value().removeAll(const_cast<TrackChunk*>(chunk));
}

// Locks are counted: two calls need two unlocks before the count is back at zero.
void Track::lockChunkRelease()
{
    m_chunkReleaseLock.fetchAndAddOrdered(1);
}

void Track::unlockChunkRelease()
{
    int current = m_chunkReleaseLock.loadAcquire();
    // Lowers the count by one but never below zero, so a surplus unlock has no effect. When
    // another thread got in between, testAndSetOrdered puts the value it found into current, and
    // the loop tries again with that.
    while (current > 0 && !m_chunkReleaseLock.testAndSetOrdered(current, current - 1, current)) {
    }
}

uint Track::getChunkReleaseLockCount() const
{
    return uint(qMax(0, m_chunkReleaseLock.loadAcquire()));
}

QList<TrackChunk*> Track::getTrackChunks()
{
    // The list is a copy, but the chunks still belong to the track: unloadData and clearSamples
    // delete them, and the pointers are dead after that.
    QMutexLocker locker(&m_chunkListMutex);
    return m_chunks.values();
}

QMap<quint32, TrackChunk*> Track::getLoadedTrackChunks()
{
    QMutexLocker locker(&m_chunkListMutex);
    return m_loadedChunks;
}

uint Track::currentSamplesLoaded()
{
    QMutexLocker locker(&m_chunkListMutex);
    uint total = 0;
    for (const TrackChunk* chunk : qAsConst(m_loadedChunks))
        total += chunk->getNumberOfSamples();
    return total;
}

bool Track::isCurrentChunk(const TrackChunk* chunk)
{
    QMutexLocker locker(&m_chunkListMutex);
    return chunk && chunk == m_currentChunk;
}

int Track::getLoadedChunkCount()
{
    QMutexLocker locker(&m_chunkListMutex);
    return m_loadedChunks.size();
}

QStringList Track::getUnreadableChunkFiles()
{
    QMutexLocker locker(&m_chunkListMutex);
    return m_unreadableChunkFiles;
}

void Track::setRecordUnreadable(const QString& path)
{
    {
        // The lock covers only the state and is released before the signal, so that receivers do
        // not run under it. With the path set, beginSample refuses samples and saveNow tries to
        // read the record again before writing.
        QMutexLocker locker(&m_chunkListMutex);
        m_unreadableRecord = path;
        m_refusedSampleLogged = false;
    }
    qCCritical(vnData).noquote() << "Track record could not be read; it is kept as it is and not written "
                                    "until it can be read: " + path;
    emit NotificationHub::instance()->error(
            tr("The track record %1 could not be read. It is kept unchanged, and the track is not saved "
               "until it can be read.").arg(path));
}

bool Track::isRecordUnreadable()
{
    QMutexLocker locker(&m_chunkListMutex);
    return !m_unreadableRecord.isEmpty();
}

// The caller holds the chunk list lock. The current chunk is asked separately because it is in the
// loaded list only once published; closed chunks with unsaved samples are still in that list,
// since they refuse release.
bool Track::hasUnsavedChunks()
{
    if (m_currentChunk && m_currentChunk->hasUnsavedSamples())
        return true;
    for (TrackChunk* chunk : qAsConst(m_loadedChunks)) {
        if (chunk->hasUnsavedSamples())
            return true;
    }
    return false;
}

// The caller holds the chunk list lock and has waited for queued saves. The chunk counter is not
// reset, so chunks made later go on with higher numbers.
void Track::deleteAllChunks()
{
    m_spareSamples.drop();
    QList<TrackChunk*> chunks = m_chunks.values();
    // A published current chunk is already among the listed ones, and adding it again would delete
    // it twice.
    if (m_currentChunk && !m_currentPublished)
        chunks.append(m_currentChunk);
    qDeleteAll(chunks);
    m_chunks.clear();
    m_loadedChunks.clear();
    m_pins.clear();
    m_currentChunk = nullptr;
    m_currentPublished = false;
}

void Track::unloadData()
{
    waitForQueuedSaves();
    // Taken before the chunk list lock, in the same order as in saveNow; the opposite order could
    // leave two threads waiting for each other. The save below takes this lock again, so it has to
    // allow nesting.
    lock();
    {
        QMutexLocker locker(&m_chunkListMutex);
        if (hasUnsavedChunks()) {
            qCWarning(vnData).noquote() << " Track has unsaved samples, saving before unload: " + generateFileName();
            saveToDisk();
        }
        m_dataLoaded = false;
        deleteAllChunks();
    }
    unlock();
}

void Track::clearSamples()
{
    // Queued saves would write files again behind the removal.
    waitForQueuedSaves();
    QMutexLocker locker(&m_chunkListMutex);
    const QString folder = chunkFolder();
    qCDebug(vnData).noquote() << "Track clear samples, about to delete: " + folder;
    // An empty path would make QDir stand for the working directory, and the removal below is
    // recursive, so the folder must be named and lie inside the storage root.
    if (!folder.isEmpty() && isInsideStorageRoot(folder + QLatin1Char('/'))) {
        QDir dir(folder);
        if (dir.exists() && !dir.removeRecursively())
            qCDebug(vnData).noquote() << " could not delete track chunk dir: " + folder;
    }
    deleteAllChunks();
    // With no unreadable files listed any more, saveNow will write the record again.
    m_unreadableChunkFiles.clear();
}

// Closes the current chunk after saving, while the other chunks stay listed. The next sample goes
// through startNewChunk, which continues in the last chunk if that still has room. False can also
// mean that the current chunk was kept because its samples could not be saved.
bool Track::saveAndReleaseAll()
{
    const bool saved = saveToDisk();
    QMutexLocker locker(&m_chunkListMutex);
    // Whatever comes after starts a stream of its own.
    m_spareRequested = false;
    m_spareSamples.drop();
    if (!m_currentChunk)
        return saved;
    if (!m_currentPublished) {
        delete m_currentChunk;
    } else if (!m_currentChunk->hasUnsavedSamples()) {
        m_currentChunk->decrementUsage();
        m_currentChunk->setCurrent(false);
    } else {
        // Never let go of samples that are nowhere else.
        return false;
    }
    m_currentChunk = nullptr;
    m_currentPublished = false;
    return saved;
}

// ---- persistence -------------------------------------------------------------------------------

QString Track::getLabel() const
{
    // File and folder names all derive from the measurement id, the device serial and the track
    // id, so these must be set before anything is looked up or saved.
    return StoragePaths::trackName(m_measurementId, m_deviceSerial, m_trackId);
}

QString Track::generateFileName() const
{
    return Helper::sanitizeName(getLabel());
}

QString Track::getTypeName() const
{
    return QStringLiteral("Track");
}

QString Track::getSuffix() const
{
    return QStringLiteral("pwst");
}

QString Track::storagePath() const
{
    return StoragePaths::sensorFolder(m_measurementId, m_deviceSerial);
}

QString Track::chunkFolder() const
{
    return StoragePaths::trackFolder(m_measurementId, m_deviceSerial, m_trackId);
}

bool Track::saveToDisk()
{
    // What the record names is on the disk first.
    waitForQueuedSaves();
    return saveNow();
}

// Saves without waiting for the queue, which lets queued jobs call it. Chunks are written before
// the record, because the record names only chunks that have a file.
bool Track::saveNow()
{
    if (m_deviceSerial == 0) {
        qCCritical(vnData) << "Track with DeviceSerial 0 was tried to be stored, aborting! ";
        return false;
    }
    if (m_measurementId == 0) {
        qCCritical(vnData) << "Track with measurementId 0 was tried to be stored, aborting! ";
        return false;
    }
    if (m_trackId == 0) {
        qCCritical(vnData) << "Track with trackId 0 was tried to be stored, aborting! ";
        return false;
    }
    lock();
    if (isRecordUnreadable()) {
        // Another try: a lack of descriptors or a passing I/O error may be over.
        const int level = m_loadLevel;
        m_loadLevel = 0;
        // When readRecord gets through it clears m_unreadableRecord, and that is what the check
        // below looks at. The load level is set to 0 just for this attempt and restored
        // afterwards.
        Storable::load(m_unreadableRecord, true);
        m_loadLevel = level;
        if (isRecordUnreadable()) {
            qCCritical(vnData).noquote() << "Track record not saved: the stored one could not be read: "
                    + m_unreadableRecord;
            unlock();
            return false;
        }
    }
    bool saved = true;
    {
        QMutexLocker locker(&m_chunkListMutex);
        // The current chunk only has a file once it holds samples.
        if (m_currentChunk && m_currentChunk->hasUnsavedSamples())
            saved = m_currentChunk->saveToDisk();
        // The save stands to the left of && so that each unsaved chunk is tried even after an
        // earlier one has failed.
        for (TrackChunk* chunk : qAsConst(m_loadedChunks)) {
            if (chunk != m_currentChunk && chunk->hasUnsavedSamples())
                saved = chunk->saveToDisk() && saved;
        }
        // The record names only chunks in m_chunks, which unreadable files never enter. Writing it
        // now would drop their names for good, so the stored record is kept and the save counts as
        // failed.
        if (!m_unreadableChunkFiles.isEmpty()) {
            qCCritical(vnData).noquote() << "Track record not saved: listed chunk files could not be read: "
                    + m_unreadableChunkFiles.join(", ");
            saved = false;
        } else {
            saved = Storable::saveToDisk() && saved;
        }
    }
    unlock();
    return saved;
}

void Track::writeToStream(QDataStream& stream)
{
    QMutexLocker locker(&m_chunkListMutex);
    // The casts fix the size of each field in the file. Order and sizes must match the reads in
    // readRecord, and a change to either needs a new version threshold there.
    stream << qint64(Helper::getStorageVersion()) << qint8(m_sampleKind) << qint32(m_trackId)
           << qint16(m_downSampling) << m_isSigned << qint8(m_trackWidth) << qint8(m_configIndex) << m_scale
           << m_unit << m_displayName << m_shortName;
    stream << quint32(m_components.size());
    for (const TrackComponentInfo& component : qAsConst(m_components))
        TrackComponentRecord::write(stream, component);
    stream << qint64(m_measurementId) << qint64(m_deviceSerial);
    QStringList names;
    // Only chunks whose file is written: a closed chunk whose save is queued is named by the record
    // written after it.
    for (const TrackChunk* chunk : qAsConst(m_chunks)) {
        if (chunk->isStored())
            names << chunk->generateFileName() + QLatin1Char('.') + kChunkSuffix;
    }
    stream << names;
}

bool Track::readFromStream(QDataStream& stream, bool inPlace, Storable** loaded)
{
    // A track made with id 0 serves as an empty shell; readRecord gives it its real type through
    // applyTypeInfo.
    Track* target = inPlace ? this : TrackCreator::create(0);
    if (!target)
        return false;
    target->m_loadLevel = m_loadLevel;
    // The result is not needed here: each failing path of readRecord leaves the stream in an error
    // state, and the stream is handed on to completeRead.
    target->readRecord(stream);
    return completeRead(stream, target, inPlace, loaded, [this, target] { emit loadedTrackFromDisk(target, false); });
}

bool Track::readRecord(QDataStream& stream)
{
    qint64 version = 0;
    {
        const bool lockLog = vnLock().isDebugEnabled();
        if (lockLog)
            qCDebug(vnLock) << "Lock chunkListMutex \t " << "readRecord" << " from thread: \t " << QThread::currentThread();
        QMutexLocker locker(&m_chunkListMutex);
        if (lockLog)
            qCDebug(vnLock) << "DidLock chunkListMutex\t " << "readRecord" << " from thread: \t " << QThread::currentThread();

        // Everything is read into locals first and taken over only when the whole record was read,
        // so a record that is cut short leaves the track as it was.
        qint8 sampleKind = 0;
        qint32 trackId = 0;
        qint16 downSampling = 0;
        bool isSigned = false;
        qint8 trackWidth = 0;
        qint8 configIndex = 0;
        double scale = 0.0;
        QString unit;
        QString displayName;
        QString shortName;
        stream >> version >> sampleKind >> trackId >> downSampling >> isSigned >> trackWidth >> configIndex >> scale;
        if (stream.status() != QDataStream::Ok || !StreamCheck::readString(stream, unit)
            || !StreamCheck::readString(stream, displayName) || !StreamCheck::readString(stream, shortName)) {
            qCWarning(vnData) << " Track record cut short";
            return StreamCheck::fail(stream);
        }
        QVector<TrackComponentInfo> components;
        bool haveComponents = false;
        if (version >= kComponentsSince) {
            quint32 count = 0;
            // The count is checked against the bytes left before the list is sized, so a corrupt
            // count cannot cause a huge allocation.
            if (!StreamCheck::readCount(stream, count, TrackComponentRecord::kMinBytes))
                return false;
            components.resize(int(count));
            for (TrackComponentInfo& component : components) {
                if (!TrackComponentRecord::read(stream, component))
                    return StreamCheck::fail(stream);
            }
            haveComponents = true;
        }
        // Records older than the ids keep those the track already has, which serve as defaults
        // here.
        qint64 measurementId = qint64(m_measurementId);
        qint64 deviceSerial = qint64(m_deviceSerial);
        if (version >= kIdsSince)
            stream >> measurementId >> deviceSerial;
        QStringList chunkFiles;
        if (version >= kChunkListSince && !StreamCheck::readStringList(stream, chunkFiles))
            return StreamCheck::fail(stream);
        if (stream.status() != QDataStream::Ok)
            return false;

        // Names, unit and decoding come from today's catalogue; kind and components from the file.
        applyTypeInfo(trackTypeInfo(quint32(trackId)));
        if (haveComponents)
            m_components = components;
        m_downSampling = quint16(downSampling);
        m_trackWidth = quint8(trackWidth);
        m_configIndex = quint8(configIndex);
        m_measurementId = quint64(measurementId);
        m_deviceSerial = quint64(deviceSerial);
        m_sampleKind = sampleKind;
        // applyTypeInfo computed the width from the catalogue's kind and components; both may just
        // have been replaced by those of the file.
        refreshRecordWidth();

        // Folder and file names are built from the ids, and new chunk objects take the sample
        // kind, so all of these must be set before this point.
        const QStringList inFolder = scanChunkFolder();
        readChunkHeaders(version < kChunkListSince ? inFolder : chunkFiles, inFolder);
        // From here on samples are accepted and saves are possible again.
        m_unreadableRecord.clear();
        m_refusedSampleLogged = false;
        if (lockLog)
            qCDebug(vnLock) << "UnLock chunkListMutex \t " << "readRecord" << " from thread: \t " << QThread::currentThread();
    }
    emit loadedMeta();
    emit loadedTrackFromDisk(this, false);
    if (version < kChunkListSince) {
        qCDebug(vnData).noquote() << " Track record of version" << version << "saved again in the current layout";
        // Done after the block above has released the chunk list lock, because saveToDisk waits
        // for queued saves. The new record names its chunk files, so the next read no longer
        // depends on the folder scan alone.
        saveToDisk();
    }
    return true;
}

void Track::readChunkHeaders(const QStringList& listed, const QStringList& inFolder)
{
    m_unreadableChunkFiles.clear();
    quint32 highestNumber = 0;
    bool anyNumber = false;
    // 0xFFFFFFFF stands for a name without a usable number and is not counted. Numbers of files
    // that cannot be read do count: with 0 and 1 listed and 4 found in the folder, the next chunk
    // gets at least 5, whether or not 4 could be read.
    const auto count = [&](quint32 number) {
        if (number != 0xFFFFFFFFu) {
            highestNumber = anyNumber ? qMax(highestNumber, number) : number;
            anyNumber = true;
        }
    };
    for (const QString& name : listed) {
        quint32 number = 0;
        loadListedChunk(name, number);
        count(number);
    }
    const QString trackName = generateFileName();
    for (const QString& name : inFolder) {
        quint32 number = 0xFFFFFFFFu;
        if (listed.contains(name) || !chunkNumberFromName(name, trackName, number))
            continue;
        count(number);
        // A file that the record never named does not join the unreadable ones on failure, so it
        // cannot block saving the track.
        if (loadChunkHeader(name, number))
            qCWarning(vnChunk).noquote() << " chunk file not named by the record of track " + trackName
                    + " taken back into it: " + name;
        else
            qCWarning(vnChunk).noquote() << " chunk file not named by the record of track " + trackName
                    + " left as it is: " + name;
    }
    // New chunks never take the number (and file name) of a stored one.
    if (anyNumber && highestNumber != 0xFFFFFFFFu)
        m_chunkCounter = qMax(m_chunkCounter, highestNumber + 1);
}

bool Track::loadChunkHeader(const QString& fileName, quint32 number)
{
    // A number that is already known counts as success, so reading the record again into the same
    // track adds no second object for a chunk.
    for (const TrackChunk* known : qAsConst(m_chunks)) {
        if (known->getChunkNumber() == number)
            return true;
    }
    auto* chunk = new TrackChunk(this, m_measurementId, m_deviceSerial, m_trackId, m_sampleKind, number,
                                 0xFFFFFFFFu, false, false);
    const bool read = chunk->loadHeader();
    // The name is built again from the chunk after its header was read and must equal the name of
    // the file, so a file whose name does not fit its chunk is not taken in.
    if (!read || chunk->generateFileName() + QLatin1Char('.') + kChunkSuffix != fileName) {
        qCCritical(vnChunk).noquote() << " could not read chunk file " + fileName + " of track " + generateFileName();
        delete chunk;
        return false;
    }
    if (chunk->thread() != thread())
        chunk->moveToThread(thread());
    AddTrackChunk(chunk);
    return true;
}

// Each failure puts the name on the unreadable list, which keeps the record from being written.
// The number is still handed back when only the file fails to load, so that no new chunk takes its
// name; a name that does not fit gives 0xFFFFFFFF.
void Track::loadListedChunk(const QString& fileName, quint32& number)
{
    number = 0xFFFFFFFFu;
    const QString trackName = generateFileName();
    if (!StreamCheck::isBareFileName(fileName, kChunkSuffix)
        || !chunkNumberFromName(fileName, trackName, number)) {
        number = 0xFFFFFFFFu;
        qCCritical(vnChunk).noquote() << " chunk file name does not belong to track " + trackName + ": " + fileName;
        m_unreadableChunkFiles << fileName;
        return;
    }
    if (!loadChunkHeader(fileName, number))
        m_unreadableChunkFiles << fileName;
}

// Gives bare file names, oldest file first, and only those that carry this track's name and a
// number. A missing folder name or one outside the storage root gives an empty list.
QStringList Track::scanChunkFolder() const
{
    QStringList names;
    const QString folder = chunkFolder();
    if (folder.isEmpty() || !isInsideStorageRoot(folder + QLatin1Char('/')))
        return names;
    const QString trackName = generateFileName();
    const QFileInfoList entries = FolderListing::filesOldestFirst(folder);
    for (const QFileInfo& entry : entries) {
        quint32 number = 0;
        if (entry.suffix() != kChunkSuffix)
            continue;
        if (chunkNumberFromName(entry.fileName(), trackName, number))
            names << entry.fileName();
        else
            qCWarning(vnChunk).noquote() << " skipping chunk file of another name: " + entry.absoluteFilePath();
    }
    return names;
}

QDataStream& operator<<(QDataStream& stream, Track& track)
{
    track.writeToStream(stream);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, Track& track)
{
    // The result is dropped, so callers of this operator learn of a failure from the status of the
    // stream.
    track.readRecord(stream);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, Track*& track)
{
    // The pointer passed in is overwritten without being looked at, and the new track belongs to
    // the caller. If none could be created, the pointer is null and nothing is read from the
    // stream.
    track = TrackCreator::create(0);
    if (track)
        stream >> *track;
    return stream;
}
