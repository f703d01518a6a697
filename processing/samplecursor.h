#pragma once
// Reads one track at ascending sample numbers, chunk by chunk, and gives at each the value that a
// single-sample look-up backward without a distance limit gives (Track::getScalarSample(n, nullptr,
// nullptr, 0xFFFFFFFF, Backward)): the sample at n, else the one before it in the chunk that
// holds n, else 0.0. Only the chunk being read is pinned, and its arrays are read in place (the
// track takes no samples while it is read); a chunk the cursor loaded is let go again when it
// moves on. A null track reads 0.0 everywhere.
#include "chunkranges.h"
#include "trackrangerequests.h"
#include "transientchunks.h"

#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <vector>

class Track;

class SampleCursor
{
public:
    explicit SampleCursor(Track* track);
    ~SampleCursor();
    SampleCursor(const SampleCursor&) = delete;
    SampleCursor& operator=(const SampleCursor&) = delete;

    // n must not be lower than at the call before. foundAt, when given, gets the sample number
    // whose value is given, or -1 when the value is the 0.0 of no sample.
    double valueAt(unsigned int n, qint64* foundAt = nullptr)
    {
        // Within the stretch of the current range that holds every number: its own sample, by index.
        const quint64 offset = quint64(n) - m_directFrom;
        if (Q_LIKELY(offset < m_directCount)) {
            if (foundAt)
                *foundAt = qint64(n);
            return m_directValues[offset];
        }
        return valueOutsideDirect(n, foundAt);
    }

    // The values at `count` sample numbers from `first` on, `step` (at least 1) apart, into
    // values, as valueAt gives them one by one; foundAt, when given, gets where each came from.
    // first must not be lower than the last number read before, and the last number read must
    // not pass 0xFFFFFFFF.
    void read(unsigned int first, unsigned int step, int count, double* values, qint64* foundAt = nullptr)
    {
        if (foundAt)
            readRun<true>(first, step, count, values, foundAt);
        else
            readRun<false>(first, step, count, values, nullptr);
    }

    // The values at the `count` sample numbers from `first` on, one apart, in place: where the
    // range being read holds each of them as its own sample, a pointer into the chunk's values,
    // valid until the cursor reads on; null otherwise (read() gives them then). first must not be
    // lower than the last number read before.
    const double* valuesInPlace(unsigned int first, int count)
    {
        if (Q_UNLIKELY(first >= m_nextFrom))
            enterRangeAt(first);
        const quint64 offset = quint64(first) - m_directFrom;
        if (offset < m_directCount && quint64(count) <= m_directCount - offset)
            return m_directValues + offset;
        return nullptr;
    }

private:
    template <bool WithFound>
    void readRun(quint64 n, unsigned int step, int count, double* values, qint64* foundAt)
    {
        int k = 0;
        while (k < count) {
            if (Q_UNLIKELY(n >= m_nextFrom))
                enterRangeAt(unsigned(n));
            // The numbers below the next range's start are read from this range alone.
            int end = count;
            if (n + quint64(step) * quint64(count - k - 1) >= m_nextFrom)
                end = k + int((m_nextFrom - n + step - 1) / step);
            readSpan<WithFound>(n, step, k, end, values, foundAt);
            n += quint64(step) * quint64(end - k);
            k = end;
        }
    }

    // Reads the numbers of [k, end) within the current range.
    template <bool WithFound>
    void readSpan(quint64 first, unsigned int step, int k, int end, double* values, qint64* foundAt)
    {
        if (m_count == 0) {
            for (; k < end; ++k) {
                values[k] = 0.0;
                if (WithFound)
                    foundAt[k] = -1;
            }
            return;
        }
        if (m_dense && first >= m_numbers[0])
            return readDense<WithFound>(first, step, k, end, values, foundAt);
        const unsigned int* numbers = m_numbers;
        const double* held = m_values;
        const size_t last = m_count - 1;
        size_t position = m_position;
        quint64 n = first;
        while (k < end) {
            while (position < last && numbers[position + 1] <= n)
                ++position;
            // Every number below the next sample's takes the sample at position: the run is found
            // once rather than by a look at the next sample for each number.
            int run = end - k;
            if (position < last) {
                const quint64 below = quint64(numbers[position + 1]) - n;
                run = int(std::min<quint64>(step == 1 ? below : (below + step - 1) / step, quint64(run)));
            }
            fillRun<WithFound>(numbers, held, position, n, step, values + k, foundAt + k, run);
            k += run;
            n += quint64(step) * quint64(run);
        }
        m_position = position;
    }

    // `run` numbers from n on, `step` apart, that all take the sample at position.
    template <bool WithFound>
    static void fillRun(const unsigned int* numbers, const double* held, size_t position, quint64 n,
                        unsigned int step, double* values, qint64* foundAt, int run)
    {
        const unsigned int found = numbers[position];
        // Only a sample at 0 or at 0xFFFFFFFF can be out of a look-up's reach: the others are taken
        // by every number of the run as they are.
        if (Q_UNLIKELY(found == 0 || found == 0xFFFFFFFFu)) {
            for (int i = 0; i < run; ++i, n += step)
                pass<WithFound>(numbers, held, position, unsigned(n), values + i, foundAt + i);
            return;
        }
        std::fill(values, values + run, held[position]);
        if (WithFound)
            std::fill(foundAt, foundAt + run, qint64(found));
    }

    // The same where the range holds every sample number from its first on and n is not below it:
    // the sample of n is found by its distance from the first.
    template <bool WithFound>
    void readDense(quint64 n, unsigned int step, int k, int end, double* values, qint64* foundAt)
    {
        const quint64 base = m_numbers[0];
        const size_t last = m_count - 1;
        // The numbers up to the last sample's: their own samples.
        if (n - base <= last) {
            const int inside = int(std::min<quint64>(quint64(end - k), (last - (n - base)) / step + 1));
            const double* held = m_values + (n - base);
            if (step == 1) {
                std::copy(held, held + inside, values + k);
            } else {
                for (int i = 0; i < inside; ++i)
                    values[k + i] = held[size_t(i) * step];
            }
            if (WithFound) {
                for (int i = 0; i < inside; ++i)
                    foundAt[k + i] = qint64(n + quint64(i) * step);
            }
            k += inside;
            n += quint64(inside) * step;
        }
        // Past it: the last sample's value. (Such a range is never read through m_position.)
        for (; k < end; ++k, n += step)
            pass<WithFound>(m_numbers, m_values, last, unsigned(n), values + k, foundAt + k);
    }

    // The sample at position as the value at n.
    template <bool WithFound>
    static void pass(const unsigned int* numbers, const double* held, size_t position, unsigned int n, double* value,
                     qint64* foundAt)
    {
        const unsigned int found = numbers[position];
        // The one distance no look-up reaches: between the first and the last sample number.
        const bool reached = (found > n ? found - n : n - found) != 0xFFFFFFFFu;
        *value = reached ? held[position] : 0.0;
        if (WithFound)
            *foundAt = reached ? qint64(found) : -1;
    }

    // valueAt where n is not within the direct stretch: the range's samples are looked through.
    double valueOutsideDirect(unsigned int n, qint64* foundAt);
    // Moves on to the last range that begins at or below n.
    Q_DECL_COLD_FUNCTION void enterRangeAt(unsigned int n);
    // Unpins the range read so far and lets its chunk go when this cursor loaded it.
    void leaveRange();

    Track* m_track = nullptr;
    QVector<SampleRange> m_ranges;
    int m_range = -1;
    // Where the next range begins; past every sample number when there is none.
    quint64 m_nextFrom = quint64(1) << 32;
    TrackRangeRequests m_pins;
    // The chunks of the range read that were not in memory before this cursor read them.
    TransientChunks m_loadedHere;
    // The range's samples: the chunk's own arrays, or m_ownNumbers/m_ownValues where chunks overlap.
    const unsigned int* m_numbers = nullptr;
    const double* m_values = nullptr;
    size_t m_count = 0;
    size_t m_position = 0;
    // Whether the range's samples are every sample number from the first to the last.
    bool m_dense = false;
    // The numbers [m_directFrom, m_directFrom + m_directCount) of the range have their own samples,
    // m_directValues[n - m_directFrom], and lie below the next range; none when the count is 0.
    quint64 m_directFrom = 0;
    quint64 m_directCount = 0;
    const double* m_directValues = nullptr;
    std::vector<unsigned int> m_ownNumbers;
    std::vector<double> m_ownValues;
};
