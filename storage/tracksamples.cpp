// Reading side of Track: single samples, ranges, counts, extremes, removal and overlap repair.
// Every operation holds the chunk-list mutex and pins the chunks it reads, so the registry cannot
// release their samples in between.
#include "track.h"

#include "logcategories.h"
#include "texttables.h"
#include "trackchunk.h"

#include <QFile>
#include <QVarLengthArray>
#include <QVector>

#include <algorithm>

// Finds the last chunk whose key, its first sample number, is not above sampleNumber. With keys 0,
// 100 and 200, sample 150 makes upperBound() point at 200 and the step back lands on 100. The
// caller holds the chunk-list mutex and still has to pin the chunk before reading it.
TrackChunk* Track::chunkForSample(uint sampleNumber, bool requireInside)
{
    if (m_chunks.isEmpty())
        return nullptr;
    auto it = m_chunks.upperBound(sampleNumber);
    // Every chunk begins after the sample, so there is nothing to step back to.
    if (it == m_chunks.begin())
        return nullptr;
    --it;
    TrackChunk* chunk = it.value();
    const bool last = std::next(it) == m_chunks.end();
    // Only the last chunk is checked for its end. A number in a gap between two chunks still
    // yields the earlier chunk, and the search inside that chunk decides whether a sample fits.
    if (requireInside && last && chunk->getMaxSampleNumber() < sampleNumber)
        return nullptr;
    return chunk;
}

// On true the caller owes one decrementUsage(); on false the usage count is already back where it
// was.
bool Track::pinChunk(TrackChunk* chunk)
{
    // Counted before loading, so that the samples cannot be released between the load and the
    // first read.
    chunk->incrementUsage();
    if (loadChunk(chunk))
        return true;
    chunk->decrementUsage();
    qCCritical(vnChunk).noquote() << " failed to load chunk!" << chunk->generateFileName();
    return false;
}

// Pins each chunk that reaches into [minSample, maxSample], hands it to visit and unpins it, in
// ascending key order. The caller holds the chunk-list mutex. The chunk is used again after visit
// returns, so visit must not delete it.
template <typename Visit>
void Track::forEachChunkIn(uint minSample, uint maxSample, Visit visit)
{
    if (minSample > maxSample || m_chunks.isEmpty())
        return;
    // The chunk that begins before minSample may reach into the range, so the walk starts one key
    // earlier. With keys 0, 100 and 200 and a range from 150, upperBound() gives 200 and the
    // previous key is 100; lowerBound(100) then goes to the first of the chunks sharing that key.
    auto it = m_chunks.upperBound(minSample);
    if (it != m_chunks.begin())
        it = m_chunks.lowerBound(std::prev(it).key());
    // Snapshot first: loading a chunk may re-key it.
    QVarLengthArray<TrackChunk*, 64> chunks;
    for (; it != m_chunks.end() && it.key() <= maxSample; ++it)
        chunks.append(it.value());
    for (TrackChunk* chunk : chunks) {
        // Chunks that end before the range are passed over without being loaded. One that fails to
        // load is skipped too, so the caller gets the samples of the remaining chunks and no error
        // beyond the log entry.
        if (chunk->getMaxSampleNumber() < minSample || !pinChunk(chunk))
            continue;
        visit(chunk);
        chunk->decrementUsage();
    }
}

// Gathers sample numbers and values from the chunks in range, using the TrackChunk getter passed
// as pairsOf. Both lists are appended in the same chunk order, so position i in one belongs to
// position i in the other.
template <typename Pairs>
Pairs Track::collectPairs(uint minSample, uint maxSample, Pairs (TrackChunk::*pairsOf)(uint, uint))
{
    // The parts are joined once their total is known, so that the result is not regrown and
    // copied again for every chunk.
    QVector<Pairs> parts;
    int total = 0;
    forEachChunkIn(minSample, maxSample, [&](TrackChunk* chunk) {
        parts.append((chunk->*pairsOf)(minSample, maxSample));
        total += parts.last().first.size();
    });
    // A range inside one chunk needs no joining, so its lists are moved out. With no chunk at all
    // the code below returns two empty lists.
    if (parts.size() == 1)
        return std::move(parts.first());
    Pairs result;
    result.first.reserve(total);
    result.second.reserve(total);
    for (const Pairs& part : qAsConst(parts)) {
        result.first.append(part.first);
        result.second.append(part.second);
    }
    return result;
}

// The visitor runs with the chunk-list mutex held and the chunk pinned, so a slow visitor holds up
// other users of this track's chunks. Empty spans are not passed on.
void Track::visitScalarSamples(uint minSample, uint maxSample, const ScalarSpanVisitor& visit)
{
    QMutexLocker locker(&m_chunkListMutex);
    forEachChunkIn(minSample, maxSample, [&](TrackChunk* chunk) {
        chunk->visitScalarSamples(minSample, maxSample, [&](const ChunkSamples::ScalarSpan& span) {
            if (span.count > 0)
                visit(span);
        });
    });
}

void Track::visitVectorSamples(uint minSample, uint maxSample, const VectorSpanVisitor& visit)
{
    QMutexLocker locker(&m_chunkListMutex);
    forEachChunkIn(minSample, maxSample, [&](TrackChunk* chunk) {
        chunk->visitVectorSamples(minSample, maxSample, [&](const ChunkSamples::VectorSpan& span) {
            if (span.count > 0)
                visit(span);
        });
    });
}

double Track::getScalarSample(uint sampleNumber, bool* exactSampleFound, bool* inexactSampleFound,
                              uint maxSampleDistance, SearchDirection direction, uint* foundSampleNumber)
{
    QMutexLocker locker(&m_chunkListMutex);
    if (exactSampleFound)
        *exactSampleFound = false;
    if (inexactSampleFound)
        *inexactSampleFound = false;
    // Passing false lets a number beyond the end of the last chunk still reach that chunk, which
    // then applies maxSampleDistance and direction to find a near sample.
    TrackChunk* chunk = chunkForSample(sampleNumber, false);
    if (!chunk || !pinChunk(chunk))
        return 0.0;
    const double value = chunk->getScalarSample(sampleNumber, exactSampleFound, inexactSampleFound,
                                                maxSampleDistance, int(direction), foundSampleNumber);
    chunk->decrementUsage();
    return value;
}

// The result passed in is the fallback: it comes back unchanged when the sample lies before the
// first chunk, past the end of the last one, or in a chunk that fails to load. The flags are not
// written in those cases, so a caller that reads them sets them beforehand.
QList<double> Track::getVectorSample(uint sampleNumber, bool* exactSampleFound, bool* inexactSampleFound,
                                     uint maxSampleDistance, QList<double> result)
{
    QMutexLocker locker(&m_chunkListMutex);
    TrackChunk* chunk = chunkForSample(sampleNumber, true);
    if (!chunk || !pinChunk(chunk))
        return result;
    const QList<double> value = chunk->getVectorSample(sampleNumber, exactSampleFound, inexactSampleFound,
                                                       maxSampleDistance, result);
    chunk->decrementUsage();
    return value;
}

// Follows the same lookup and fallback rules as getVectorSample(), with a map as the sample.
QVariantMap Track::getVariantMapSample(uint sampleNumber, bool* exactsampleFound, bool* inexactsampleFound,
                                       uint maxSampleDistance, QVariantMap result)
{
    QMutexLocker locker(&m_chunkListMutex);
    TrackChunk* chunk = chunkForSample(sampleNumber, true);
    if (!chunk || !pinChunk(chunk))
        return result;
    const QVariantMap value = chunk->getVariantMapSample(sampleNumber, exactsampleFound, inexactsampleFound,
                                                         maxSampleDistance, result);
    chunk->decrementUsage();
    return value;
}

QPair<QList<uint>, QList<double>> Track::getScalarSamplePairs(uint minSample, uint maxSample)
{
    QMutexLocker locker(&m_chunkListMutex);
    return collectPairs(minSample, maxSample, &TrackChunk::getScalarSamplePairs);
}

QPair<QList<uint>, QList<QList<double>>> Track::getVectorSamplePairs(uint minSample, uint maxSample)
{
    QMutexLocker locker(&m_chunkListMutex);
    // This only logs; collectPairs() copes with an empty track and returns empty lists.
    if (m_chunks.isEmpty())
        qCDebug(vnChunk) << " getVectorSamplePairs was called with empty trackchunks... handle or ignore that, "
                            "this message sucks somehow";
    return collectPairs(minSample, maxSample, &TrackChunk::getVectorSamplePairs);
}

QPair<QList<quint32>, QList<QVariantMap>> Track::getVariantMapSamplePairs(uint minSample, uint maxSample)
{
    QMutexLocker locker(&m_chunkListMutex);
    if (m_chunks.isEmpty())
        qCDebug(vnChunk) << " getVariantMapSamplePairs was called with empty trackchunks... handle or ignore "
                            "that, this message sucks somehow";
    return collectPairs(minSample, maxSample, &TrackChunk::getVariantMapSamplePairs);
}

// Takes the numbers from the pair getter that matches the track's sample kind, so chunks are
// loaded and values collected even though only the numbers are kept. Any other kind gives an empty
// list.
QList<quint32> Track::getSampleNumbers(uint minSample, uint maxSample)
{
    switch (m_sampleKind) {
    case TrackTypeInfo::ScalarSamples:
        return getScalarSamplePairs(minSample, maxSample).first;
    case TrackTypeInfo::VectorSamples:
        return getVectorSamplePairs(minSample, maxSample).first;
    case TrackTypeInfo::KeyValueSamples:
        return getVariantMapSamplePairs(minSample, maxSample).first;
    default:
        return {};
    }
}

// Adds up the counts the chunks report, without pinning or loading them.
uint Track::getNumberOfSamples()
{
    QMutexLocker locker(&m_chunkListMutex);
    uint total = 0;
    for (const TrackChunk* chunk : qAsConst(m_chunks))
        total += chunk->getNumberOfSamples();
    return total;
}

// Gives 0 for a track without chunks, which is also a possible sample number; getNumberOfSamples()
// tells the two apart.
uint Track::getMinSampleNumber()
{
    QMutexLocker locker(&m_chunkListMutex);
    return m_chunks.isEmpty() ? 0 : m_chunks.first()->getMinSampleNumber();
}

uint Track::getMaxSampleNumber()
{
    QMutexLocker locker(&m_chunkListMutex);
    // The map is ordered by first sample number, so this is the end of the chunk that begins last.
    return m_chunks.isEmpty() ? 0 : (m_chunks.end() - 1).value()->getMaxSampleNumber();
}

// Returns 0.0 with found set to false for a reversed range or one without samples, so found is
// what shows whether the value counts.
double Track::getMinSampleValue(uint from, uint to, bool* found)
{
    if (found)
        *found = false;
    if (from > to) {
        qCDebug(vnData) << " Range for getMinSampleValue invalid";
        return 0.0;
    }
    QMutexLocker locker(&m_chunkListMutex);
    // Keeps the whole range requested while the pairs are read. The getter locks the same mutex
    // again, which requires it to be recursive, and the release must name the same range as the
    // request.
    requestData(from, to);
    const QList<double> values = getScalarSamplePairs(from, to).second;
    releaseData(from, to);
    if (values.isEmpty())
        return 0.0;
    if (found)
        *found = true;
    return *std::min_element(values.cbegin(), values.cend());
}

// A reversed range needs no check here: forEachChunkIn() visits nothing for it, the list stays
// empty and found stays false. Chunks are pinned one at a time while their pairs are copied.
double Track::getMaxSampleValue(uint from, uint to, bool* found)
{
    if (found)
        *found = false;
    QMutexLocker locker(&m_chunkListMutex);
    const QList<double> values = getScalarSamplePairs(from, to).second;
    if (values.isEmpty())
        return 0.0;
    if (found)
        *found = true;
    return *std::max_element(values.cbegin(), values.cend());
}

// Only the two class tracks have text for their values. The value is cut to a whole number before
// the lookup, so 3.7 is looked up as 3; a name that is found gets a space on each side.
QString Track::getStringRepresentation(double value)
{
    if (m_trackId != TrackIds::DSP_SOLKA_CLASS_2s && m_trackId != TrackIds::DSP_SOLKA_CLASS_60s)
        return QString();
    const QString name = TextTables::activityClassName(int(value));
    return name.isEmpty() ? QString() : QLatin1Char(' ') + name + QLatin1Char(' ');
}

// Changes one component by reading the vector at that sample number, replacing the entry and
// adding the whole vector again. The mutex is held throughout, so no other thread can change the
// sample between the read and the write.
void Track::addVectorSampleComponent(uint sampleNumber, quint8 componentIndex, double value)
{
    QMutexLocker locker(&m_chunkListMutex);
    if (componentIndex >= m_components.size()) {
        qCWarning(vnData).noquote() << "Track" << generateFileName() << "has no component" << componentIndex;
        return;
    }
    QList<double> values;
    if (m_currentChunk && m_currentChunk->getNumberOfSamples() > 0)
        values = getVectorSample(sampleNumber, nullptr, nullptr, 0, QList<double>());
    // Fills up a missing or short vector, which also makes the index below valid. With three
    // components and no sample yet, setting index 1 to 5.0 adds 0.0, 5.0, 0.0.
    while (values.size() < m_components.size())
        values.append(0.0);
    values[componentIndex] = value;
    addVectorSample(sampleNumber, values);
}

void Track::removeSample(uint sampleNumber)
{
    removeSamples(sampleNumber, sampleNumber);
}

// Removes the samples of the closed range from each chunk it touches. Chunks that keep samples are
// saved on the spot; emptied ones are collected and taken apart after the walk.
void Track::removeSamples(uint from, uint to)
{
    QList<TrackChunk*> emptied;
    {
        QMutexLocker locker(&m_chunkListMutex);
        forEachChunkIn(from, to, [&](TrackChunk* chunk) {
            // The map key is the chunk's first sample number, and rekey() needs the old one.
            // Removing 50 to 120 from a chunk holding 100 to 199 moves its first sample from 100
            // to 121.
            const quint32 firstBefore = chunk->getMinSampleNumber();
            if (chunk->removeSamples(from, to) == 0)
                return;
            if (chunk->getNumberOfSamples() == 0) {
                // Only noted here, because forEachChunkIn() still lowers the usage count after
                // this visit and would otherwise touch a deleted chunk.
                emptied.append(chunk);
                return;
            }
            if (chunk->getMinSampleNumber() != firstBefore)
                rekey(chunk, firstBefore);
            // One write for all that left the chunk.
            if (!chunk->saveToDisk())
                qCWarning(vnChunk).noquote() << " could not save trackchunk " + chunk->generateFileName();
        });
        // An emptied chunk leaves the track, its file goes and the record is rewritten.
        for (TrackChunk* chunk : qAsConst(emptied)) {
            // The current chunk holds a usage of its own, which is given back here. The pointer
            // must be cleared too, or the next access through it would reach the deleted chunk.
            if (chunk == m_currentChunk) {
                chunk->decrementUsage();
                m_currentChunk = nullptr;
                m_currentPublished = false;
            }
            unregisterChunk(chunk);
            // A chunk that was not written yet has no file to erase.
            if (QFile::exists(chunk->getAbsoluteFileName()))
                chunk->eraseFromDisk();
            delete chunk;
        }
    }
    // Runs after this function's own lock has ended, and only when a chunk was dropped.
    if (!emptied.isEmpty())
        saveToDisk();
}

// Repairs overlapping chunks by dropping samples from the end of the earlier one, one per pass.
// With chunks 0 to 102 and 100 to 200, samples 102 and 101 go in two passes; then 100 is not
// greater than 100 and the loop ends. The order is rebuilt in each pass because a removal changes
// the limits it is sorted by.
void Track::sanitizeSamples()
{
    QMutexLocker locker(&m_chunkListMutex);
    const bool debug = vnSanitizer().isDebugEnabled();
    // Chunk numbers are only reported: removing samples can never change a chunk's number.
    quint32 expected = 0;
    for (const TrackChunk* chunk : qAsConst(m_chunks)) {
        // Numbers should run 0, 1, 2 in map order; the first one out of step is logged and ends
        // the check.
        if (chunk->getChunkNumber() != expected) {
            qCDebug(vnChunk).noquote() << "-------SanityChecker found issue in track --- " + generateFileName()
                    + " chunk: " + chunk->generateFileName();
            break;
        }
        ++expected;
    }

    // Each pass drops one sample, so there are never more passes than samples.
    uint count = 0;
    // The extra pass is the one that finds no overlap left.
    const uint maxPasses = getNumberOfSamples() + 1;
    for (uint pass = 0; pass < maxPasses; ++pass) {
        // Chunks that begin at the same sample are walked shortest first.
        QList<TrackChunk*> chunks = m_chunks.values();
        std::stable_sort(chunks.begin(), chunks.end(), [](const TrackChunk* a, const TrackChunk* b) {
            return qMakePair(a->getMinSampleNumber(), a->getMaxSampleNumber())
                    < qMakePair(b->getMinSampleNumber(), b->getMaxSampleNumber());
        });
        TrackChunk* earlier = nullptr;
        TrackChunk* later = nullptr;
        for (int i = 1; i < chunks.size(); ++i) {
            // Of two chunks that begin at 100 and end at 110 and 300, the one ending at 110 sorts
            // first and so loses the samples. A chunk with a single sample is not picked as the
            // earlier one: its only number cannot exceed the first number of a chunk sorted after
            // it. So this loop does not empty a chunk.
            if (chunks.at(i - 1)->getMaxSampleNumber() > chunks.at(i)->getMinSampleNumber()) {
                earlier = chunks.at(i - 1);
                later = chunks.at(i);
                break;
            }
        }
        if (!earlier)
            break;
        const auto numbers = [&] {
            if (!debug)
                return;
            qCDebug(vnSanitizer).noquote() << "previous chunkNumber:" << earlier->getChunkNumber()
                                           << " max Sample: " << earlier->getMaxSampleNumber();
            qCDebug(vnSanitizer).noquote() << "current chunkNumber:" << later->getChunkNumber()
                                           << " min Sample: " << later->getMinSampleNumber();
        };
        if (debug)
            qCDebug(vnSanitizer).noquote() << "-------SanityChecker found issue in track --- " + generateFileName()
                    + " chunk: " + later->generateFileName();
        numbers();
        // Without its samples loaded nothing can be removed, and the next pass would meet the same
        // pair, so the repair ends here.
        if (!pinChunk(earlier))
            break;
        const quint32 firstBefore = earlier->getMinSampleNumber();
        const bool removed = earlier->removeLastSample();
        if (removed) {
            ++count;
            if (earlier->getMinSampleNumber() != firstBefore)
                rekey(earlier, firstBefore);
            earlier->saveToDisk();
            if (debug)
                qCDebug(vnSanitizer).noquote() << "-------SanityChecker fixed issue in track --- " + generateFileName()
                        + " -----";
            numbers();
        }
        earlier->decrementUsage();
        // Nothing changed, so further passes would only find the same pair again.
        if (!removed)
            break;
    }
    qCDebug(vnSanitizer) << " Number of samples deleted in sanitize TrackChunks: " << count;
}

// Narrowed to eight bits, so the result holds for up to 255 components.
quint8 Track::getNumberOfComponents() const
{
    return quint8(m_components.size());
}

QString Track::getComponentName(int index) const
{
    // The index is signed here, so negative values are ruled out as well; getComponentUnit() takes
    // an unsigned one and needs only the upper check.
    return index >= 0 && index < m_components.size() ? m_components.at(index).name : QString();
}

QString Track::getComponentUnit(quint8 index) const
{
    return index < m_components.size() ? m_components.at(index).unit : QString();
}

// The codes keep the order of the components, so position i belongs to component i; each is
// narrowed to one byte.
QVector<quint8> Track::getComponentCodes() const
{
    QVector<quint8> codes;
    codes.reserve(m_components.size());
    for (const TrackComponentInfo& component : m_components)
        codes.append(quint8(component.code));
    return codes;
}
