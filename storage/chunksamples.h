#pragma once
// The samples of one track chunk in memory, kept sorted by sample number, and their stored form:
// three maps of sample number -> value, each a count followed by its entries, largest number first.
#include "hugepageallocator.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QVariantMap>

#include <functional>
#include <vector>

class QDataStream;

class ChunkSamples
{
public:
    // A full chunk's arrays run to megabytes: their memory is touched in huge pages where it can be.
    using SampleNumbers = std::vector<quint32, HugePageAllocator<quint32>>;
    using SampleValues = std::vector<double, HugePageAllocator<double>>;

    int scalarCount() const { return int(m_scalarKeys.size()); }
    int vectorCount() const { return int(m_vectorKeys.size()); }
    int variantMapCount() const { return m_variantMaps.size(); }

    // Setters store a new sample or replace the one with that number; true when it was new.
    bool setScalar(quint32 sampleNumber, double value);
    bool setVector(quint32 sampleNumber, const QList<double>& value);
    bool setVector(quint32 sampleNumber, const double* values, int count);
    void setVariantMap(quint32 sampleNumber, const QVariantMap& value);
    // Appends `count` samples in one go; their numbers must rise strictly from above the highest one
    // of their kind held (risingRun tells how many do).
    void appendScalars(const quint32* sampleNumbers, const double* values, int count);
    void appendVectors(const quint32* sampleNumbers, const double* values, int components, int count);
    // How many of the first `count` numbers rise strictly from above the highest scalar or vector
    // sample number held.
    int risingRun(bool vectors, const quint32* sampleNumbers, int count) const;
    // Makes room for `samples` more scalar or vector samples (of `components` values each), so that
    // filling a new chunk never copies what it holds.
    void reserveScalars(int samples);
    void reserveVectors(int samples, int components);
    // Reserves room for `samples` scalar or vector samples and makes it resident, so that its page
    // faults are taken here (on whichever thread prepares it) rather than while samples stream in.
    // Changes nothing of what is stored: meant for a new, empty object.
    void prepare(bool vectors, int samples, int components);
    // Makes the reserved room that `samples` more scalar or vector samples (of `components` values)
    // take past those held resident in one go: fresh pages cost far less made resident together
    // than faulted in one by one as a batch is stored. Changes nothing of what is stored.
    void populateRoom(bool vectors, int samples, int components);
    // Room reserved for samples of each kind, in samples.
    int scalarCapacity() const { return int(m_scalarKeys.capacity()); }
    int vectorCapacity() const { return int(m_vectorKeys.capacity()); }
    // Whether the room reserved takes `samples` scalar or vector samples (of `components` values).
    bool hasRoomFor(bool vectors, int samples, int components) const;
    // Bytes of the numeric arrays' reserved room.
    qint64 reservedBytes() const;
    // Empties the samples; the room reserved for them stays.
    void clear();
    // Remove the samples of one kind numbered within [from, to]; the count removed.
    int removeScalars(quint32 from, quint32 to);
    int removeVectors(quint32 from, quint32 to);
    int removeVariantMaps(quint32 from, quint32 to);

    const SampleNumbers& scalarKeys() const { return m_scalarKeys; }
    const SampleValues& scalarValues() const { return m_scalarValues; }
    const SampleNumbers& vectorKeys() const { return m_vectorKeys; }
    const QMap<quint32, QVariantMap>& variantMaps() const { return m_variantMaps; }
    QList<double> vectorAt(int index) const;

    // Index of the first key >= sampleNumber in a sorted key list.
    static int lowerBound(const SampleNumbers& keys, quint32 sampleNumber);

    // The samples of [from, to] in place: pointers into this object's arrays, valid until its
    // samples change.
    struct ScalarSpan
    {
        const quint32* numbers = nullptr;
        const double* values = nullptr;
        int count = 0;
    };
    struct VectorSpan
    {
        const quint32* numbers = nullptr;
        // Start of each vector in values: count + 1 entries.
        const quint32* starts = nullptr;
        const double* values = nullptr;
        int count = 0;

        int width(int i) const { return int(starts[i + 1] - starts[i]); }
        // Component c of vector i; 0.0 where the vector has no such component.
        double component(int i, int c) const { return c >= 0 && c < width(i) ? values[starts[i] + quint32(c)] : 0.0; }
    };
    ScalarSpan scalarSpan(quint32 from, quint32 to) const;
    VectorSpan vectorSpan(quint32 from, quint32 to) const;

    QPair<QList<uint>, QList<double>> scalarPairs(quint32 from, quint32 to) const;
    QPair<QList<uint>, QList<QList<double>>> vectorPairs(quint32 from, quint32 to) const;
    QPair<QList<uint>, QList<QVariantMap>> variantMapPairs(quint32 from, quint32 to) const;

    // The scalar and vector maps in their stored byte form.
    QByteArray encodeNumericMaps() const;
    // The same bytes written to the stream through a small buffer, block by block; a failed write
    // sets the stream's status to WriteFailed and ends the encoding.
    void writeNumericMaps(QDataStream& stream) const;
    void writeVariantMaps(QDataStream& stream) const;
    // Reads the scalar and vector maps from data at offset (moved past them). Every count is checked
    // against the bytes left and the numbers must come strictly from the largest down; false when
    // the bytes are cut short or malformed, with this object left empty.
    bool decodeNumericMaps(const QByteArray& data, int& offset);
    // The same from the stream's device, block by block into this object's arrays (no copy of the
    // bytes is kept); the device is left just past the maps.
    bool readNumericMaps(QDataStream& stream);
    bool readVariantMaps(QDataStream& stream);

private:
    // Receives the stored bytes block by block; false stops the encoding.
    using BlockWriter = std::function<bool(const char* data, int size)>;

    // Encodes the numeric maps into `buffer`, handing it to `write` each time the next entry or
    // value would not fit and once at the end; false when a write failed. The buffer holds at
    // least one scalar entry (12 bytes), or all of the maps.
    bool encodeNumericMaps(char* buffer, int capacity, const BlockWriter& write) const;
    // Decoding from a source of the stored bytes (a byte array or a device); false when they are
    // cut short or malformed, with this object left empty.
    template <typename Source>
    bool readNumericMapsFrom(Source& in);
    template <typename Source>
    bool readScalarMap(Source& in);
    template <typename Source>
    bool readVectorMap(Source& in);
    size_t numericMapsBytes() const;

    SampleNumbers m_scalarKeys;
    SampleValues m_scalarValues;
    SampleNumbers m_vectorKeys;
    // Start of each vector in m_vectorValues; one more entry than there are vectors.
    SampleNumbers m_vectorStart { 0 };
    SampleValues m_vectorValues;
    QMap<quint32, QVariantMap> m_variantMaps;
};
