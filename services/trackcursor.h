#pragma once
// Answers the export's per-row look-ups of one track over one block of ascending rows: it reads the
// samples the block's rows can reach once, then walks them, giving for every row what the track's
// own single-sample look-up (searching backward, within the chunk that holds the row's number,
// closer than the tolerance) gives.
#include <QList>
#include <QPair>
#include <QVariantMap>
#include <QVector>

#include <vector>

class Track;

class TrackCursor
{
public:
    // A negative tolerance admits any distance.
    TrackCursor(Track* track, qint64 tolerance);

    // Reads the samples that look-ups of rows in [first, last] can reach; rows are then asked in
    // ascending order within that range.
    void load(quint32 first, quint32 last);
    // The track's sample numbers within [first, last] of the loaded block, ascending: [begin, end).
    struct Numbers
    {
        const quint32* begin = nullptr;
        const quint32* end = nullptr;
    };
    Numbers blockSampleNumbers() const;

    struct Hit
    {
        int index = -1; // into the loaded samples; -1: nothing found
        bool exact = false;
    };
    Hit find(quint32 sampleNumber);

    double scalarAt(int index) const { return m_scalars[size_t(index)]; }
    const QList<double>& vectorAt(int index) const { return m_vectors.at(index); }
    const QVariantMap& mapAt(int index) const { return m_maps.at(index); }

    Track* track() const { return m_track; }
    int sampleKind() const { return m_kind; }

private:
    struct ChunkSpan
    {
        quint32 first = 0;
        quint32 last = 0;
    };
    // Index of the first loaded sample numbered at least n, from `from` on.
    int lowerBound(int from, quint32 n) const;

    Track* m_track = nullptr;
    int m_kind = 0;
    quint64 m_tolerance = 0;
    QVector<ChunkSpan> m_chunks;
    // Scalars are copied straight out of the chunks' arrays.
    std::vector<quint32> m_numbers;
    std::vector<double> m_scalars;
    QList<QList<double>> m_vectors;
    QList<QVariantMap> m_maps;
    quint32 m_first = 0;
    quint32 m_last = 0;
    quint32 m_readFrom = 0;
    int m_chunk = -1; // the chunk that holds the last row asked
    int m_chunkStart = 0; // its first loaded sample
    int m_pos = 0; // first loaded sample at or after the last row asked
};
