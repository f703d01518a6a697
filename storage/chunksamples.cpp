/*
 * Holds a chunk's samples as parallel arrays in ascending order of sample number, and converts
 * them to and from their stored big-endian form. Vectors lie end to end in one value array: vector
 * i runs from m_vectorStart[i] to m_vectorStart[i + 1], so the starts have one entry more than the
 * keys, beginning with 0. Lookups, removals and spans rest on binary search over the keys, so
 * every change has to keep them strictly rising. The numeric maps must be read before the variant
 * maps, because reading them empties the whole object first.
 */
#include "chunksamples.h"

#include "streamcheck.h"

#include <QDataStream>
#include <QIODevice>
#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Bytes of one stored scalar entry (sample number, double) and of a vector entry's fixed part.
constexpr int kScalarEntryBytes = 4 + 8;
// The fixed part is the sample number and the number of values; 8 bytes for each value follow.
constexpr int kVectorHeadBytes = 4 + 4;
// A chunk is written to its file, and read from it, in blocks of this size.
constexpr int kWriteBlockBytes = 64 * 1024;
constexpr int kReadBlockBytes = kWriteBlockBytes;

// Room for `count` elements, made resident without writing it.
template <typename Vector>
void reserveResident(Vector& vector, size_t count)
{
    // reserve() may give more than asked for, so the whole capacity is made resident, not just
    // `count` elements.
    vector.reserve(count);
    HugePageMemory::populate(vector.data(), vector.capacity() * sizeof(typename Vector::value_type));
}

// The reserved room for the next `count` elements past those held, made resident without writing it.
template <typename Vector>
void populateNext(Vector& vector, size_t count)
{
    // Capped by the free capacity, so nothing is allocated or moved: with room for 100, 90 held
    // and 20 asked for, 10 are populated.
    const size_t n = std::min(vector.capacity() - vector.size(), count);
    if (n > 0)
        HugePageMemory::populate(vector.data() + vector.size(), n * sizeof(typename Vector::value_type));
}

void putU32(char*& out, quint32 value)
{
    // Moves the caller's pointer past the bytes written; the room must have been checked before.
    qToBigEndian(value, out);
    out += 4;
}

void putDouble(char*& out, double value)
{
    // The byte order is changed on the bits as an integer, copied with memcpy so that no double is
    // read through a pointer of another type.
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    qToBigEndian(bits, out);
    out += 8;
}

// Big-endian writer into a buffer that is handed on whenever the next value would not fit.
class BlockEncoder
{
public:
    // Buffer and write function are only referred to, so both must outlive the encoder.
    BlockEncoder(char* buffer, int capacity, const std::function<bool(const char*, int)>& write)
        : m_buffer(buffer), m_end(buffer + capacity), m_out(buffer), m_write(write)
    {
    }

    // Makes room for `bytes` more (at most the buffer's capacity); false when handing on failed.
    bool room(int bytes) { return m_end - m_out >= bytes || flush(); }
    // Neither this nor f64() checks the bounds: room() must have returned true for these bytes
    // first.
    void u32(quint32 value) { putU32(m_out, value); }
    void f64(double value) { putDouble(m_out, value); }
    bool flush()
    {
        // The position goes back to the front before the bytes are handed on, so the write
        // function has to be done with them when it returns. With nothing buffered it is not
        // called, and that counts as success.
        const int size = int(m_out - m_buffer);
        m_out = m_buffer;
        return size == 0 || m_write(m_buffer, size);
    }

private:
    char* const m_buffer;
    char* const m_end;
    char* m_out;
    const std::function<bool(const char*, int)>& m_write;
};

// Hands out stored bytes of a byte array front to back, `bytes` contiguous ones at a time.
class ArraySource
{
public:
    // Points into the caller's bytes without copying them; they must stay unchanged while this is
    // in use.
    ArraySource(const char* data, qint64 size) : m_data(data), m_size(size) {}

    // Bytes not handed out yet.
    qint64 left() const { return m_size - m_pos; }
    qint64 consumed() const { return m_pos; }
    // The next `bytes` bytes; null when fewer are left.
    const char* take(int bytes)
    {
        // A refused request moves nothing, so consumed() still tells how much was really handed
        // out.
        if (left() < bytes)
            return nullptr;
        const char* at = m_data + m_pos;
        m_pos += bytes;
        return at;
    }

private:
    const char* m_data;
    qint64 m_size;
    qint64 m_pos = 0;
};

// The same over the next `available` bytes of a seekable device, read block by block into a small
// buffer: the decoded arrays are the only large memory a load touches. finish() sets the device
// back to just past the bytes handed out.
class DeviceSource
{
public:
    // `available` is fixed here and limits everything handed out, whatever the stored counts
    // claim.
    DeviceSource(QIODevice* device, qint64 available) : m_device(device), m_left(available) {}

    // Counts the bytes not handed out yet, including those already read ahead into the buffer.
    qint64 left() const { return m_left; }
    // `bytes` is at most kReadBlockBytes.
    const char* take(int bytes)
    {
        // The pointer returned is good only until the next call, since a refill moves the buffer's
        // contents.
        if (m_left < bytes || (m_end - m_begin < bytes && !fill(bytes)))
            return nullptr;
        const char* at = m_buffer + m_begin;
        m_begin += bytes;
        m_left -= bytes;
        return at;
    }
    bool finish()
    {
        // After a block of 65536 bytes of which 100 were handed out, the device stands 65436 bytes
        // too far and is set back by that much.
        const int ahead = m_end - m_begin;
        return ahead == 0 || m_device->seek(m_device->pos() - ahead);
    }

private:
    // Moves what is left of the block to its front and reads on, never past the bytes available.
    bool fill(int bytes)
    {
        // Fewer than `bytes` are left in the block here, so moving them to the front makes room
        // for the whole request. The ranges may overlap, which memmove allows.
        const int kept = m_end - m_begin;
        std::memmove(m_buffer, m_buffer + m_begin, size_t(kept));
        m_begin = 0;
        m_end = kept;
        // m_left still includes the kept bytes, so this is the fill level to reach, not the amount
        // to read: with 4 kept and plenty left, up to 65532 more are read.
        const int wanted = int(std::min<qint64>(kReadBlockBytes, m_left));
        // A device may return less than asked for, so reading goes on until the request is
        // covered. An error or no data ends it.
        while (m_end < bytes) {
            const qint64 got = m_device->read(m_buffer + m_end, wanted - m_end);
            if (got <= 0)
                return false;
            m_end += int(got);
        }
        return true;
    }

    QIODevice* m_device;
    qint64 m_left;
    int m_begin = 0;
    int m_end = 0;
    char m_buffer[kReadBlockBytes];
};

double doubleAt(const char* at)
{
    // The stored bytes need not be aligned for a double, so they are read as bytes and not through
    // a double pointer.
    const quint64 bits = qFromBigEndian<quint64>(at);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Decodes `count` stored doubles into out, as many at a time as a block holds; false when cut short.
template <typename Source>
bool takeDoubles(Source& in, double* out, quint32 count)
{
    // A source hands out at most one block at a time, which is 8192 doubles: a vector of 20000
    // values comes in pieces of 8192, 8192 and 3616.
    constexpr quint32 kPerBlock = kReadBlockBytes / 8;
    while (count > 0) {
        const quint32 piece = std::min(count, kPerBlock);
        const char* at = in.take(int(piece) * 8);
        if (!at)
            return false;
        for (quint32 k = 0; k < piece; ++k)
            out[k] = doubleAt(at + 8 * k);
        out += piece;
        count -= piece;
    }
    return true;
}

// Room for `count` elements; room that had to be made is made resident in one go rather than
// faulted in page by page as it is written.
template <typename Vector>
void growResident(Vector& vector, size_t count)
{
    if (vector.capacity() >= count)
        return;
    vector.reserve(count);
    HugePageMemory::populate(vector.data(), vector.capacity() * sizeof(typename Vector::value_type));
}

// The lower bound is the first key not below the number, the upper one the first key above it;
// both are the key count when there is none. In keys 10, 20, 30 the number 20 gives 1 and 2.
template <typename Keys>
int boundIndex(const Keys& keys, quint32 sampleNumber, bool upper)
{
    const auto it = upper ? std::upper_bound(keys.begin(), keys.end(), sampleNumber)
                          : std::lower_bound(keys.begin(), keys.end(), sampleNumber);
    return int(it - keys.begin());
}

// [first, last) indices of the keys within [from, to].
QPair<int, int> rangeIndices(const ChunkSamples::SampleNumbers& keys, quint32 from, quint32 to)
{
    // A reversed range would give a first index past the second, which the erasing callers could
    // not use. For keys 10, 20, 30 the range 15 to 30 gives [1, 3).
    if (from > to || keys.empty())
        return { 0, 0 };
    return { boundIndex(keys, from, false), boundIndex(keys, to, true) };
}

}

int ChunkSamples::lowerBound(const SampleNumbers& keys, quint32 sampleNumber)
{
    return boundIndex(keys, sampleNumber, false);
}

// Returns true for a new sample number and false when the value of a held one was replaced.
bool ChunkSamples::setScalar(quint32 sampleNumber, double value)
{
    // Samples mostly arrive in ascending order: appending is the common case.
    if (m_scalarKeys.empty() || m_scalarKeys.back() < sampleNumber) {
        m_scalarKeys.push_back(sampleNumber);
        m_scalarValues.push_back(value);
        return true;
    }
    // The last key is not below the number here, so the index found is always that of a held key
    // and can be read without a check.
    const int i = lowerBound(m_scalarKeys, sampleNumber);
    if (m_scalarKeys[size_t(i)] == sampleNumber) {
        m_scalarValues[size_t(i)] = value;
        return false;
    }
    m_scalarKeys.insert(m_scalarKeys.begin() + i, sampleNumber);
    m_scalarValues.insert(m_scalarValues.begin() + i, value);
    return true;
}

bool ChunkSamples::setVector(quint32 sampleNumber, const QList<double>& value)
{
    // The other overload needs contiguous doubles; up to 64 values are gathered on the stack
    // without a heap allocation.
    QVarLengthArray<double, 64> values;
    for (double v : value)
        values.append(v);
    return setVector(sampleNumber, values.constData(), values.size());
}

// Returns true for a new number, false for a replaced one. The values must not lie in this
// object's own value array, which may move while it grows.
bool ChunkSamples::setVector(quint32 sampleNumber, const double* values, int count)
{
    // Samples mostly arrive in ascending order: appending is the common case.
    if (m_vectorKeys.empty() || m_vectorKeys.back() < sampleNumber) {
        // Grown and then written: a range insert costs more than the few values it copies.
        const size_t at = m_vectorValues.size();
        m_vectorValues.resize(at + size_t(count));
        std::copy(values, values + count, m_vectorValues.data() + at);
        m_vectorKeys.push_back(sampleNumber);
        // Only the end is added: the last entry so far is already this vector's start.
        m_vectorStart.push_back(quint32(m_vectorValues.size()));
        return true;
    }
    const int i = lowerBound(m_vectorKeys, sampleNumber);
    const bool replaced = i < int(m_vectorKeys.size()) && m_vectorKeys[size_t(i)] == sampleNumber;
    // The new vector may differ in length, so the old one is taken out and the new one inserted.
    // Index i stays right, as it is the place the old one left.
    if (replaced)
        removeVectors(sampleNumber, sampleNumber);
    const quint32 start = m_vectorStart[size_t(i)];
    const quint32 n = quint32(count);
    m_vectorValues.insert(m_vectorValues.begin() + start, values, values + count);
    m_vectorKeys.insert(m_vectorKeys.begin() + i, sampleNumber);
    // Starts 0, 2, 5 with 4 values inserted at i = 1 become 0, 2, 6, 5. The loop then moves the
    // ends of the later vectors on by 4, giving 0, 2, 6, 9.
    m_vectorStart.insert(m_vectorStart.begin() + i + 1, start + n);
    for (size_t k = size_t(i) + 2; k < m_vectorStart.size(); ++k)
        m_vectorStart[k] += n;
    return !replaced;
}

// Order is not checked here: the numbers must rise strictly and begin above the last one held.
// risingRun() tells how many of a batch meet that.
void ChunkSamples::appendScalars(const quint32* sampleNumbers, const double* values, int count)
{
    if (count <= 0)
        return;
    const size_t at = m_scalarKeys.size();
    m_scalarKeys.resize(at + size_t(count));
    m_scalarValues.resize(at + size_t(count));
    std::copy(sampleNumbers, sampleNumbers + count, m_scalarKeys.data() + at);
    std::copy(values, values + count, m_scalarValues.data() + at);
}

// Takes `count` vectors of `components` values each, laid end to end. The numbers must follow the
// same order rule as in appendScalars(); zero components store empty vectors.
void ChunkSamples::appendVectors(const quint32* sampleNumbers, const double* values, int components, int count)
{
    if (count <= 0 || components < 0)
        return;
    const size_t at = m_vectorKeys.size();
    const size_t valuesAt = m_vectorValues.size();
    const size_t n = size_t(count) * size_t(components);
    m_vectorKeys.resize(at + size_t(count));
    m_vectorStart.resize(at + 1 + size_t(count));
    m_vectorValues.resize(valuesAt + n);
    std::copy(sampleNumbers, sampleNumbers + count, m_vectorKeys.data() + at);
    // Each entry is the end of one new vector: with 6 values held, two vectors of 3 add the ends 9
    // and 12.
    quint32* starts = m_vectorStart.data() + at + 1;
    for (int i = 0; i < count; ++i)
        starts[i] = quint32(valuesAt + size_t(i + 1) * size_t(components));
    std::copy(values, values + n, m_vectorValues.data() + valuesAt);
}

// Counts how many leading numbers can be appended as they are. With 20 as the last key, the
// numbers 21, 22, 22, 23 give 2, because a repeat ends the run; a first number of 20 or less gives
// 0.
int ChunkSamples::risingRun(bool vectors, const quint32* sampleNumbers, int count) const
{
    const SampleNumbers& keys = vectors ? m_vectorKeys : m_scalarKeys;
    int k = 0;
    if (!keys.empty()) {
        if (count <= 0 || sampleNumbers[0] <= keys.back())
            return 0;
        k = 1;
    }
    // With no keys held, the first number has nothing to be compared with and always counts.
    while (k < count && (k == 0 || sampleNumbers[k] > sampleNumbers[k - 1]))
        ++k;
    return k;
}

void ChunkSamples::setVariantMap(quint32 sampleNumber, const QVariantMap& value)
{
    m_variantMaps.insert(sampleNumber, value);
}

void ChunkSamples::reserveScalars(int samples)
{
    if (samples <= 0)
        return;
    // The room is for samples on top of those held, hence the current size in the sum.
    m_scalarKeys.reserve(m_scalarKeys.size() + size_t(samples));
    m_scalarValues.reserve(m_scalarValues.size() + size_t(samples));
}

void ChunkSamples::reserveVectors(int samples, int components)
{
    if (samples <= 0 || components < 0)
        return;
    m_vectorKeys.reserve(m_vectorKeys.size() + size_t(samples));
    // The size already includes the extra leading entry, so one more per vector is enough.
    m_vectorStart.reserve(m_vectorStart.size() + size_t(samples));
    m_vectorValues.reserve(m_vectorValues.size() + size_t(samples) * size_t(components));
}

// Sets up memory for an empty object only; once scalars or vectors are held it does nothing.
void ChunkSamples::prepare(bool vectors, int samples, int components)
{
    if (samples <= 0 || components < 0 || scalarCount() > 0 || vectorCount() > 0)
        return;
    const size_t n = size_t(samples);
    if (vectors) {
        reserveResident(m_vectorKeys, n);
        reserveResident(m_vectorStart, n + 1);
        reserveResident(m_vectorValues, n * size_t(components));
    } else {
        reserveResident(m_scalarKeys, n);
        reserveResident(m_scalarValues, n);
    }
}

// Makes resident what is already reserved for the next samples, and never reserves more; unlike
// prepare() it also works while samples are held.
void ChunkSamples::populateRoom(bool vectors, int samples, int components)
{
    if (samples <= 0 || components < 0)
        return;
    const size_t n = size_t(samples);
    if (vectors) {
        populateNext(m_vectorKeys, n);
        populateNext(m_vectorStart, n);
        populateNext(m_vectorValues, n * size_t(components));
    } else {
        populateNext(m_scalarKeys, n);
        populateNext(m_scalarValues, n);
    }
}

// Compares whole capacities and leaves out what is held, so the answer fits an emptied object. For
// 1000 vectors of 3 values it wants 1000 keys, 1001 starts and 3000 values.
bool ChunkSamples::hasRoomFor(bool vectors, int samples, int components) const
{
    const size_t n = size_t(qMax(samples, 0));
    if (vectors)
        return m_vectorKeys.capacity() >= n && m_vectorStart.capacity() >= n + 1
            && m_vectorValues.capacity() >= n * size_t(qMax(components, 0));
    return m_scalarKeys.capacity() >= n && m_scalarValues.capacity() >= n;
}

// Counts capacities, not sizes, and leaves out the variant maps. The memory pool charges a set by
// this number when it keeps it and reads it again when handing it out, so emptying must leave the
// capacities as they are.
qint64 ChunkSamples::reservedBytes() const
{
    const size_t numbers = m_scalarKeys.capacity() + m_vectorKeys.capacity() + m_vectorStart.capacity();
    const size_t values = m_scalarValues.capacity() + m_vectorValues.capacity();
    return qint64(numbers * sizeof(quint32) + values * sizeof(double));
}

// Both ends of the range are included; returns how many were removed.
int ChunkSamples::removeScalars(quint32 from, quint32 to)
{
    const QPair<int, int> r = rangeIndices(m_scalarKeys, from, to);
    m_scalarKeys.erase(m_scalarKeys.begin() + r.first, m_scalarKeys.begin() + r.second);
    m_scalarValues.erase(m_scalarValues.begin() + r.first, m_scalarValues.begin() + r.second);
    return r.second - r.first;
}

int ChunkSamples::removeVectors(quint32 from, quint32 to)
{
    const QPair<int, int> r = rangeIndices(m_vectorKeys, from, to);
    if (r.first == r.second)
        return 0;
    // The values of vectors [first, second) run from the first one's start to the next one's.
    const quint32 start = m_vectorStart[size_t(r.first)];
    // Removing the middle one of three vectors with starts 0, 2, 5, 9 erases the values 2 to 4, so
    // n is 3.
    const quint32 n = m_vectorStart[size_t(r.second)] - start;
    m_vectorValues.erase(m_vectorValues.begin() + start, m_vectorValues.begin() + start + n);
    m_vectorKeys.erase(m_vectorKeys.begin() + r.first, m_vectorKeys.begin() + r.second);
    // The first removed vector's start stays, since the vector that follows now begins there. In
    // that example the 5 goes, and the 9 drops by 3, leaving 0, 2, 6.
    m_vectorStart.erase(m_vectorStart.begin() + r.first + 1, m_vectorStart.begin() + r.second + 1);
    for (size_t k = size_t(r.first) + 1; k < m_vectorStart.size(); ++k)
        m_vectorStart[k] -= n;
    return r.second - r.first;
}

int ChunkSamples::removeVariantMaps(quint32 from, quint32 to)
{
    int removed = 0;
    // erase() returns the entry after the one removed, which takes the place of stepping the
    // iterator.
    for (auto it = m_variantMaps.lowerBound(from); it != m_variantMaps.end() && it.key() <= to; ++removed)
        it = m_variantMaps.erase(it);
    return removed;
}

// The index is not checked; it must be below the number of vectors held.
QList<double> ChunkSamples::vectorAt(int index) const
{
    QList<double> result;
    const quint32 begin = m_vectorStart[size_t(index)];
    const quint32 end = m_vectorStart[size_t(index) + 1];
    result.reserve(int(end - begin));
    for (quint32 k = begin; k < end; ++k)
        result.append(m_vectorValues[k]);
    return result;
}

// Points into the arrays without copying, so the span is good only until the scalars are next
// changed.
ChunkSamples::ScalarSpan ChunkSamples::scalarSpan(quint32 from, quint32 to) const
{
    const QPair<int, int> r = rangeIndices(m_scalarKeys, from, to);
    if (r.second <= r.first)
        return {};
    return { m_scalarKeys.data() + r.first, m_scalarValues.data() + r.first, r.second - r.first };
}

ChunkSamples::VectorSpan ChunkSamples::vectorSpan(quint32 from, quint32 to) const
{
    const QPair<int, int> r = rangeIndices(m_vectorKeys, from, to);
    if (r.second <= r.first)
        return {};
    // The starts are positions in the whole value array, so the value pointer is not moved to the
    // first vector. The starts can be read up to index count, which holds the end of the last
    // vector.
    return { m_vectorKeys.data() + r.first, m_vectorStart.data() + r.first, m_vectorValues.data(),
             r.second - r.first };
}

// Copies the range into two lists of equal length, so the result stays good when the samples
// change later.
QPair<QList<uint>, QList<double>> ChunkSamples::scalarPairs(quint32 from, quint32 to) const
{
    QPair<QList<uint>, QList<double>> result;
    const ScalarSpan span = scalarSpan(from, to);
    result.first.reserve(span.count);
    result.second.reserve(span.count);
    for (int i = 0; i < span.count; ++i) {
        result.first.append(span.numbers[i]);
        result.second.append(span.values[i]);
    }
    return result;
}

QPair<QList<uint>, QList<QList<double>>> ChunkSamples::vectorPairs(quint32 from, quint32 to) const
{
    QPair<QList<uint>, QList<QList<double>>> result;
    const QPair<int, int> r = rangeIndices(m_vectorKeys, from, to);
    result.first.reserve(r.second - r.first);
    result.second.reserve(r.second - r.first);
    for (int i = r.first; i < r.second; ++i) {
        result.first.append(m_vectorKeys[size_t(i)]);
        result.second.append(vectorAt(i));
    }
    return result;
}

QPair<QList<uint>, QList<QVariantMap>> ChunkSamples::variantMapPairs(quint32 from, quint32 to) const
{
    QPair<QList<uint>, QList<QVariantMap>> result;
    if (from > to)
        return result;
    for (auto it = m_variantMaps.lowerBound(from); it != m_variantMaps.end() && it.key() <= to; ++it) {
        result.first.append(it.key());
        result.second.append(it.value());
    }
    return result;
}

// Must match what encodeNumericMaps() writes byte for byte. Two scalars and one vector of 3 values
// take 4 + 24 + 4 + 8 + 24 = 64 bytes.
size_t ChunkSamples::numericMapsBytes() const
{
    return 4 + m_scalarKeys.size() * kScalarEntryBytes + 4 + m_vectorKeys.size() * kVectorHeadBytes
            + m_vectorValues.size() * 8;
}

// The buffer must hold at least one scalar entry, 12 bytes. False means a block could not be
// handed on; earlier blocks have gone out by then.
bool ChunkSamples::encodeNumericMaps(char* buffer, int capacity, const BlockWriter& write) const
{
    BlockEncoder out(buffer, capacity, write);
    // The maps are stored as the data stream stores a map: largest sample number first.
    if (!out.room(4))
        return false;
    out.u32(quint32(m_scalarKeys.size()));
    for (size_t i = m_scalarKeys.size(); i-- > 0;) {
        if (!out.room(kScalarEntryBytes))
            return false;
        out.u32(m_scalarKeys[i]);
        out.f64(m_scalarValues[i]);
    }
    if (!out.room(4))
        return false;
    out.u32(quint32(m_vectorKeys.size()));
    for (size_t i = m_vectorKeys.size(); i-- > 0;) {
        if (!out.room(kVectorHeadBytes))
            return false;
        out.u32(m_vectorKeys[i]);
        const quint32 begin = m_vectorStart[i];
        const quint32 end = m_vectorStart[i + 1];
        out.u32(end - begin);
        // Only the vectors go in falling order; the values within each keep their own. Room is
        // asked for value by value, so a vector may be longer than the buffer.
        for (quint32 k = begin; k < end; ++k) {
            if (!out.room(8))
                return false;
            out.f64(m_vectorValues[k]);
        }
    }
    // Hands on the last block, which is usually not full.
    return out.flush();
}

QByteArray ChunkSamples::encodeNumericMaps() const
{
    // The size has to be exact: were it too small, the encoder would hand on early and start again
    // at the front, over the bytes already there.
    QByteArray data(int(numericMapsBytes()), Qt::Uninitialized);
    // The array holds every byte: it is handed on once, when it is full.
    encodeNumericMaps(data.data(), data.size(), [](const char*, int) { return true; });
    return data;
}

void ChunkSamples::writeNumericMaps(QDataStream& stream) const
{
    // One small block, reused, rather than the whole chunk's bytes in fresh memory.
    char block[kWriteBlockBytes];
    // A short write counts as a failure and stops the encoding.
    const bool written = encodeNumericMaps(block, kWriteBlockBytes, [&stream](const char* data, int size) {
        return stream.writeRawData(data, size) == size;
    });
    if (!written)
        stream.setStatus(QDataStream::WriteFailed);
}

void ChunkSamples::writeVariantMaps(QDataStream& stream) const
{
    stream << quint32(m_variantMaps.size());
    // Walks from the end so that the largest sample number comes first, as in the numeric maps.
    for (auto it = m_variantMaps.end(); it != m_variantMaps.begin();) {
        --it;
        // The number is stored as a signed one with the same 32 bits: 4294967295 goes out as -1,
        // and readVariantMaps() turns it back.
        stream << qint32(it.key()) << it.value();
    }
}

// `offset` moves past the maps only on success. On failure it stays and the object is left empty.
bool ChunkSamples::decodeNumericMaps(const QByteArray& data, int& offset)
{
    ArraySource in(data.constData() + offset, qint64(data.size()) - offset);
    if (!readNumericMapsFrom(in))
        return false;
    offset += int(in.consumed());
    return true;
}

bool ChunkSamples::readNumericMaps(QDataStream& stream)
{
    QIODevice* device = stream.device();
    if (!device) {
        clear();
        return false;
    }
    // Taken once, as the limit against which the stored counts are checked.
    const qint64 available = device->bytesAvailable();
    if (device->isSequential()) {
        // Nothing read ahead can be put back: the bytes are looked at first, then skipped.
        const QByteArray rest = device->peek(available);
        ArraySource in(rest.constData(), rest.size());
        // Skipping comes last, so maps that fail to decode leave the device's bytes unread.
        return readNumericMapsFrom(in) && device->skip(in.consumed()) == in.consumed();
    }
    DeviceSource in(device, available);
    // A block usually reaches past the maps, so the position is set back for whatever the stream
    // holds next.
    return readNumericMapsFrom(in) && in.finish();
}

// Leaves either both maps or nothing: a failure in the second also drops the first. The variant
// maps are emptied in either case.
template <typename Source>
bool ChunkSamples::readNumericMapsFrom(Source& in)
{
    clear();
    if (!readScalarMap(in) || !readVectorMap(in)) {
        clear();
        return false;
    }
    return true;
}

template <typename Source>
bool ChunkSamples::readScalarMap(Source& in)
{
    const char* head = in.take(4);
    const quint32 count = head ? qFromBigEndian<quint32>(head) : 0;
    // Checked before any memory is reserved, so that a damaged count cannot ask for more entries
    // than the bytes left could hold.
    if (!head || qint64(count) * kScalarEntryBytes > in.left())
        return false;
    growResident(m_scalarKeys, count);
    growResident(m_scalarValues, count);
    m_scalarKeys.resize(count);
    m_scalarValues.resize(count);
    quint32* keys = m_scalarKeys.data();
    double* values = m_scalarValues.data();
    // Stored from the largest number down: each key must be below the one read before.
    quint64 above = quint64(1) << 32;
    // Whole entries only: 5461 of 12 bytes, 65532 bytes in all, fit one block.
    constexpr quint32 kPerBlock = kReadBlockBytes / kScalarEntryBytes;
    for (quint32 n = count; n > 0;) {
        const quint32 piece = std::min(n, kPerBlock);
        const char* at = in.take(int(piece) * kScalarEntryBytes);
        if (!at)
            return false;
        for (quint32 k = 0; k < piece; ++k, at += kScalarEntryBytes) {
            --n;
            const quint32 key = qFromBigEndian<quint32>(at);
            // An equal key is refused too, so that the keys held rise strictly.
            if (key >= above)
                return false;
            above = key;
            // n counts down while the keys fall, which fills the arrays from the back: 30, 20, 10
            // land at 2, 1, 0 and end up ascending.
            keys[n] = key;
            values[n] = doubleAt(at + 4);
        }
    }
    return true;
}

template <typename Source>
bool ChunkSamples::readVectorMap(Source& in)
{
    const char* head = in.take(4);
    const quint32 count = head ? qFromBigEndian<quint32>(head) : 0;
    if (!head || qint64(count) * kVectorHeadBytes > in.left())
        return false;
    growResident(m_vectorKeys, count);
    growResident(m_vectorStart, size_t(count) + 1);
    m_vectorKeys.resize(count);
    m_vectorStart.resize(size_t(count) + 1);
    // The vectors come from the largest number down; their values are appended as they come and
    // put in ascending order once all are read. Meanwhile m_vectorStart[n + 1] holds the length of
    // vector n.
    quint64 above = quint64(1) << 32;
    for (quint32 n = count; n-- > 0;) {
        const char* at = in.take(kVectorHeadBytes);
        if (!at)
            return false;
        const quint32 key = qFromBigEndian<quint32>(at);
        const quint32 length = qFromBigEndian<quint32>(at + 4);
        // The length is checked against the bytes left before the value array grows by it.
        if (key >= above || qint64(length) * 8 > in.left())
            return false;
        above = key;
        m_vectorKeys[n] = key;
        m_vectorStart[size_t(n) + 1] = length;
        const size_t first = m_vectorValues.size();
        // The first vector read sets the guess that all have its length: 1000 vectors of 3 get
        // room for 3000 values at once. The guess is capped by the doubles the remaining bytes
        // could hold; vectors of other lengths still fit, as the array grows when needed.
        if (n + 1 == count)
            growResident(m_vectorValues, std::min<size_t>(size_t(length) * count, size_t(in.left() / 8)));
        m_vectorValues.resize(first + length);
        if (!takeDoubles(in, m_vectorValues.data() + first, length))
            return false;
    }
    // Reversing everything puts the vectors in ascending order but each one's values backwards;
    // the loop turns those round again. Vector 20 with 4, 5 and vector 10 with 1, 2, 3 are read as
    // 4, 5, 1, 2, 3, become 3, 2, 1, 5, 4 and then 1, 2, 3, 4, 5.
    std::reverse(m_vectorValues.begin(), m_vectorValues.end());
    m_vectorStart[0] = 0;
    for (size_t n = 0; n < count; ++n) {
        // Turns the length into an end by adding the end before it, which must come before the
        // reversal that uses both: lengths 3 and 2 give the starts 0, 3, 5.
        m_vectorStart[n + 1] += m_vectorStart[n];
        std::reverse(m_vectorValues.begin() + m_vectorStart[n], m_vectorValues.begin() + m_vectorStart[n + 1]);
    }
    return true;
}

// Touches only the variant maps, so numeric samples read before stay held even when this fails.
bool ChunkSamples::readVariantMaps(QDataStream& stream)
{
    m_variantMaps.clear();
    quint32 count = 0;
    // Smallest entry: a sample number and an empty map's count.
    if (!StreamCheck::readCount(stream, count, 8))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        qint32 key = 0;
        QVariantMap value;
        stream >> key;
        if (stream.status() != QDataStream::Ok || !StreamCheck::readVariantMap(stream, value)) {
            m_variantMaps.clear();
            return false;
        }
        // The order of the keys is not checked here: the map sorts them itself, and a repeated key
        // replaces the earlier entry.
        m_variantMaps.insert(quint32(key), value);
    }
    return true;
}

void ChunkSamples::clear()
{
    m_scalarKeys.clear();
    m_scalarValues.clear();
    m_vectorKeys.clear();
    // The leading 0 has to stay: setVector() adds only the end of a new vector and takes the entry
    // before it as the start.
    m_vectorStart.assign(1, 0);
    m_vectorValues.clear();
    m_variantMaps.clear();
}
